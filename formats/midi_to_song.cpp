#include "formats/midi_to_song.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "formats/general_midi_names.h"

using midi_file::MidiFileContent;
using midi_file::MidiFileEvent;
using song_file::PlayerTime_ms;
using song_file::Score;
using song_file::ScoreEvent;

namespace {

constexpr int kDrumChannel = 9;  // MIDI channel 10
constexpr int kLowestKey = 21;
constexpr int kHighestKey = 108;
constexpr int kSoftPedal = 67;
constexpr int kDamperPedal = 64;
constexpr int kSplitKey = 60;  // one channel of notes is parted at middle C
// The player's 32-bit product of ticks x 625 passes its range at 3,435,973 ticks; the tempo is
// stated again well before, which starts the count anew.
constexpr int32_t kMaxTicksSinceTempo = 2'000'000;
constexpr int64_t kLongestSong_us = int64_t{32767} * 1'000'000;

bool IsNote(uint8_t status) { return (status & 0xE0) == 0x80; }
bool IsNoteOn(const MidiFileEvent& e) { return (e.status & 0xF0) == 0x90 && e.data2 > 0; }

bool Kept(const MidiFileEvent& e, const ImportChoices& choices) {
  if ((e.status & 0x0F) == kDrumChannel && !choices.drums) return false;
  if (IsNote(e.status)) return e.data1 >= kLowestKey && e.data1 <= kHighestKey;
  return (e.status & 0xF0) == 0xB0 && (e.data1 == kDamperPedal || e.data1 == kSoftPedal);
}

// A note-on, a controller or another message that a song leaves out, counted where it goes.
void CountLeftOut(const MidiFileEvent& e, const ImportChoices& choices, LeftOut& out) {
  switch (e.status & 0xF0) {
    case 0x90:
      if (e.data2 == 0) break;  // a note-off: counted with its note
      if ((e.status & 0x0F) == kDrumChannel && !choices.drums)
        ++out.drumNotes;
      else
        ++out.notesOutsideKeys;
      break;
    case 0xA0: case 0xD0: ++out.pressures; break;
    case 0xB0: ++out.controllers; break;
    case 0xC0: ++out.programChanges; break;
    case 0xE0: ++out.pitchBends; break;
    default: break;
  }
}

int BeatsPerMinute(int usPerQuarter) {
  return static_cast<int>(std::lround(60e6 / std::max(usPerQuarter, 1)));
}

// Puts events at ticks by the player's arithmetic: each at the tick whose time comes nearest its
// time in the file, counted from the last tempo event's time base as the player keeps it (whole
// milliseconds), so the rounding of one event, or one tempo event, is never carried further.
class TickPlacer {
 public:
  TickPlacer(int headerTempo, Score& score) : headerTempo_(headerTempo), tempo_(headerTempo), score_(score) {}

  uint32_t Place(double target_ms) {
    RestateTempoWhileFar(target_ms);
    int32_t lowest = static_cast<int32_t>(lastTick_ - tempoTick_);
    double guess = (target_ms - timeBase_ms_) * 4.0 * tempo_ / 625.0;
    int32_t start = std::max<int32_t>(lowest, static_cast<int32_t>(std::floor(guess)) - 1);
    int32_t best = start;
    double bestError = 1e300;
    for (int32_t k = start; k <= start + 3; ++k) {
      double error = std::fabs(song_file::ExactTime_us(timeBase_ms_, k, tempo_) / 1000.0 - target_ms);
      if (error < bestError) {
        bestError = error;
        best = k;
      }
    }
    lastTick_ = tempoTick_ + static_cast<uint32_t>(best);
    return lastTick_;
  }

  // A tempo event at the file time `target_ms` giving `beatsPerMinute` as nearly as a factor can.
  void ChangeTempo(double target_ms, int beatsPerMinute) {
    int64_t wanted = std::max(beatsPerMinute, 1);
    int64_t factor = (wanted * 1000 + headerTempo_ - 1) / headerTempo_;
    int lowest = (1000 + headerTempo_ - 1) / headerTempo_;
    factor = std::clamp<int64_t>(factor, lowest, song_file::kMaxTempoFactor);
    if (song_file::TempoOf(headerTempo_, static_cast<int>(factor)) == tempo_) return;
    PutTempo(Place(target_ms), static_cast<int>(factor));
  }

 private:
  void PutTempo(uint32_t tick, int factor) {
    timeBase_ms_ = PlayerTime_ms(timeBase_ms_, static_cast<int32_t>(tick - tempoTick_), tempo_);
    tempoTick_ = tick;
    factor_ = factor;
    tempo_ = song_file::TempoOf(headerTempo_, factor);
    ScoreEvent event;
    event.kind = ScoreEvent::kTempo;
    event.tick = tick;
    event.value = static_cast<uint16_t>(factor);
    score_.events.push_back(event);
  }

  void RestateTempoWhileFar(double target_ms) {
    while ((target_ms - timeBase_ms_) * 4.0 * tempo_ / 625.0 > kMaxTicksSinceTempo) {
      uint32_t tick = std::max(lastTick_, tempoTick_ + kMaxTicksSinceTempo / 2);
      int factor = factor_ != 0 ? factor_ : 1000;
      PutTempo(tick, factor);
      lastTick_ = tick;
    }
  }

  int headerTempo_;
  int tempo_;
  int factor_ = 0;  // 0 until a tempo event: the header tempo
  int32_t timeBase_ms_ = 0;
  uint32_t tempoTick_ = 0;
  uint32_t lastTick_ = 0;
  Score& score_;
};

// Song channel of each file channel's notes; for one channel of notes, parted by pitch.
struct ChannelPlan {
  bool piano = false;
  bool splitByPitch = false;
  int splitChannel = -1;
  std::map<int, int> songChannel;

  uint8_t StatusFor(const MidiFileEvent& e) const {
    int channel = e.status & 0x0F;
    int to = channel;
    if (piano) {
      if (splitByPitch && channel == splitChannel && IsNote(e.status))
        to = e.data1 < kSplitKey ? 0 : 1;
      else
        to = songChannel.count(channel) ? songChannel.at(channel) : 0;
    }
    return static_cast<uint8_t>((e.status & 0xF0) | to);
  }
};

ChannelPlan PlanChannels(const std::vector<MidiFileEvent>& events) {
  std::map<int, std::pair<int64_t, int64_t>> pitchSums;  // channel -> (sum of notes, count)
  for (const MidiFileEvent& e : events) {
    if (!IsNoteOn(e)) continue;
    auto& sum = pitchSums[e.status & 0x0F];
    sum.first += e.data1;
    sum.second += 1;
  }
  ChannelPlan plan;
  plan.piano = pitchSums.size() <= 2;
  if (!plan.piano) return plan;
  if (pitchSums.size() == 1) {
    plan.splitByPitch = true;
    plan.splitChannel = pitchSums.begin()->first;
    return plan;
  }
  auto first = pitchSums.begin();
  auto second = std::next(first);
  bool firstLower = first->second.first * second->second.second <=
                    second->second.first * first->second.second;
  plan.songChannel[first->first] = firstLower ? 0 : 1;
  plan.songChannel[second->first] = firstLower ? 1 : 0;
  return plan;
}

}  // namespace

LeftOut LeftOutOfMidiFile(const MidiFileContent& file, const ImportChoices& choices) {
  LeftOut out;
  for (const MidiFileEvent& e : file.events)
    if (!Kept(e, choices)) CountLeftOut(e, choices, out);
  return out;
}

std::string TitleOfMidiFile(const MidiFileContent& file, const std::string& fileStem) {
  return IsPlaceholderTitle(file.name) ? fileStem : file.name;
}

bool ScoreOfMidiFile(const MidiFileContent& file, const ImportChoices& choices, Score& score,
                     std::string& reason) {
  std::vector<MidiFileEvent> kept;
  kept.reserve(file.events.size());
  for (const MidiFileEvent& e : file.events)
    if (Kept(e, choices)) kept.push_back(e);
  if (std::none_of(kept.begin(), kept.end(), IsNoteOn)) {
    reason = "no notes in the 88 keys to play";
    return false;
  }
  // The song check counts a song's seconds in 16 bits: a longer song is never played.
  if (std::max(file.length_us, kept.back().time_us) > kLongestSong_us) {
    reason = "longer than the 9 hours 6 minutes a song can last";
    return false;
  }
  ChannelPlan plan = PlanChannels(kept);

  score = Score();
  score.events.reserve(kept.size() + file.tempi.size() + file.barLines_us.size() + 1);
  score.instrument = plan.piano ? kInstrumentPiano : kInstrumentEnsemble;
  score.headerTempo = std::clamp(BeatsPerMinute(file.tempi.front().usPerQuarter),
                                 song_file::kMinHeaderTempo, song_file::kMaxHeaderTempo);
  TickPlacer placer(score.headerTempo, score);
  placer.ChangeTempo(0, BeatsPerMinute(file.tempi.front().usPerQuarter));

  // Tempo changes, bar lines and messages in time order; at one time in that order.
  size_t nextTempo = 1;
  size_t nextBar = 0;
  uint16_t barNumber = 1;
  auto catchUp = [&](int64_t until_us) {
    for (;;) {
      int64_t tempoAt = nextTempo < file.tempi.size() ? file.tempi[nextTempo].time_us : INT64_MAX;
      int64_t barAt = nextBar < file.barLines_us.size() ? file.barLines_us[nextBar] : INT64_MAX;
      if (std::min(tempoAt, barAt) > until_us) return;
      if (tempoAt <= barAt) {
        placer.ChangeTempo(tempoAt / 1000.0, BeatsPerMinute(file.tempi[nextTempo].usPerQuarter));
        ++nextTempo;
      } else {
        ScoreEvent bar;
        bar.kind = ScoreEvent::kBar;
        bar.tick = placer.Place(barAt / 1000.0);
        bar.value = static_cast<uint16_t>(barNumber++ & 0x3FFF);
        score.events.push_back(bar);
        ++nextBar;
      }
    }
  };
  for (const MidiFileEvent& e : kept) {
    catchUp(e.time_us);
    ScoreEvent event;
    event.tick = placer.Place(e.time_us / 1000.0);
    event.status = plan.StatusFor(e);
    event.data1 = e.data1;
    event.data2 = e.data2;
    score.events.push_back(event);
  }
  int64_t end_us = std::max(file.length_us, kept.back().time_us);
  catchUp(end_us - 1);  // a bar that would start at the very end starts nothing
  score.endTick = placer.Place(end_us / 1000.0);
  return true;
}
