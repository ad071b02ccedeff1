#include "host/commands/key_script_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A key script is a page of text; anything bigger is surely not one (a disk image, /dev/zero).
constexpr size_t kMaxScriptBytes = 4 << 20;

// Reads all of fd, up to kMaxScriptBytes; "" when it was read whole, else what is wrong.
std::string ReadScriptText(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    if (text.size() + static_cast<size_t>(got) > kMaxScriptBytes)
      return "larger than " + std::to_string(kMaxScriptBytes >> 20) + " MB, not a key script";
    text.append(buffer, static_cast<size_t>(got));
  }
}

// What makes path no key script to read (a folder, a device), or "".
std::string NotAScript(int fd) {
  struct stat status = {};
  if (fstat(fd, &status) != 0) return std::strerror(errno);
  if (S_ISDIR(status.st_mode)) return "it is a folder";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "it is a device, not a file";
  if (S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) > kMaxScriptBytes)
    return "larger than " + std::to_string(kMaxScriptBytes >> 20) + " MB, not a key script";
  return {};
}

}  // namespace

bool LoadKeyScript(const std::string& path, KeyScript& script, std::string& error) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? std::string("(standard input)") : path;
  int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read key script " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  // Standard input may be a terminal or /dev/null: what it gives is read, up to the limit.
  std::string problem = standardInput ? std::string() : NotAScript(fd);
  if (problem.empty()) problem = ReadScriptText(fd, text);
  if (!standardInput) close(fd);
  if (!problem.empty()) {
    error = "cannot read key script " + name + ": " + problem;
    return false;
  }
  if (script.Parse(text, error)) return true;
  error = "key script " + name + " " + error;
  return false;
}
