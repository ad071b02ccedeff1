/*
 * Turns a Score into the bytes of a song file and back, and keeps the directory's entries in step
 * with its summary fields. BuildSongFile writes absolute ticks as deltas, then reads its own
 * result through ReadSongFile to learn the duration. ReadSongFile hands the stream to ReadEvent
 * step by step, with a StreamClock carrying tempo and time from one event to the next. Directory
 * holds the raw bytes and finds its count from the entries themselves, and Append rewrites the
 * stored total and count.
 */
#include "formats/song_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace song_file {
namespace {

constexpr uint8_t kDelta = 0xF4;
constexpr uint8_t kTempoEvent = 0xFB;
constexpr uint8_t kBarEvent = 0xF9;
constexpr uint8_t kEndMarker = 0xF2;
constexpr uint32_t kMaxDeltaEvent = 0x3FFF;  // one F4 with two 7-bit data bytes
constexpr size_t kMaxSysExScan = 1024;

void PutLittleEndian32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t LittleEndian32(const uint8_t* at) {
  // The top byte is widened to unsigned first: shifted by 24 as an int, a value of 0x80 or more
  // would reach the sign bit.
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

void PutTitle(uint8_t* field, const std::string& text) {
  // The field has a fixed width and no terminator, so blanks go in first and the text over them;
  // longer text is cut at the byte.
  std::memset(field, ' ', kEntryTitleBytes);
  std::memcpy(field, text.data(), std::min(text.size(), size_t{kEntryTitleBytes}));
}

void PutSevenBitPair(std::vector<uint8_t>& out, uint8_t first, uint32_t value) {
  // The low seven bits come first: 384 is 3 x 128, written as 00 03. Bits above the fourteenth are
  // lost, so callers keep values to 0x3FFF.
  out.insert(out.end(), {first, static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>((value >> 7) & 0x7F)});
}

// Length of the event whose first byte is `first` (the format's table), 0 for one that is
// malformed where an event must start, and SIZE_MAX for a system exclusive message.
size_t EventLength(uint8_t first) {
  // There is no running status: a data byte where an event must start is an error.
  if (first < 0x80) return 0;
  switch (first & 0xF0) {
    case 0xC0: case 0xD0: return 2;
    case 0xF0: break;
    default: return 3;
  }
  switch (first) {
    case 0xF0: return SIZE_MAX;
    case 0xF1: case 0xF3: case 0xFF: return 2;
    case 0xF4: case 0xF9: case 0xFB: return 3;
    case 0xF2: case 0xF5: case 0xF6: case 0xF8: case 0xFA: case 0xFC: case 0xFD: return 1;
    default: return 0;  // F7, and FE after a prefix
  }
}

std::string Hex(size_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%zX", value);
  return text;
}

}  // namespace

int32_t PlayerTime_ms(int32_t timeBase_ms, int32_t ticks, int tempo) {
  // The product is formed unsigned so that it wraps instead of overflowing a signed type. 384
  // ticks at tempo 120 give 240000, a quarter of that is 60000, and the result is 500 ms. The
  // tempo must not be 0.
  int32_t product = static_cast<int32_t>(static_cast<uint32_t>(ticks) * 625u);
  // The sum wraps as the player's 32-bit addition does.
  return static_cast<int32_t>(static_cast<uint32_t>(timeBase_ms) + static_cast<uint32_t>((product / 4) / tempo));
}

int64_t ExactTime_us(int32_t timeBase_ms, int32_t ticks, int tempo) {
  // One tick at tempo 117 gives 1335 us here, where PlayerTime_ms gives 1 ms.
  return int64_t{timeBase_ms} * 1000 + int64_t{ticks} * 156250 / tempo;  // 625 / 4 ms a tick at tempo 1
}

// Truncation means a factor may have to be rounded up to reach a tempo: under header tempo 117,
// factor 1025 gives 119 and 1026 gives 120.
int TempoOf(int headerTempo, int factor) { return (headerTempo * factor) / 1000; }

std::string NameField(const std::string& fileName) {
  std::string field(kEntryNameBytes, ' ');
  size_t dot = fileName.find('.');
  // Without a dot, find gives the largest size_t, so the minimum is 8 and the name is still cut to
  // its field.
  std::string name = fileName.substr(0, std::min<size_t>(dot, 8));
  std::string extension = dot == std::string::npos ? "" : fileName.substr(dot + 1, 3);
  field.replace(0, name.size(), name);
  field.replace(8, extension.size(), extension);
  return field;
}

std::string NameOfField(const uint8_t* field) {
  std::string name;
  for (size_t i = 0; i < kEntryNameBytes; ++i) {
    // The dot goes in before the ninth byte whatever the extension holds; the blanks that pad
    // either part are dropped.
    if (i == 8) name += '.';
    if (field[i] != ' ' && field[i] != 0) name += static_cast<char>(field[i]);
  }
  return name;
}

std::string TitleOfField(const uint8_t* field) {
  std::string text(reinterpret_cast<const char*>(field), kEntryTitleBytes);
  // The NUL cut comes before the blanks are trimmed, so blanks standing just before a NUL go too.
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<uint8_t> BuildSongFile(const Score& score, const std::string& fileName) {
  std::vector<uint8_t> song(std::begin(NewSongTemplate), std::end(NewSongTemplate));
  song.resize(kNewSongEvents);  // the titles, then the events
  song[kSongInstrument] = score.instrument;
  // The header tempo must lie within kMinHeaderTempo..kMaxHeaderTempo, or the byte wraps and reads
  // back as another tempo.
  uint8_t tempoByte = static_cast<uint8_t>(score.headerTempo - kTempoBias);
  song[kSongPianoTempo] = tempoByte;
  if (score.instrument != kInstrumentPiano) song[kSongOtherTempo] = tempoByte;
  std::string name = NameField(fileName);
  std::memcpy(song.data() + kSongInfo, name.data(), kEntryNameBytes);
  PutTitle(song.data() + kSongTitle1, score.title1);
  PutTitle(song.data() + kSongTitle2, score.title2);

  song.insert(song.end(), {0xF1, 0x00});  // a recording starts so
  uint32_t tick = 0;
  auto advanceTo = [&](uint32_t target) {
    // Ticks must not decrease: a target already passed writes nothing, and its event lands at the
    // current tick. A gap of 20000 ticks becomes a delta of 16383 (F4 7F 7F) and one of 3617 (F4
    // 21 1C).
    while (tick < target) {
      uint32_t delta = std::min(target - tick, kMaxDeltaEvent);
      PutSevenBitPair(song, kDelta, delta);
      tick += delta;
    }
  };
  for (const ScoreEvent& event : score.events) {
    advanceTo(event.tick);
    switch (event.kind) {
      case ScoreEvent::kMessage:
        song.push_back(event.status);
        song.push_back(event.data1);
        // The mask matches both 0xCn and 0xDn, the channel messages with one data byte. A second
        // byte here would be read as the start of the next event.
        if ((event.status & 0xE0) != 0xC0) song.push_back(event.data2);
        break;
      case ScoreEvent::kTempo: PutSevenBitPair(song, kTempoEvent, event.value); break;
      case ScoreEvent::kBar: PutSevenBitPair(song, kBarEvent, event.value); break;
    }
  }
  advanceTo(score.endTick);
  PutSevenBitPair(song, kDelta, 0);  // the closing delta, as a recording ends
  song.push_back(kEndMarker);
  // At least one zero byte follows the end marker, as a size already on a multiple grows by a
  // whole piece.
  song.resize((song.size() / kSongSaveRounding + 1) * kSongSaveRounding, 0);

  // The duration the song check writes into a Piano song, so that checking changes nothing.
  Score read;
  std::string ignored;
  if (ReadSongFile(song, read, ignored)) {
    // A song of 60000 ms gives 28,080,000 / 625 = 44928. The multiplication is unsigned and wraps,
    // while the division is signed. If the reading fails, the duration field keeps what the
    // template and the info block left there.
    int32_t duration = static_cast<int32_t>(static_cast<uint32_t>(read.end_ms) * 468u) / 625;
    PutLittleEndian32(song.data() + kSongDuration, static_cast<uint32_t>(duration));
  }
  return song;
}

namespace {

// The player's clock while a stream is read: the tempo in force, the ticks since its tempo
// event, the song time it began at, and the tick of the stream.
struct StreamClock {
  int tempo = 0;
  int32_t ticksSinceTempo = 0;
  int32_t timeBase = 0;
  uint32_t tick = 0;
};

// After kGoOn the position stands at the next event, and kBad comes with its error text set.
// kCutShort means the bytes ran out inside an event; ReadSongFile reports that as a missing end
// marker.
enum class Step { kGoOn, kEnd, kCutShort, kBad };

// Steps past a system exclusive message that starts at `at` (the player scans at most
// kMaxSysExScan bytes for its end).
Step SkipSystemExclusive(const std::vector<uint8_t>& bytes, size_t& at, size_t start,
                         std::string& error) {
  size_t stop = std::min(bytes.size(), at + 1 + kMaxSysExScan);
  size_t end = at + 1;
  while (end < stop && bytes[end] != 0xF7) ++end;
  // Reached both when the bytes run out and when the scan limit does, so an unended message is
  // kBad here and never kCutShort.
  if (end == stop) {
    error = "bad song data: system exclusive without its end at " + Hex(start);
    return Step::kBad;
  }
  at = end + 1;
  return Step::kGoOn;
}

// A whole event that is not the end marker, at song time now (exact_us before the player's
// truncation): a message, a delta, a tempo or a bar marker. False for a tempo of 0.
bool TakeEvent(uint8_t first, uint8_t b1, uint8_t b2, size_t start, StreamClock& clock,
               Score& score, std::string& error) {
  ScoreEvent event;
  event.tick = clock.tick;
  // The time is taken before the event acts on the clock, so a tempo event is stamped under the
  // tempo it replaces.
  event.time_ms = PlayerTime_ms(clock.timeBase, clock.ticksSinceTempo, clock.tempo);
  event.time_us = ExactTime_us(clock.timeBase, clock.ticksSinceTempo, clock.tempo);
  if (first < 0xF0) {
    event.status = first;
    event.data1 = b1;
    event.data2 = b2;
    score.events.push_back(event);
  } else if (first == 0xF3 || first == 0xF4) {
    uint32_t delta = first == 0xF3 ? b1 : b1 + 128u * b2;
    clock.ticksSinceTempo += static_cast<int32_t>(delta);
    clock.tick += delta;
  } else if (first == kTempoEvent) {
    int factor = b1 + 128 * b2;
    // A small factor can truncate to nothing: under header tempo 117, factor 8 gives 0 and factor
    // 9 gives 1. Letting 0 through would make the next time computation divide by zero.
    if (TempoOf(score.headerTempo, factor) <= 0) {
      error = "bad song data: a tempo of 0 at " + Hex(start);
      return false;
    }
    // The new base is the truncated time, so the fraction is dropped at each tempo event: 384
    // ticks at tempo 117 last 512.8 ms, and counting goes on from 512.
    clock.timeBase = event.time_ms;
    clock.ticksSinceTempo = 0;
    clock.tempo = TempoOf(score.headerTempo, factor);
    event.kind = ScoreEvent::kTempo;
    event.value = static_cast<uint16_t>(factor);
    score.events.push_back(event);
  } else if (first == kBarEvent) {
    event.kind = ScoreEvent::kBar;
    event.value = static_cast<uint16_t>((b1 & 0x7F) | ((b2 & 0x7F) << 7));
    score.events.push_back(event);
  }
  // Other whole events, such as F1 with its data byte, change neither clock nor score and are
  // merely stepped over.
  return true;
}

// The event at `at`, read by the format's rules into score; at moves past it.
Step ReadEvent(const std::vector<uint8_t>& bytes, size_t& at, StreamClock& clock, Score& score,
               std::string& error) {
  size_t start = at;
  uint8_t first = bytes[at];
  if (first == 0xFE) {
    if (++at >= bytes.size()) return Step::kCutShort;
    // The byte after an FE prefix stands for a status byte with its high bit cleared: FE 10 is
    // read as 0x90. The position now lies on that byte, so lengths count from there, while `start`
    // keeps the prefix's place for messages.
    first = bytes[at] | 0x80;
    if (first == 0xFE) {
      error = "bad song data at " + Hex(at);
      return Step::kBad;
    }
  }
  size_t length = EventLength(first);
  if (length == 0) {
    error = "bad song data at " + Hex(at);
    return Step::kBad;
  }
  if (length == SIZE_MAX) return SkipSystemExclusive(bytes, at, start, error);
  if (at + length > bytes.size()) return Step::kCutShort;
  uint8_t b1 = length > 1 ? bytes[at + 1] : 0;
  uint8_t b2 = length > 2 ? bytes[at + 2] : 0;
  // Reading ends here, so the zero padding behind the marker is never parsed. The ticks since the
  // last tempo event are still counted into the end time.
  if (first == kEndMarker) {
    score.endTick = clock.tick;
    score.end_ms = PlayerTime_ms(clock.timeBase, clock.ticksSinceTempo, clock.tempo);
    score.end_us = ExactTime_us(clock.timeBase, clock.ticksSinceTempo, clock.tempo);
    return Step::kEnd;
  }
  if (!TakeEvent(first, b1, b2, start, clock, score, error)) return Step::kBad;
  at += length;
  return Step::kGoOn;
}

}  // namespace

bool ReadSongFile(const std::vector<uint8_t>& bytes, Score& score, std::string& error) {
  score = Score();
  // This check must precede the header reads below, which use fixed offsets without testing them.
  if (bytes.size() < kNewSongEvents) {
    error = "shorter than a song header";
    return false;
  }
  score.instrument = bytes[kSongInstrument];
  score.headerTempo = kTempoBias + (score.instrument == kInstrumentPiano ? bytes[kSongPianoTempo]
                                                                         : bytes[kSongOtherTempo]);
  score.title1 = TitleOfField(bytes.data() + kSongTitle1);
  score.title2 = TitleOfField(bytes.data() + kSongTitle2);
  int16_t infoLength = static_cast<int16_t>(bytes[kSongInfoLength] | (bytes[kSongInfoLength + 1] << 8));
  // The length is a signed 16-bit value, so a negative one is refused before it can place the
  // stream's start ahead of the info block. At least one byte must follow the block.
  if (infoLength < 0 || static_cast<size_t>(kSongInfo + infoLength) >= bytes.size()) {
    error = "bad song data: no events after the header";
    return false;
  }
  StreamClock clock;
  clock.tempo = score.headerTempo;
  // Every event kept takes three bytes of the stream (a message, a tempo or a bar marker).
  score.events.reserve((bytes.size() - kSongInfo - infoLength) / 3);
  for (size_t at = kSongInfo + infoLength; at < bytes.size();) {
    const Step step = ReadEvent(bytes, at, clock, score, error);
    if (step == Step::kEnd) return true;
    if (step == Step::kBad) return false;
    if (step == Step::kCutShort) break;
  }
  error = "bad song data: no end marker";
  return false;
}

Directory::Directory() : bytes_(kDirectoryBytes, 0) {
  std::memcpy(bytes_.data(), kDirectoryHeaderTemplate, sizeof kDirectoryHeaderTemplate);
  // The field holds the count plus one, so 1 stands for an empty directory.
  bytes_[kDirectoryCountPlusOne] = 1;
}

Directory::Directory(const std::vector<uint8_t>& bytes) : bytes_(bytes) {
  // Longer input is cut to the directory's size, so the entry offsets stay within the buffer.
  bytes_.resize(kDirectoryBytes, 0);
}

size_t Directory::Count() const {
  // An entry is in use when its first byte is not zero, so an empty one hides those after it. The
  // limit is tested first, which keeps Entry within the table.
  size_t count = 0;
  while (count < kDirectoryMaxEntries && Entry(count + 1)[0] != 0) ++count;
  return count;
}

bool Directory::Names(const std::string& fileName) const {
  auto upper = [](std::string text) {
    for (char& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
  };
  for (size_t n = 1; n <= Count(); ++n)
    if (upper(FileNameOf(n)) == upper(fileName)) return true;
  return false;
}

bool Directory::AppendFound(const std::vector<uint8_t>& head, const std::string& fileName) {
  constexpr size_t kHeadBytes = 256;
  static const char* const kKindNames[] = {"Unknown", "Piano", "Organ", "Ensemble"};
  // The size is tested first because the comparison and the copies below read from `head` at fixed
  // offsets.
  if (head.size() < kHeadBytes || Count() >= kDirectoryMaxEntries ||
      std::memcmp(head.data() + kSongSignature, "COM-ESEQ", kSongSignatureBytes) != 0)
    return false;
  std::vector<uint8_t> song(kNewSongEvents, 0);
  const uint8_t instrument = head[kSongInstrument];
  if (instrument == kInstrumentPiano) {
    std::memcpy(song.data() + kSongInfo, head.data() + kSongInfo, kSongInfoBytes);
  } else {
    const int kind = instrument == kInstrumentOrgan ? 2 : instrument == kInstrumentEnsemble ? 3 : 0;
    // The entry has one place for a tempo, so the other kinds' tempo byte moves to where a Piano
    // song keeps its own. The duration stays zero and adds nothing to the directory's total.
    song[kSongPianoTempo] = head[kSongOtherTempo];
    std::string title = kKindNames[kind];
    title.resize(2 * kEntryTitleBytes, ' ');
    std::memcpy(song.data() + kSongTitle1, title.data(), title.size());
  }
  const std::string name = NameField(fileName);
  // Written after the info block is copied, so the name found in the folder replaces the one
  // stored inside the file.
  std::memcpy(song.data() + kSongName, name.data(), kEntryNameBytes);
  return Append(song);
}

bool Directory::Append(const std::vector<uint8_t>& songFile) {
  size_t count = Count();
  if (count >= kDirectoryMaxEntries) return false;
  uint8_t* entry = bytes_.data() + kDirectoryHeaderBytes + kDirectoryEntryBytes * count;
  // The entry is a straight copy of the info block, so `songFile` must reach at least
  // kDirectoryEntryBytes past kSongInfo; this is not tested here.
  std::memcpy(entry, songFile.data() + kSongInfo, kDirectoryEntryBytes);
  ++count;
  uint32_t total = 0;
  // The total is summed afresh over the entries, the new one included, so it does not depend on
  // what the field held before.
  for (size_t n = 1; n <= count; ++n) total += LittleEndian32(Entry(n) + kEntryDuration);
  PutLittleEndian32(bytes_.data() + kDirectoryTotalDuration, total);
  bytes_[kDirectoryCountPlusOne] = static_cast<uint8_t>(count + 1);
  return true;
}

}  // namespace song_file
