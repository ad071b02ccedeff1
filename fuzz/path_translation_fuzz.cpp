// The host path translation of the tavik command line, run in a folder that holds songs, long
// and clashing names, a folder with a trailing dot, and links in and out. An argument that is
// translated must name, through the DOS layer of a machine with the translator's drives, the
// very file or folder the host path names (each file holds its own host path); one that is not
// there is translated only when it is plainly a path; one that is not translated comes back
// unchanged.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/run/path_translation.h"
#include "machine/services.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Tree() {
  static const fs::path tree = [] {
    fs::path root = fuzz::ScratchFolder() / "work";
    fs::path outside = fuzz::ScratchFolder() / "outside";
    for (const char* folder : {"songs", "songs/Long Folder Name", "songs/sub", "other.dir", "outside"}) {
      fs::create_directories((folder == std::string("outside") ? fuzz::ScratchFolder() : root) / folder);
    }
    for (const char* file : {"songs/PIANO001.FIL", "songs/piano002.fil", "songs/A Long Song Name.fil",
                             "songs/A Long Song Name 2.fil", "songs/sub/x.y.z", "songs/Long Folder Name/s.fil",
                             "other.dir/readme.txt", "top.fil"}) {
      std::string content = (root / file).string();
      fuzz::WriteHostFile(root / file, reinterpret_cast<const uint8_t*>(content.data()), content.size());
    }
    std::string content = (outside / "secret.txt").string();
    fuzz::WriteHostFile(outside / "secret.txt", reinterpret_cast<const uint8_t*>(content.data()), content.size());
    fs::create_symlink(outside, root / "songs/out");
    fs::create_symlink(root / "songs/sub", root / "songs/in");
    if (chdir(root.c_str()) != 0) fuzz::Fail("cannot enter the tree");
    return root;
  }();
  return tree;
}

// The host file the DOS path opens, read whole; empty when it does not open as a file.
std::string ReadThroughDos(const std::string& dosPath) {
  int16_t handle;
  if (DosOpen(dosPath.c_str(), 0, handle) != 0) return {};
  std::string content;
  char buffer[512];
  uint16_t got = 0;
  while (DosRead(handle, buffer, sizeof buffer, got) == 0 && got > 0) content.append(buffer, got);
  DosClose(handle);
  return content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  const fs::path& root = Tree();
  std::string argument(reinterpret_cast<const char*>(data), size);
  if (argument.find('\0') != std::string::npos) return 0;  // argv cannot hold one
  PathTranslator translator({{'C', root.string(), false}});
  std::string error;
  std::string result = translator.TranslateArgument(argument, error);
  if (!LooksLikeHostPath(argument)) FUZZ_CHECK(result == argument);
  if (result == argument) return 0;

  // Translated: "X:\..." on a mounted drive, then the options that followed the path unchanged.
  FUZZ_CHECK(result.size() >= 3 && result[1] == ':' && result[2] == '\\');
  bool mounted = false;
  for (const DriveMount& d : translator.drives()) mounted |= d.letter == result[0];
  FUZZ_CHECK(mounted);
  size_t slash = result.find('/');
  std::string dosPath = result.substr(0, slash);
  std::string hostText = slash == std::string::npos ? argument : argument.substr(0, argument.size() - (result.size() - slash));
  FUZZ_CHECK(slash == std::string::npos || argument.ends_with(result.substr(slash)));

  std::error_code fsError;
  fs::path hostPath = hostText;
  if (hostText == "~" || hostText.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    hostPath = fs::path(home ? home : "") / hostText.substr(hostText.size() > 1 ? 2 : 1);
  }
  fs::path target = fs::canonical(hostPath, fsError);
  // A path that is not there is translated only when it is plainly one; the program then looks
  // for it on its drive.
  if (fsError) {
    FUZZ_CHECK(PlainlyAHostPath(hostText));
    return 0;
  }
  // Only the files made here know their own path.
  std::string scratch = fuzz::ScratchFolder().string() + "/";
  if (target.string().rfind(scratch, 0) != 0) return 0;
  fuzz::FuzzMachine fm(20'000'000, translator.drives());
  if (fs::is_regular_file(target)) {
    FUZZ_CHECK(ReadThroughDos(dosPath) == target.string());
  } else {
    FUZZ_CHECK(fs::is_directory(target));
    FUZZ_CHECK(DosChangeFolder(dosPath.c_str()) == 0 || dosPath.size() == 3);
  }
  return 0;
}
