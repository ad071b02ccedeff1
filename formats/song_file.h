// Song files and the directory file PIANODIR.FIL as the import and export commands write
// and read them (the program keeps its own reader), by the layouts of song_layout.h and
// directory_layout.h beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/directory_layout.h"
#include "formats/song_layout.h"

namespace song_file {

constexpr int kMinHeaderTempo = kTempoBias;  // tempo byte 0
constexpr int kMaxHeaderTempo = kTempoBias + 255;
constexpr int kTicksPerBeat = 384;
constexpr int kMaxTempoFactor = 0x3FFF;  // two 7-bit bytes

// The song buffer of a run with the default far memory: five 64 KB blocks.
constexpr size_t kDefaultSongBufferSize = 5 * 65536;

// One event of a song's stream at its absolute tick.
struct ScoreEvent {
  enum Kind : uint8_t { kMessage, kTempo, kBar };
  Kind kind = kMessage;
  uint32_t tick = 0;
  uint8_t status = 0;  // kMessage: 0x8n, 0x9n, 0xBn ...
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint16_t value = 0;   // kTempo: factor in thousandths of the header tempo; kBar: bar number
  int32_t time_ms = 0;  // song time by the player's rules (filled in by reading)
  int64_t time_us = 0;  // the same before the player's last truncation (filled in by reading)
};

struct Score {
  uint8_t instrument = kInstrumentPiano;
  int headerTempo = 117;
  std::vector<ScoreEvent> events;  // in stream order, ticks never decreasing
  uint32_t endTick = 0;            // the closing delta's end, where the end marker stands
  int32_t end_ms = 0;              // song time of the end marker (filled in by reading)
  int64_t end_us = 0;
  std::string title1;              // Shift-JIS, at most 16 bytes (blanks at the end dropped)
  std::string title2;
};

// The player's song time of `ticks` since the last tempo event: 32-bit, product first,
// truncating, exactly as the program's reader and playback compute it.
int32_t PlayerTime_ms(int32_t timeBase_ms, int32_t ticks, int tempo);
// The same time in microseconds, before the last truncation: the player's time base (whole
// milliseconds, as it keeps it) and the exact time of the ticks after it.
int64_t ExactTime_us(int32_t timeBase_ms, int32_t ticks, int tempo);
// The tempo a factor gives under a header tempo, truncated as the player does.
int TempoOf(int headerTempo, int factor);

// The song file of `score` under the file name `fileName` (8.3, e.g. PIANO003.FIL): header,
// info block with the duration the song check would write, the stream from F1 00 to the end
// marker, rounded up to whole 2048-byte pieces as a recording is saved.
std::vector<uint8_t> BuildSongFile(const Score& score, const std::string& fileName);

// Reads a song file by the format's rules (the same malformed cases as the song check):
// false with `error` set for a song the program would refuse.
bool ReadSongFile(const std::vector<uint8_t>& bytes, Score& score, std::string& error);

// The 11-byte blank-padded name field of an 8.3 name.
std::string NameField(const std::string& fileName);
// The 8.3 name a name field gives ("PIANO001" "FIL" -> "PIANO001.FIL").
std::string NameOfField(const uint8_t* field);
// A 16-byte title field's text with trailing blanks and anything after a NUL dropped.
std::string TitleOfField(const uint8_t* field);

// PIANODIR.FIL in memory.
class Directory {
 public:
  // A new directory with no songs (as the directory builder makes it).
  Directory();
  // The directory of the bytes read from a PIANODIR.FIL (a short file is zero-filled).
  explicit Directory(const std::vector<uint8_t>& bytes);

  // Songs in use from entry 1 up to the first empty one, at most 60.
  size_t Count() const;
  const uint8_t* Entry(size_t n) const { return bytes_.data() + DirectoryEntryOffset(static_cast<int>(n)); }
  std::string FileNameOf(size_t n) const { return NameOfField(Entry(n)); }
  // Whether an entry in use names this 8.3 file (case-insensitively, as DOS looks names up).
  bool Names(const std::string& fileName) const;
  // Adds the song's info block as entry Count() + 1 and brings the summary fields up to date.
  // False when the directory already holds 60 songs.
  bool Append(const std::vector<uint8_t>& songFile);
  // Adds a song file found in a folder as the directory builder takes it: `head` its first 256
  // bytes (or fewer: then it is no song), `fileName` its 8.3 name. A Piano song's entry is its
  // info block under that name; another kind's has its tempo byte and the kind's name as title 1.
  // False when it is no song file (no signature) or the directory holds 60 songs.
  bool AppendFound(const std::vector<uint8_t>& head, const std::string& fileName);
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace song_file
