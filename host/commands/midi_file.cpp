#include "host/commands/midi_file.h"

#include <glib.h>
#include <smf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr uint8_t kTrackName = 0x03;
constexpr size_t kChunkHeader = 8;
constexpr size_t kMaxBars = 0x3FFF;  // a bar marker numbers bars in two 7-bit bytes

// libsmf reports what it cannot read through GLib's log, on standard error; the import reports
// each refusal in one line of its own, so the first message is kept as the reason instead.
struct QuietLibsmfLog {
  std::string first;
  guint handler = 0;
  GLogFunc previous = nullptr;
  gpointer previousData = nullptr;

  static void Keep(const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
    auto* self = static_cast<QuietLibsmfLog*>(data);
    if (self->first.empty() && message) self->first = message;
  }
  QuietLibsmfLog() { previous = g_log_set_default_handler(Keep, this); }
  ~QuietLibsmfLog() { g_log_set_default_handler(previous, previousData); }
};

struct SmfDeleter {
  void operator()(smf_t* smf) const { smf_delete(smf); }
};

uint32_t BigEndian32(const uint8_t* at) {
  return (static_cast<uint32_t>(at[0]) << 24) | (at[1] << 16) | (at[2] << 8) | at[3];
}

// Reads a variable-length number of at most four bytes below `end`; false past it.
bool VariableLength(const std::vector<uint8_t>& bytes, size_t& at, size_t end, uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= end) return false;
    uint8_t b = bytes[at++];
    value = (value << 7) | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return false;
}

// One track's events walked for their lengths only, so that libsmf never reads past the track:
// it stops the whole process (an assertion) on a track that ends inside an event or without its
// end-of-track event. Returns false with the reason for the first; `endless` for the second.
// Escaped events (F7) are made ordinary system exclusive ones in `bytes`, for the same reason.
bool TrackFits(std::vector<uint8_t>& bytes, size_t at, size_t end, bool& endless,
               size_t& complete, std::string& reason) {
  uint8_t running = 0;
  endless = true;
  complete = at;
  while (at < end) {
    complete = at;
    uint32_t delta, length;
    if (!VariableLength(bytes, at, end, delta) || at >= end) return true;  // a time, no event
    uint8_t status = bytes[at];
    if (status < 0x80) {
      if (running == 0) {
        reason = "damaged: a data byte where an event must start";
        return false;
      }
      status = running;
    } else {
      ++at;
    }
    if (status < 0xF0) {
      running = status;
      size_t data = (status & 0xE0) == 0xC0 ? 1 : 2;
      for (size_t i = 0; i < data && at + i < end; ++i) {
        if (bytes[at + i] & 0x80) {
          reason = "damaged: a status byte inside a message";
          return false;
        }
      }
      at += data;
    } else if (status == 0xF0 || status == 0xF7) {
      // libsmf stops the process on an escaped event (F7 length bytes); tavik plays no system
      // exclusive, so it is read as an ordinary one of the same length.
      if (status == 0xF7) bytes[at - 1] = 0xF0;
      running = 0;
      if (!VariableLength(bytes, at, end, length)) return true;
      at += length;
    } else if (status == 0xFF) {
      running = 0;
      if (at >= end) return true;
      uint8_t type = bytes[at++];
      if (!VariableLength(bytes, at, end, length)) return true;
      at += length;
      if (type == 0x2F && at <= end) {
        endless = false;
        return true;
      }
    } else {
      reason = "damaged: a system message inside a track";
      return false;
    }
  }
  if (at > end) {
    reason = "damaged: an event runs past the end of its track";
    return false;
  }
  complete = end;
  return true;
}

// The chunk walk libsmf leaves to the end: every declared chunk must lie inside the file, so that
// a file cut short is refused rather than read as far as it goes. A track without its
// end-of-track event (which some writers leave out) gets one in `bytes`, at its end.
bool ChunksFit(std::vector<uint8_t>& bytes, std::string& reason) {
  size_t at = 0;
  int tracks = 0;
  int declared = (bytes[10] << 8) | bytes[11];
  while (at + kChunkHeader <= bytes.size()) {
    uint64_t length = BigEndian32(bytes.data() + at + 4);
    if (at + kChunkHeader + length > bytes.size()) {
      reason = "cut short: a chunk runs past the end of the file";
      return false;
    }
    if (std::memcmp(bytes.data() + at, "MTrk", 4) == 0) {
      ++tracks;
      bool endless = false;
      size_t start = at + kChunkHeader;
      size_t complete = start;
      if (!TrackFits(bytes, start, start + length, endless, complete, reason)) return false;
      if (endless) {
        // A time with no event after it is dropped with the missing end.
        const uint8_t end[] = {0x00, 0xFF, 0x2F, 0x00};
        bytes.erase(bytes.begin() + complete, bytes.begin() + start + length);
        bytes.insert(bytes.begin() + complete, end, end + sizeof end);
        length = complete - start + sizeof end;
        for (int i = 0; i < 4; ++i) bytes[at + 4 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
      }
    }
    at += kChunkHeader + length;
  }
  if (tracks < declared) {
    reason = at != bytes.size() ? "cut short in a chunk header"
                                : "cut short: " + std::to_string(declared) + " tracks declared, " +
                                      std::to_string(tracks) + " found";
    return false;
  }
  return true;
}

// The text of a meta event (FF type length text).
std::string MetaText(const smf_event_t* event) {
  const uint8_t* at = event->midi_buffer + 2;
  const uint8_t* end = event->midi_buffer + event->midi_buffer_length;
  while (at < end && (*at & 0x80)) ++at;  // the variable-length count
  if (at < end) ++at;
  return std::string(reinterpret_cast<const char*>(at), end - at);
}

int64_t Microseconds(double seconds) { return static_cast<int64_t>(std::llround(seconds * 1e6)); }

// Time of a pulse by the tempo map (libsmf gives times of events only).
int64_t TimeOfPulse(const smf_t* smf, int pulses) {
  smf_tempo_t* tempo = smf_get_tempo_by_pulses(smf, pulses);
  if (tempo == nullptr) return Microseconds(pulses * 0.5 / smf->ppqn);
  return Microseconds(tempo->time_seconds) +
         static_cast<int64_t>(pulses - tempo->time_pulses) * tempo->microseconds_per_quarter_note /
             smf->ppqn;
}

void CollectBarLines(smf_t* smf, int lengthPulses, MidiFileContent& content) {
  if (smf->ppqn <= 0) return;
  // Signature changes (pulse, bar length in pulses): 4/4 until the first; each starts a bar.
  std::vector<std::pair<int, int64_t>> signatures = {{0, int64_t{smf->ppqn} * 4}};
  for (int n = 0;; ++n) {
    smf_tempo_t* change = smf_get_tempo_by_number(smf, n);
    if (change == nullptr) break;
    if (change->numerator <= 0 || change->denominator <= 0) continue;
    int64_t barLength = int64_t{smf->ppqn} * 4 * change->numerator / change->denominator;
    // A bar shorter than a sixteenth is no bar a player counts (a damaged signature).
    if (barLength < smf->ppqn / 4 || barLength <= 0 || barLength == signatures.back().second) continue;
    if (signatures.back().first == change->time_pulses)
      signatures.back().second = barLength;
    else
      signatures.emplace_back(change->time_pulses, barLength);
  }
  for (size_t i = 0; i < signatures.size(); ++i) {
    int64_t end = i + 1 < signatures.size() ? signatures[i + 1].first : lengthPulses;
    for (int64_t at = signatures[i].first; at < end && content.barLines_us.size() < kMaxBars;
         at += signatures[i].second)
      content.barLines_us.push_back(TimeOfPulse(smf, static_cast<int>(at)));
  }
}

// libsmf reads pulses a quarter note only. A file timed in frames a second (SMPTE) is read with
// its division taken as pulses and its times computed here, by the frame rate alone: the ticks
// a second, 0 for a file timed in pulses. -1 for a division of 0.
double SmpteTicksPerSecond(std::vector<uint8_t>& loaded) {
  if (!(loaded[12] & 0x80)) return 0;
  int framesCode = -static_cast<int8_t>(loaded[12]);
  double fps = framesCode == 29 ? 30000.0 / 1001.0 : framesCode;
  int perFrame = loaded[13];
  if (fps <= 0 || perFrame == 0) return -1;
  loaded[12] = 0x01;  // any pulses a quarter: the times do not use them
  loaded[13] = 0x00;
  return fps * perFrame;
}

// The channel messages of every track in time order, and the names.
void CollectEvents(smf_t* smf, double smpteTicksPerSecond, MidiFileContent& content) {
  std::string firstTrackName;
  std::string sequenceName;
  while (smf_event_t* event = smf_get_next_event(smf)) {
    const uint8_t* m = event->midi_buffer;
    int length = event->midi_buffer_length;
    if (length <= 0) continue;
    if (smf_event_is_metadata(event)) {
      if (length >= 2 && m[1] == kTrackName) {
        std::string text = MetaText(event);
        if (event->track_number == 1 && sequenceName.empty()) sequenceName = text;
        if (firstTrackName.empty()) firstTrackName = text;
      }
      continue;
    }
    if (m[0] < 0x80 || m[0] >= 0xF0) continue;  // system exclusive and common: not played
    MidiFileEvent kept;
    kept.time_us = smpteTicksPerSecond > 0 ? Microseconds(event->time_pulses / smpteTicksPerSecond)
                                           : Microseconds(event->time_seconds);
    kept.status = m[0];
    kept.data1 = length > 1 ? m[1] : 0;
    kept.data2 = length > 2 ? m[2] : 0;
    content.events.push_back(kept);
  }
  // libsmf merges the tracks by pulses; the times decide.
  std::stable_sort(
      content.events.begin(), content.events.end(),
      [](const MidiFileEvent& a, const MidiFileEvent& b) { return a.time_us < b.time_us; });
  content.name = !sequenceName.empty() ? sequenceName : firstTrackName;
}

// The tempo map, the first change at time 0; false for a tempo of 0.
bool CollectTempi(smf_t* smf, MidiFileContent& content, std::string& reason) {
  for (int n = 0;; ++n) {
    smf_tempo_t* tempo = smf_get_tempo_by_number(smf, n);
    if (tempo == nullptr) break;
    if (tempo->microseconds_per_quarter_note <= 0) {
      reason = "damaged: a tempo of 0";
      return false;
    }
    MidiTempoChange change;
    change.time_us = Microseconds(tempo->time_seconds);
    change.usPerQuarter = tempo->microseconds_per_quarter_note;
    if (!content.tempi.empty() && content.tempi.back().usPerQuarter == change.usPerQuarter)
      continue;  // a time signature change, or a tempo restated
    if (!content.tempi.empty() && content.tempi.back().time_us == change.time_us)
      content.tempi.back() = change;
    else
      content.tempi.push_back(change);
  }
  if (content.tempi.empty() || content.tempi.front().time_us != 0)
    content.tempi.insert(content.tempi.begin(), MidiTempoChange());
  return true;
}

}  // namespace

bool ReadMidiFile(const std::vector<uint8_t>& bytes, MidiFileContent& content, std::string& reason) {
  content = MidiFileContent();
  if (bytes.size() < 14 || std::memcmp(bytes.data(), "MThd", 4) != 0) {
    reason = "not a Standard MIDI File";
    return false;
  }
  std::vector<uint8_t> loaded = bytes;
  if (!ChunksFit(loaded, reason)) return false;
  const double smpteTicksPerSecond = SmpteTicksPerSecond(loaded);
  if (smpteTicksPerSecond < 0) {
    reason = "damaged: a time division of 0";
    return false;
  }

  QuietLibsmfLog log;
  std::unique_ptr<smf_t, SmfDeleter> smf(
      smf_load_from_memory(loaded.data(), static_cast<int>(loaded.size())));
  if (!smf) {
    reason = "damaged" + (log.first.empty() ? std::string() : ": " + log.first);
    return false;
  }
  CollectEvents(smf.get(), smpteTicksPerSecond, content);
  content.length_us = Microseconds(smf_get_length_seconds(smf.get()));
  if (smpteTicksPerSecond > 0) {
    // Tempo events do not change the times of a file timed in frames.
    content.length_us = Microseconds(smf_get_length_pulses(smf.get()) / smpteTicksPerSecond);
    content.tempi = {MidiTempoChange()};
    return true;
  }
  if (!CollectTempi(smf.get(), content, reason)) return false;
  CollectBarLines(smf.get(), smf_get_length_pulses(smf.get()), content);
  return true;
}
