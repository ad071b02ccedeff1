/*
 * Checks an output path before a run and cleans up after an output that failed, returning the
 * message text in both cases and printing nothing itself.
 */
#include "host/capture/output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

std::string OutputPathProblem(const std::string& path, const char* what) {
  std::error_code error;
  if (fs::is_directory(path, error)) return std::string("cannot create ") + what + " " + path + ": it is a folder";
  // A bare name such as "shot.png" has an empty parent, which is_directory would reject, so it is
  // checked as ".".
  fs::path folder = fs::path(path).parent_path();
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(folder, error))
    return std::string("cannot create ") + what + " " + path + ": the folder " + folder.string() +
           " does not exist";
  return {};
}

std::string DiscardHalfOutput(const std::string& path, const char* what, int errorNumber) {
  std::string line = std::string(what) + " " + path + " could not be written whole";
  if (errorNumber != 0) line += std::string(" (") + std::strerror(errorNumber) + ")";
  // lstat looks at the link itself where stat would follow it, so a symbolic link is not S_ISREG
  // and stays in place.
  struct stat status = {};
  // Only a file of our own making goes: never a device such as /dev/full, nor what a link names.
  if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    if (unlink(path.c_str()) == 0) return line + "; the half-written file was removed";
    return line + "; the half-written file could not be removed (" + std::strerror(errno) + ")";
  }
  return line + "; what reached it is incomplete";
}
