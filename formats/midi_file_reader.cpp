#include "formats/midi_file_reader.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <utility>

namespace midi_file {

namespace {

constexpr size_t kChunkHeader = 8;
constexpr size_t kFileHeader = kChunkHeader + 6;
constexpr int kMaxNumberBytes = 4;  // a variable-length number holds at most 28 bits
constexpr int kDefaultTempo_usPerQuarter = 500000;  // 120 beats a minute until a tempo event
constexpr size_t kMaxBars = 0x3FFF;  // a song's bar marker numbers bars in two 7-bit bytes

uint32_t BigEndian32(const uint8_t* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

int BigEndian16(const uint8_t* at) { return (at[0] << 8) | at[1]; }

// How one track's reading ended.
enum class TrackEnd {
  kEndOfTrack,  // at its end-of-track event
  kNoEnd,       // at the chunk's end, after a whole event (or a time with no event after it)
  kCut,         // inside an event
  kRefused,     // damaged, or past a bound: `reason` says which
};

// The events of one track chunk, [at, end), appended to `track`; `events` counts the file's.
class TrackReader {
 public:
  TrackReader(const uint8_t* at, const uint8_t* end, File& file, Track& track, size_t& events,
              std::string& reason)
      : at_(at), end_(end), file_(file), track_(track), events_(events), reason_(reason) {}

  TrackEnd Read() {
    while (at_ < end_) {
      uint32_t delta = 0;
      if (!Number(delta)) return NumberEnd();
      if (at_ == end_) return TrackEnd::kNoEnd;  // the time of an event the writer left out
      if (tick_ + delta > kMaxTick)
        return Refuse("damaged: a time past tick " + std::to_string(kMaxTick));
      if (events_ >= kMaxEvents)
        return Refuse("more than " + std::to_string(kMaxEvents) +
                      " events, the most a file may hold");
      tick_ += delta;
      TrackEvent event;
      event.tick = tick_;
      TrackEnd end = Event(event);
      if (end != TrackEnd::kNoEnd) return end;
    }
    return TrackEnd::kNoEnd;
  }

 private:
  // One event after its time. kNoEnd when it was whole and the track goes on.
  TrackEnd Event(TrackEvent& event) {
    uint8_t first = *at_;
    if (first < 0x80) {
      // Running status, which meta and system exclusive events leave as it was: common writers
      // rely on that, and the other readers take it.
      if (running_ == 0) return Refuse("damaged: a data byte where an event must start");
      event.status = running_;
      event.runningStatus = true;
    } else {
      event.status = first;
      ++at_;
    }
    if (event.status < 0xF0) return ChannelMessage(event);
    if (event.status == kSystemExclusive || event.status == kEscape || event.status == kMeta)
      return LongEvent(event);
    return Refuse("damaged: a system message inside a track");
  }

  TrackEnd ChannelMessage(TrackEvent& event) {
    running_ = event.status;
    bool oneByte = (event.status & 0xE0) == 0xC0;  // program change, channel pressure
    size_t count = oneByte ? 1 : 2;
    if (static_cast<size_t>(end_ - at_) < count) return TrackEnd::kCut;
    if ((at_[0] & 0x80) || (!oneByte && (at_[1] & 0x80)))
      return Refuse("damaged: a status byte inside a message");
    event.data1 = at_[0];
    event.data2 = oneByte ? 0 : at_[1];
    at_ += count;
    return Keep(event);
  }

  // A meta event (type, length, bytes) or system exclusive one (length, bytes).
  TrackEnd LongEvent(TrackEvent& event) {
    if (event.status == kMeta) {
      if (at_ == end_) return TrackEnd::kCut;
      event.metaType = *at_++;
    }
    uint32_t length = 0;
    if (!Number(length)) return NumberEnd();
    if (static_cast<size_t>(end_ - at_) < length) return TrackEnd::kCut;
    event.payloadAt = static_cast<uint32_t>(file_.payload.size());
    event.payloadLength = length;
    file_.payload.insert(file_.payload.end(), at_, at_ + length);
    at_ += length;
    Keep(event);
    // What may follow the end-of-track event in its chunk is no event.
    bool ends = event.status == kMeta && event.metaType == kMetaEndOfTrack;
    return ends ? TrackEnd::kEndOfTrack : TrackEnd::kNoEnd;
  }

  TrackEnd Keep(const TrackEvent& event) {
    track_.events.push_back(event);
    track_.endTick = tick_;
    ++events_;
    return TrackEnd::kNoEnd;
  }

  // A variable-length number; false at the chunk's end or past four bytes (numberTooLong_).
  bool Number(uint32_t& value) {
    value = 0;
    for (int i = 0; i < kMaxNumberBytes; ++i) {
      if (at_ == end_) return false;
      uint8_t b = *at_++;
      value = (value << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    numberTooLong_ = true;
    return false;
  }

  TrackEnd NumberEnd() {
    if (numberTooLong_) return Refuse("damaged: a number longer than four bytes");
    return TrackEnd::kCut;
  }

  TrackEnd Refuse(std::string reason) {
    reason_ = std::move(reason);
    return TrackEnd::kRefused;
  }

  const uint8_t* at_;
  const uint8_t* end_;
  File& file_;
  Track& track_;
  size_t& events_;
  std::string& reason_;
  int64_t tick_ = 0;
  uint8_t running_ = 0;
  bool numberTooLong_ = false;
};

bool ReadHeader(std::span<const uint8_t> bytes, File& file, size_t& tracksAt, std::string& reason) {
  if (bytes.size() < kFileHeader || std::memcmp(bytes.data(), "MThd", 4) != 0) {
    reason = "not a Standard MIDI File";
    return false;
  }
  uint32_t length = BigEndian32(bytes.data() + 4);
  if (length < kFileHeader - kChunkHeader) {
    reason = "damaged: a header of " + std::to_string(length) + " bytes";
    return false;
  }
  if (length > bytes.size() - kChunkHeader) {
    reason = "cut short in its header";
    return false;
  }
  tracksAt = kChunkHeader + length;  // a longer header's later fields are not ours to read
  const uint8_t* fields = bytes.data() + kChunkHeader;
  file.format = BigEndian16(fields);
  file.declaredTracks = BigEndian16(fields + 2);
  if (file.format > 2) {
    reason = "damaged: format " + std::to_string(file.format) + ", not 0, 1 or 2";
    return false;
  }
  if (fields[4] & 0x80) {
    // Frames a second as a negative byte, then ticks a frame.
    file.division.framesPerSecond = -static_cast<int8_t>(fields[4]);
    file.division.ticksPerFrame = fields[5];
    int fps = file.division.framesPerSecond;
    if (fps != 24 && fps != 25 && fps != 29 && fps != 30) {
      reason = "damaged: a time division of " + std::to_string(fps) + " frames a second";
      return false;
    }
  } else {
    file.division.ticksPerQuarter = BigEndian16(fields + 4);
  }
  if (file.division.ticksPerQuarter == 0 && file.division.ticksPerFrame == 0) {
    reason = "damaged: a time division of 0";
    return false;
  }
  return true;
}

std::string TrackOfTracks(const File& file) {
  return "track " + std::to_string(file.tracks.size()) + " of " +
         std::to_string(file.declaredTracks);
}

// Reads the track whose chunk body starts at `body`; false when the file is refused.
bool ReadTrackChunk(std::span<const uint8_t> bytes, size_t body, uint32_t length, File& file,
                    size_t& events, std::string& reason) {
  bool clipped = length > bytes.size() - body;
  size_t available = clipped ? bytes.size() - body : length;
  Track& track = file.tracks.emplace_back();
  track.events.reserve(std::min(available / 3 + 1, kMaxEvents - events));
  TrackReader reader(bytes.data() + body, bytes.data() + body + available, file, track, events,
                     reason);
  TrackEnd end = reader.Read();
  if (end == TrackEnd::kRefused) return false;
  track.endMissing = end != TrackEnd::kEndOfTrack;
  if (file.cut.empty() && track.endMissing && (clipped || end == TrackEnd::kCut)) {
    std::string where = clipped ? "the file ends inside " + TrackOfTracks(file)
                                : "an event runs past the end of " + TrackOfTracks(file);
    file.cut = "cut short: " + where + " (read to tick " + std::to_string(track.endTick) + ")";
  }
  return true;
}

}  // namespace

std::string TooLargeReason() {
  return "larger than the " + std::to_string(kMaxFileBytes >> 20) +
         " MiB a MIDI file of a song can be";
}

bool ParseMidiFile(std::span<const uint8_t> bytes, File& file, std::string& reason) {
  file = File();
  if (bytes.size() > kMaxFileBytes) {
    reason = TooLargeReason();
    return false;
  }
  size_t at = 0;
  if (!ReadHeader(bytes, file, at, reason)) return false;
  file.tracks.reserve(std::min<size_t>(file.declaredTracks, (bytes.size() - at) / kChunkHeader));
  size_t events = 0;
  while (file.tracks.size() < static_cast<size_t>(file.declaredTracks) &&
         bytes.size() - at >= kChunkHeader) {
    uint32_t length = BigEndian32(bytes.data() + at + 4);
    size_t body = at + kChunkHeader;
    if (std::memcmp(bytes.data() + at, "MTrk", 4) == 0 &&
        !ReadTrackChunk(bytes, body, length, file, events, reason))
      return false;
    if (length > bytes.size() - body) break;
    at = body + length;  // other chunks are skipped, as the format asks
  }
  if (file.cut.empty() && file.tracks.size() < static_cast<size_t>(file.declaredTracks)) {
    file.cut = "cut short: " + std::to_string(file.declaredTracks) + " tracks declared, " +
               std::to_string(file.tracks.size()) + " found";
  }
  return true;
}

namespace {

// ---- The content ------------------------------------------------------------------------------

// An event of some track at its tick in the whole file (a format 2 track's from where it starts).
struct Stamped {
  int64_t tick;
  const TrackEvent* event;
};

// The meta events the content takes from every track, in time order (ties in file order).
struct MetaEvents {
  std::vector<Stamped> tempi;
  std::vector<Stamped> signatures;
};

MetaEvents CollectMetaEvents(const File& file, const std::vector<int64_t>& offsets) {
  MetaEvents found;
  for (size_t t = 0; t < file.tracks.size(); ++t) {
    for (const TrackEvent& e : file.tracks[t].events) {
      if (e.status != kMeta) continue;
      // A tempo event holds three bytes and a time signature four: others are no such event.
      if (e.metaType == kMetaTempo && e.payloadLength == 3)
        found.tempi.push_back({offsets[t] + e.tick, &e});
      if (e.metaType == kMetaTimeSignature && e.payloadLength >= 2)
        found.signatures.push_back({offsets[t] + e.tick, &e});
    }
  }
  auto earlier = [](const Stamped& a, const Stamped& b) { return a.tick < b.tick; };
  std::stable_sort(found.tempi.begin(), found.tempi.end(), earlier);
  std::stable_sort(found.signatures.begin(), found.signatures.end(), earlier);
  return found;
}

// Where each track starts: 0, but in format 2 (patterns played in turn) at the end of the one
// before. False when that passes the latest tick.
bool TrackOffsets(const File& file, std::vector<int64_t>& offsets, std::string& reason) {
  offsets.assign(file.tracks.size(), 0);
  int64_t start = 0;
  for (size_t t = 0; t < file.tracks.size(); ++t) {
    if (file.format == 2) offsets[t] = start;
    start = offsets[t] + file.tracks[t].endTick;
    if (start > kMaxTick) {
      reason = "damaged: a time past tick " + std::to_string(kMaxTick);
      return false;
    }
  }
  return true;
}

// Microseconds of ticks, to the nearest: by the tempo map in a file timed in quarters, by the
// frame rate alone in one timed in frames. Exact integers: a segment keeps its start as
// microseconds times the divisor, so no rounding is carried from one tempo to the next.
class TickClock {
 public:
  explicit TickClock(const Division& division) {
    if (division.ticksPerQuarter > 0) {
      divisor_ = division.ticksPerQuarter;
      segments_.push_back({0, 0, kDefaultTempo_usPerQuarter});
    } else if (division.framesPerSecond == 29) {
      divisor_ = 3 * int64_t{division.ticksPerFrame};  // 30000/1001 frames: 100100/3 us a frame
      segments_.push_back({0, 0, 100100});
    } else {
      divisor_ = int64_t{division.framesPerSecond} * division.ticksPerFrame;
      segments_.push_back({0, 0, 1'000'000});
    }
  }

  // A tempo from `tick` on, at or after the last one's tick.
  void ChangeTempo(int64_t tick, int usPerQuarter) {
    Segment& last = segments_.back();
    if (tick == last.tick) {
      last.perTick = usPerQuarter;
      if (segments_.size() > 1 && segments_[segments_.size() - 2].perTick == usPerQuarter)
        segments_.pop_back();
    } else if (usPerQuarter != last.perTick) {
      segments_.push_back({tick, last.scaled + (tick - last.tick) * last.perTick, usPerQuarter});
    }
  }

  int64_t Micros(int64_t tick) {
    if (tick < segments_[cursor_].tick) cursor_ = 0;  // asked out of order: look again
    while (cursor_ + 1 < segments_.size() && segments_[cursor_ + 1].tick <= tick) ++cursor_;
    const Segment& s = segments_[cursor_];
    return (s.scaled + (tick - s.tick) * s.perTick + divisor_ / 2) / divisor_;
  }

  std::vector<MidiTempoChange> Tempi() {
    std::vector<MidiTempoChange> tempi;
    for (const Segment& s : segments_)
      tempi.push_back({Micros(s.tick), static_cast<int>(s.perTick)});
    return tempi;
  }

 private:
  struct Segment {
    int64_t tick;
    int64_t scaled;   // microseconds at `tick`, times divisor_
    int64_t perTick;  // microseconds a tick, times divisor_
  };
  std::vector<Segment> segments_;
  int64_t divisor_ = 1;
  size_t cursor_ = 0;
};

// Every track's channel messages merged by tick, the earlier track first at one tick.
void MergeChannelMessages(const File& file, const std::vector<int64_t>& offsets, TickClock& clock,
                          std::vector<MidiFileEvent>& out) {
  struct Cursor {
    int64_t tick;
    size_t track;
    size_t index;
  };
  auto later = [](const Cursor& a, const Cursor& b) {
    return a.tick != b.tick ? a.tick > b.tick : a.track > b.track;
  };
  std::priority_queue<Cursor, std::vector<Cursor>, decltype(later)> heads(later);
  auto pushNext = [&](size_t track, size_t from) {
    const std::vector<TrackEvent>& events = file.tracks[track].events;
    while (from < events.size() && events[from].status >= 0xF0) ++from;
    if (from < events.size()) heads.push({offsets[track] + events[from].tick, track, from});
  };
  size_t total = 0;
  for (size_t t = 0; t < file.tracks.size(); ++t) {
    total += file.tracks[t].events.size();
    pushNext(t, 0);
  }
  out.reserve(total);
  while (!heads.empty()) {
    Cursor head = heads.top();
    heads.pop();
    const TrackEvent& e = file.tracks[head.track].events[head.index];
    out.push_back({clock.Micros(head.tick), e.status, e.data1, e.data2});
    pushNext(head.track, head.index + 1);
  }
}

// Bar lines by the time signatures: 4/4 until the first; a signature that changes the bar's
// length starts a bar. Only in a file timed in quarters.
void CollectBars(const File& file, const std::vector<Stamped>& signatures, int64_t lengthTick,
                 TickClock& clock, MidiFileContent& content) {
  int64_t quarter = file.division.ticksPerQuarter;
  if (quarter <= 0) return;
  struct Run {
    int64_t tick;
    int64_t barTicks;
    int numerator;
    int denominator;
  };
  std::vector<Run> runs = {{0, quarter * 4, 4, 4}};
  for (const Stamped& s : signatures) {
    std::span<const uint8_t> bytes = file.Payload(*s.event);
    int numerator = bytes[0];
    int power = bytes[1];
    int64_t barTicks = power < 32 ? quarter * 4 * numerator >> power : 0;
    // A bar shorter than a sixteenth is no bar a player counts (a damaged signature).
    if (barTicks <= 0 || barTicks < quarter / 4 || barTicks == runs.back().barTicks) continue;
    Run run{s.tick, barTicks, numerator, 1 << power};
    if (runs.back().tick == s.tick)
      runs.back() = run;
    else
      runs.push_back(run);
  }
  for (size_t i = 0; i < runs.size() && content.barLines_us.size() < kMaxBars; ++i) {
    int64_t end = i + 1 < runs.size() ? runs[i + 1].tick : lengthTick;
    if (runs[i].tick >= end) continue;  // at the very end: starts no bar
    content.timeSignatures.push_back({clock.Micros(runs[i].tick), runs[i].numerator,
                                      runs[i].denominator, content.barLines_us.size()});
    for (int64_t at = runs[i].tick; at < end && content.barLines_us.size() < kMaxBars;
         at += runs[i].barTicks)
      content.barLines_us.push_back(clock.Micros(at));
  }
}

// Each track's first name; the sequence's is the first track's, else the earliest of the others.
void CollectNames(const File& file, const std::vector<int64_t>& offsets, MidiFileContent& content) {
  int64_t earliest = INT64_MAX;
  for (size_t t = 0; t < file.tracks.size(); ++t) {
    std::string& name = content.trackNames.emplace_back();
    for (const TrackEvent& e : file.tracks[t].events) {
      if (e.status != kMeta || e.metaType != kMetaTrackName || e.payloadLength == 0) continue;
      std::span<const uint8_t> text = file.Payload(e);
      name.assign(text.begin(), text.end());
      if (offsets[t] + e.tick < earliest) {
        earliest = offsets[t] + e.tick;
        content.name = name;
      }
      break;
    }
  }
  if (!content.trackNames.empty() && !content.trackNames.front().empty())
    content.name = content.trackNames.front();
}

}  // namespace

bool ContentOfMidiFile(const File& file, MidiFileContent& content, std::string& reason) {
  content = MidiFileContent();
  std::vector<int64_t> offsets;
  if (!TrackOffsets(file, offsets, reason)) return false;
  MetaEvents meta = CollectMetaEvents(file, offsets);
  TickClock clock(file.division);
  if (file.division.ticksPerQuarter > 0) {
    // Tempo events do not change the times of a file timed in frames.
    for (const Stamped& s : meta.tempi) {
      std::span<const uint8_t> bytes = file.Payload(*s.event);
      int usPerQuarter = (bytes[0] << 16) | (bytes[1] << 8) | bytes[2];
      if (usPerQuarter == 0) {
        reason = "damaged: a tempo of 0";
        return false;
      }
      clock.ChangeTempo(s.tick, usPerQuarter);
    }
  }
  content.tempi =
      file.division.ticksPerQuarter > 0 ? clock.Tempi() : std::vector<MidiTempoChange>{{}};
  int64_t lengthTick = 0;
  for (size_t t = 0; t < file.tracks.size(); ++t)
    lengthTick = std::max(lengthTick, offsets[t] + file.tracks[t].endTick);
  content.length_us = clock.Micros(lengthTick);
  MergeChannelMessages(file, offsets, clock, content.events);
  CollectBars(file, meta.signatures, lengthTick, clock, content);
  CollectNames(file, offsets, content);
  content.cut = file.cut;
  return true;
}

bool ReadMidiFile(const std::vector<uint8_t>& bytes, MidiFileContent& content,
                  std::string& reason) {
  content = MidiFileContent();
  File file;
  if (!ParseMidiFile(bytes, file, reason)) return false;
  return ContentOfMidiFile(file, content, reason);
}

}  // namespace midi_file
