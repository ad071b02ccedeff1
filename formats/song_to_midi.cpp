#include "formats/song_to_midi.h"

#include <algorithm>
#include <cmath>

#include "formats/midi_file_writer.h"

namespace {

constexpr uint8_t kTrackName = 0x03;
constexpr uint8_t kTimeSignature = 0x58;
constexpr int kTicksPerSixteenth = song_file::kTicksPerBeat / 4;

// The song's events at their ticks in the file's one track.
class Track {
 public:
  void Meta(uint32_t tick, uint8_t type, const std::vector<uint8_t>& data) {
    writer_.At(tick);
    writer_.Meta(type, data);
  }
  void Tempo(uint32_t tick, int beatsPerMinute) {
    writer_.At(tick);
    writer_.Tempo(static_cast<uint32_t>(std::lround(60e6 / beatsPerMinute)));
  }
  void Message(uint32_t tick, uint8_t status, uint8_t data1, uint8_t data2) {
    writer_.At(tick);
    writer_.Message({status, data1, data2});
  }
  void End(uint32_t tick) {
    writer_.At(tick);
    writer_.EndOfTrack();
  }
  const std::vector<uint8_t>& bytes() const { return writer_.bytes(); }

 private:
  midi_file::TrackWriter writer_;
};

// The time signature of a bar of `ticks`, in the plainest note value that counts it whole.
std::vector<uint8_t> SignatureOf(uint32_t ticks) {
  int sixteenths = static_cast<int>(std::lround(static_cast<double>(ticks) / kTicksPerSixteenth));
  if (sixteenths <= 0) sixteenths = 16;
  if (sixteenths % 4 == 0) return {static_cast<uint8_t>(sixteenths / 4), 2, 24, 8};
  if (sixteenths % 2 == 0) return {static_cast<uint8_t>(sixteenths / 2), 3, 12, 8};
  return {static_cast<uint8_t>(sixteenths), 4, 6, 8};
}

// What playback sends of a song: notes and the two pedals.
bool Played(const song_file::ScoreEvent& event) {
  uint8_t kind = event.status & 0xF0;
  return kind == 0x80 || kind == 0x90 || (kind == 0xB0 && (event.data1 == 64 || event.data1 == 67));
}

// Ticks of the exported file by time: each event at the tick of its song time under the tempi
// written so far, so the player's truncations at tempo events never add up to a drift.
class TickMap {
 public:
  explicit TickMap(int beatsPerMinute) : usPerQuarter_(UsPerQuarter(beatsPerMinute)) {}
  static int UsPerQuarter(int beatsPerMinute) { return static_cast<int>(std::lround(60e6 / beatsPerMinute)); }

  uint32_t TickOf(int64_t time_us) {
    double ticks = (time_us - segmentStart_us_) * song_file::kTicksPerBeat / double(usPerQuarter_);
    int64_t tick = segmentTick_ + std::llround(ticks);
    last_ = static_cast<uint32_t>(std::max<int64_t>(tick, last_));
    return last_;
  }
  uint32_t ChangeTempo(int64_t time_us, int beatsPerMinute) {
    uint32_t tick = TickOf(time_us);
    segmentStart_us_ += (tick - segmentTick_) * double(usPerQuarter_) / song_file::kTicksPerBeat;
    segmentTick_ = tick;
    usPerQuarter_ = UsPerQuarter(beatsPerMinute);
    return tick;
  }

 private:
  int usPerQuarter_;
  uint32_t segmentTick_ = 0;
  double segmentStart_us_ = 0;
  uint32_t last_ = 0;
};

}  // namespace

std::vector<uint8_t> MidiFileOfSong(const song_file::Score& score, const std::string& titleUtf8) {
  Track track;
  if (!titleUtf8.empty()) track.Meta(0, kTrackName, std::vector<uint8_t>(titleUtf8.begin(), titleUtf8.end()));
  track.Tempo(0, score.headerTempo);
  TickMap ticks(score.headerTempo);

  std::vector<int64_t> bars_us;
  for (const song_file::ScoreEvent& event : score.events)
    if (event.kind == song_file::ScoreEvent::kBar) bars_us.push_back(event.time_us);
  size_t bar = 0;
  std::vector<uint8_t> signature;
  for (const song_file::ScoreEvent& event : score.events) {
    switch (event.kind) {
      case song_file::ScoreEvent::kTempo: {
        int tempo = song_file::TempoOf(score.headerTempo, event.value);
        track.Tempo(ticks.ChangeTempo(event.time_us, tempo), tempo);
        break;
      }
      case song_file::ScoreEvent::kBar: {
        ++bar;
        // The last bar may be cut short by the song's end: it keeps the signature before it.
        if (bar >= bars_us.size() && !signature.empty()) break;
        uint32_t at = ticks.TickOf(event.time_us);
        TickMap ahead = ticks;
        uint32_t next = ahead.TickOf(bar < bars_us.size() ? bars_us[bar] : score.end_us);
        if (next <= at) break;
        std::vector<uint8_t> now = SignatureOf(next - at);
        if (now != signature) {
          track.Meta(at, kTimeSignature, now);
          signature = now;
        }
        break;
      }
      case song_file::ScoreEvent::kMessage:
        if (Played(event))
          track.Message(ticks.TickOf(event.time_us), event.status, event.data1, event.data2);
        break;
    }
  }
  track.End(ticks.TickOf(score.end_us));
  return midi_file::FormatZeroFile(song_file::kTicksPerBeat, track.bytes());
}
