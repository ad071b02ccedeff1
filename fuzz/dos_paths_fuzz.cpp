// The DOS services over any paths: opens, creates, searches and folder changes on drive C: (a
// folder with songs, a long name, links to a file and a folder outside it and a link inside)
// and on a write-protected drive D:. No path may read a file outside the drives (each file
// holds its own host path), create or change anything outside C:'s folder, or write to D:, and
// the current folder is always one inside its drive.
//
// Input: operations, each an operation byte and a path up to the next line end.
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>

#include "fuzz/fuzz_support.h"
#include "machine/services.h"

namespace {

namespace fs = std::filesystem;

fs::path Root() { return fuzz::ScratchFolder() / "c"; }
fs::path ReadOnly() { return fuzz::ScratchFolder() / "d"; }
fs::path Outside() { return fuzz::ScratchFolder() / "outside"; }

void WriteOwnPath(const fs::path& file) {
  std::string content = file.string();
  fuzz::WriteHostFile(file, reinterpret_cast<const uint8_t*>(content.data()), content.size());
}

// Every entry under a folder, with its size and change time, links not followed.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    struct stat info {};
    lstat(it->path().c_str(), &info);
    entries[it->path().string()] = std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                                   std::to_string(info.st_mtim.tv_nsec);
  }
  return entries;
}

const std::map<std::string, std::string>& Tree() {
  static const std::map<std::string, std::string> tree = [] {
    for (const fs::path& folder : {Root() / "SONGS" / "SUB", ReadOnly() / "RO", Outside() / "DEEP"})
      fs::create_directories(folder);
    for (const fs::path& file : {Root() / "SONGS" / "PIANO001.FIL", Root() / "SONGS" / "A Long Name.fil",
                                 Root() / "SONGS" / "SUB" / "X.FIL", Root() / "TOP.FIL", ReadOnly() / "RO" / "R.FIL",
                                 ReadOnly() / "D.FIL", Outside() / "SECRET.FIL", Outside() / "DEEP" / "S.FIL"})
      WriteOwnPath(file);
    fs::create_symlink(Outside(), Root() / "OUTDIR");
    fs::create_symlink(Outside() / "SECRET.FIL", Root() / "SONGS" / "OUT.FIL");
    fs::create_symlink(Root() / "SONGS" / "SUB", Root() / "INDIR");
    return Snapshot(fuzz::ScratchFolder());
  }();
  return tree;
}

int FailAll(uint16_t, uint16_t) { return kCriticalFail; }

// A file of the tree inside a drive, or one the input made (which says "new").
bool Inside(const std::string& content) {
  return content == "new" || content.rfind(Root().string() + "/", 0) == 0 || content.rfind(ReadOnly().string() + "/", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  const auto& tree = Tree();
  fuzz::FuzzMachine fm(20'000'000, {{'C', Root().string(), false}, {'D', ReadOnly().string(), true}});
  SetCriticalErrorVector(FailAll);

  size_t at = 0;
  while (at < size) {
    uint8_t op = data[at++];
    size_t end = at;
    while (end < size && data[end] != '\n') ++end;
    std::string path(reinterpret_cast<const char*>(data + at), end - at);
    at = end + 1;
    if (path.find('\0') != std::string::npos) continue;
    int16_t handle = -1;
    switch (op % 5) {
      case 0: {  // open and read
        if (DosOpen(path.c_str(), op & 0x03 ? 2 : 0, handle) != 0) break;
        std::string content;
        char buffer[256];
        uint16_t got = 0;
        while (DosRead(handle, buffer, sizeof buffer, got) == 0 && got > 0) content.append(buffer, got);
        FUZZ_CHECK(content.empty() || Inside(content));
        DosClose(handle);
        break;
      }
      case 1: {  // create and write
        if (DosCreate(path.c_str(), 0, handle) != 0) break;
        uint16_t done = 0;
        DosWrite(handle, "new", 3, done);
        DosClose(handle);
        break;
      }
      case 2: {  // search
        DosFindData found;
        int result = DosFindFirst(path.c_str(), op & 0x08 ? kDosAttributeDirectory : 0, found);
        for (int n = 0; result == 0 && n < 64; ++n) {
          FUZZ_CHECK(std::memchr(found.name, 0, sizeof found.name) != nullptr);
          result = DosFindNext(found);
        }
        break;
      }
      case 3: {  // change folder, then the folder must be one inside the drive
        DosChangeFolder(path.c_str());
        char folder[80] = {};
        FUZZ_CHECK(DosGetCurrentFolder(0, folder) == 0);
        FUZZ_CHECK(std::memchr(folder, 0, 65) != nullptr);
        break;
      }
      case 4:
        DosSelectDrive(static_cast<uint8_t>(1 + op / 5 % 26));
        break;
    }
  }

  // Outside C:'s folder nothing changed; inside it, what the input made is taken away again.
  auto now = Snapshot(fuzz::ScratchFolder());
  for (const auto& [name, state] : now) {
    if (name == Root().string() || name.rfind(Root().string() + "/", 0) == 0) continue;
    auto was = tree.find(name);
    if (was == tree.end() || was->second != state) {
      std::fprintf(stderr, "changed outside C: %s (%s -> %s)\n", name.c_str(),
                   was == tree.end() ? "absent" : was->second.c_str(), state.c_str());
      fuzz::Fail("nothing outside C:'s folder changes");
    }
  }
  for (const auto& [name, state] : tree) {
    if (name != Root().string() && name.rfind(Root().string() + "/", 0) != 0) FUZZ_CHECK(now.count(name) == 1);
  }
  for (const auto& [name, state] : now) {
    if (tree.count(name) == 0) {
      std::error_code ignored;
      fs::remove_all(name, ignored);
    }
  }
  for (const fs::path& file : {Root() / "SONGS" / "PIANO001.FIL", Root() / "SONGS" / "A Long Name.fil",
                               Root() / "SONGS" / "SUB" / "X.FIL", Root() / "TOP.FIL"}) {
    std::error_code ignored;
    if (fs::file_size(file, ignored) != file.string().size()) WriteOwnPath(file);
  }
  return 0;
}
