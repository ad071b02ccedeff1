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

namespace {

// One thing the file says, at its tick: a tempo, a bar line, a played message, in song order.
struct Placed {
  uint32_t tick;
  const song_file::ScoreEvent* event;
};

// Every event the file will hold at its tick, by the tempi as the file will have them; the end
// of the song's last tick in `endTick`.
std::vector<Placed> PlaceEvents(const song_file::Score& score, uint32_t& endTick) {
  TickMap ticks(score.headerTempo);
  std::vector<Placed> placed;
  placed.reserve(score.events.size());
  for (const song_file::ScoreEvent& event : score.events) {
    if (event.kind == song_file::ScoreEvent::kTempo)
      placed.push_back({ticks.ChangeTempo(event.time_us, song_file::TempoOf(score.headerTempo, event.value)), &event});
    else if (event.kind == song_file::ScoreEvent::kBar || Played(event))
      placed.push_back({ticks.TickOf(event.time_us), &event});
  }
  endTick = ticks.TickOf(score.end_us);
  return placed;
}

// The signature of each bar line (empty where none is written): its bar's length from it to the
// next line (or to the end), across any tempo change inside the bar. A change is written only
// where the length changes; the last bar, which the song's end may cut short, keeps the one
// before it.
std::vector<std::vector<uint8_t>> BarSignatures(const std::vector<Placed>& placed, uint32_t endTick) {
  std::vector<uint32_t> bars;
  for (const Placed& p : placed)
    if (p.event->kind == song_file::ScoreEvent::kBar) bars.push_back(p.tick);
  std::vector<std::vector<uint8_t>> signatures(bars.size());
  std::vector<uint8_t> current;
  for (size_t i = 0; i < bars.size(); ++i) {
    const bool last = i + 1 == bars.size();
    const uint32_t next = last ? endTick : bars[i + 1];
    if (next <= bars[i] || (last && !current.empty())) continue;
    std::vector<uint8_t> signature = SignatureOf(next - bars[i]);
    if (signature != current) signatures[i] = current = signature;
  }
  return signatures;
}

}  // namespace

std::vector<uint8_t> MidiFileOfSong(const song_file::Score& score, const std::string& titleUtf8) {
  Track track;
  if (!titleUtf8.empty()) track.Meta(0, kTrackName, std::vector<uint8_t>(titleUtf8.begin(), titleUtf8.end()));
  track.Tempo(0, score.headerTempo);
  uint32_t endTick = 0;
  const std::vector<Placed> placed = PlaceEvents(score, endTick);
  const std::vector<std::vector<uint8_t>> signatures = BarSignatures(placed, endTick);
  size_t bar = 0;
  for (const Placed& p : placed) {
    const song_file::ScoreEvent& event = *p.event;
    if (event.kind == song_file::ScoreEvent::kTempo) {
      track.Tempo(p.tick, song_file::TempoOf(score.headerTempo, event.value));
    } else if (event.kind == song_file::ScoreEvent::kBar) {
      if (!signatures[bar].empty()) track.Meta(p.tick, kTimeSignature, signatures[bar]);
      ++bar;
    } else {
      track.Message(p.tick, event.status, event.data1, event.data2);
    }
  }
  track.End(endTick);
  return midi_file::FormatZeroFile(song_file::kTicksPerBeat, track.bytes());
}
