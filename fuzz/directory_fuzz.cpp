// The directory file: any bytes as PIANODIR.FIL, loaded through the DOS layer into a directory
// image of exactly the directory's size, then every entry filled as the screen shows it (0 and those past
// the last, where the summary fields lie, give the blank entry), the song's own entry from a SongBuffer, and the update of the
// entry after the last, saved again. Names and titles must stay within their fields.
#include <cstring>

#include "formats/directory_layout.h"
#include "fuzz/fuzz_support.h"
#include "library/directory_file.h"

namespace {

void CheckEntry(const CurrentEntryRecord& entry) {
  FUZZ_CHECK(std::memchr(entry.name, 0, sizeof entry.name) != nullptr);
  FUZZ_CHECK(std::strlen(entry.title1) == kEntryTitleBytes && std::strlen(entry.title2) == kEntryTitleBytes);
  FUZZ_CHECK(entry.seconds == static_cast<uint16_t>(entry.duration / 750));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  fuzz::FuzzMachine fm;
  fuzz::WriteHostFile(fuzz::ScratchFolder() / "PIANODIR.FIL", data, size);
  std::unique_ptr<uint8_t[]> image(new uint8_t[kDirectoryBytes]());
  std::unique_ptr<uint8_t[]> song(new uint8_t[65536]());
  if (size > 0) std::memcpy(song.get(), data, size < 65536 ? size : 65536);
  AppState.directoryImage = image.get();
  AppState.songBuffer = song.get();
  AppState.songBufferSize = 65536;

  int count = LoadDirectory();
  FUZZ_CHECK(count >= -1 && count <= kDirectoryMaxEntries);
  if (count < 0) return 0;
  CurrentEntryRecord entry;
  for (int n = -1; n <= kDirectoryMaxEntries + 1; ++n) {
    std::memset(&entry, 0x55, sizeof entry);
    FillCurrentEntry(entry, n);
    CheckEntry(entry);
    if (n == 0 || n > kDirectoryMaxEntries) FUZZ_CHECK(entry.duration == 0 && std::strcmp(entry.title1, "                ") == 0);
  }
  // The song on show goes in after the last entry, and the directory is saved again.
  FillCurrentEntry(entry, -1);
  int saved = UpdateDirectory(entry, count + 1, count + 1);
  FUZZ_CHECK(count + 1 > kDirectoryMaxEntries ? saved != 0 : saved == 0);
  if (saved == 0) {
    FUZZ_CHECK(image[kDirectoryCountPlusOne] == count + 2);
    FUZZ_CHECK(LoadDirectory() >= count + 1);
  }
  return 0;
}
