// The song scan and check over any bytes loaded into the SongBuffer. The buffer holds exactly
// the loaded bytes (at least the header and info block, which CheckSong reads before
// any scan), so a read or write past the song is caught at once. A malformed song must end in
// the "Data Error" screen, never in a crash or a read outside the data; a good one must leave
// the reader on its end marker, and scans to shorter limits must agree with the whole scan.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "sequencer/song_format.h"

namespace {

constexpr size_t kHeaderBytes = kNewSongEvents;
constexpr size_t kMaxSong = 5 * 65536;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxSong) return 0;
  fuzz::FuzzMachine fm;
  size_t allocated = size < kHeaderBytes ? kHeaderBytes : size;
  std::unique_ptr<uint8_t[]> song(new uint8_t[allocated]());
  if (size > 0) std::memcpy(song.get(), data, size);
  AppState.songBuffer = song.get();
  AppState.songBufferSize = static_cast<uint32_t>(allocated);
  AppState.loadedSize = static_cast<uint32_t>(size);

  // A rejection stops the reader inside the loaded bytes (or at their end) and shows "Data Error"
  // with that offset. The screen is slow, so it is shown for one rejected input in 16.
  int32_t scanned = fuzz::ScanAsCheckSong();
  if (scanned < 0) {
    FUZZ_CHECK(scanned == -1);
    FUZZ_CHECK(SongReader.position >= song.get() && SongReader.position <= song.get() + size);
    if (!fuzz::OneIn(data, size, 16)) return 0;
    char offset[16];
    std::snprintf(offset, sizeof offset, "%8lX - ",
                  static_cast<unsigned long>(SongReader.position - song.get()));
    FUZZ_CHECK(CheckSong() == -1);
    FUZZ_CHECK(fm.console.find("Data Error") != std::string::npos);
    FUZZ_CHECK(fm.console.find(offset) != std::string::npos);
    return 0;
  }

  int seconds = CheckSong();
  uint8_t* position = SongReader.position;
  // Below 0: a time past the 32-bit range, which the format leaves unchecked.
  if (seconds < 0) return 0;
  // A good song: the reader stands on its end marker, inside the loaded bytes.
  FUZZ_CHECK(position >= song.get() && position < song.get() + size);
  FUZZ_CHECK(*position == 0xF2 || (*position == 0xFE && position + 1 < song.get() + size &&
                                   (position[1] | 0x80) == 0xF2));
  int32_t wholeTime = SongReader.eventTime;
  uint16_t wholeChannels = songChannels;
  FUZZ_CHECK(positionScale > 0);

  // Scans to limits (as a seek does) stop early and never see more channels than the whole.
  for (int32_t limit : {0, 1, 1000, wholeTime / 2, wholeTime}) {
    SongClock = limit;
    int32_t channels = ScanSong();
    FUZZ_CHECK(channels >= 0);
    FUZZ_CHECK((channels & ~static_cast<int32_t>(wholeChannels)) == 0);
    FUZZ_CHECK(SongReader.position >= song.get() && SongReader.position <= position);
  }
  return 0;
}
