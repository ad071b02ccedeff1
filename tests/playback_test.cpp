// Playback in virtual time: what reaches the instrument and when, against the timing rules and
// the clock; the keys while playing (pause, tempo, transposition, muting, sound, seek, stop);
// the release of keys and pedals; the level meter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "machine/keyboard_bios.h"
#include "machine/services.h"
#include "sequencer/clock.h"
#include "sequencer/playback.h"
#include "sequencer/song_format.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/song_builder.h"

namespace {

class PlaybackTest : public PlaybackFixture {};

// The interrupts (counted from the first after play starts) in which a queue of events with these
// due times goes out: one event per interrupt, in order, once the clock has passed its due time.
std::vector<int> SendingInterrupts(const std::vector<int32_t>& dues, int increment) {
  std::vector<int> at;
  uint32_t fraction = 0;
  int32_t clock = 0;
  for (int i = 1; at.size() < dues.size(); ++i) {
    fraction += increment;
    clock += static_cast<int32_t>(fraction >> 12);
    fraction &= 4095;
    if (clock > dues[at.size()]) at.push_back(i);
  }
  return at;
}

TEST_F(PlaybackTest, EventsLeaveWhenTheClockPassesTheirTimingRuleTime) {
  SongBuilder song;
  song.Instrument(0x20).Tempo(117).Delta(75)
      .NoteOn(0, 60, 64).NoteOn(0, 64, 65).NoteOn(0, 67, 66)  // a chord
      .DeltaByte(200).NoteOff(0, 60, 30)
      .Delta(1).TempoFactor(500).Delta(100).NoteOn(0, 72, 90)
      .TempoFactor(2000).Delta(936).NoteOn(0, 74, 1).Delta(10).End();
  const int32_t chord = TimeOf(75);
  const int32_t noteOff = TimeOf(275);
  const int32_t slow = TimeOf(276) + TimeOf(100, 58);
  const int32_t fast = slow + TimeOf(936, 234);
  const std::vector<int32_t> dues = {chord, chord, chord, noteOff, slow, fast};
  const std::vector<Bytes> expected = {{0x95, 60, 64}, {0x95, 64, 65}, {0x95, 67, 66},
                                       {0x95, 60, 0},  {0x95, 72, 90}, {0x95, 74, 1}};
  for (int step : {0, -10}) {
    SCOPED_TRACE(step);
    machine.headless.midiOut.bytes.clear();
    Load(song);
    AppState.tempoOffset = static_cast<int16_t>(step);
    AppState.channel = 5;
    EXPECT_EQ(PlaySong(), 0x3700);
    std::vector<Message> sent = Sent();
    ASSERT_GE(sent.size(), expected.size());
    std::vector<int> at = SendingInterrupts(dues, TempoTable[step + 10]);
    for (size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(sent[k].bytes, expected[k]) << k;
      double interrupts = (static_cast<double>(sent[k].time_us) - static_cast<double>(sent[0].time_us)) / kPeriod_us;
      EXPECT_NEAR(interrupts, at[k] - at[0], 0.05) << k;
    }
    // The first interrupt comes within one period of the start.
    EXPECT_NEAR(static_cast<double>(sent[0].time_us), at[0] * kPeriod_us, kPeriod_us + 200);
  }
}

TEST_F(PlaybackTest, FirstPlayAfterALatchedTimerRequestStartsAtZero) {
  // A timer request latched while the line was masked is delivered once playback enables the
  // line; the events due at 0 must still be played.
  machine.headless.Run_us(10'000, 10);
  Load(SongBuilder().Instrument(0x20).NoteOn(0, 60, 64).NoteOn(0, 62, 64).Delta(200).End());
  EXPECT_EQ(PlaySong(), 0x3700);
  EXPECT_EQ(NotesSounded(), (std::vector<int>{60, 62}));
}

TEST_F(PlaybackTest, SongEndReleasesEverythingAndDisablesTheClockLine) {
  Load(SongBuilder().Instrument(0x20).Program(0, 3).Control(0, 7, 100).Control(0, 64, 127)
           .Control(0, 67, 30).Raw({0xA0, 60, 10, 0xD0, 10, 0xE0, 0, 64, 0xB0, 1, 20})
           .NoteOn(0, 60, 127).NoteOn(1, 64, 64).Delta(10).NoteOff(1, 64, 64).Delta(10)
           .NoteOn(0, 100, 30).Delta(400).End());
  AppState.channel = 2;
  EXPECT_EQ(PlaySong(), 0x3700);
  std::vector<Bytes> sent;
  for (const Message& m : Sent()) sent.push_back(m.bytes);
  // Only keys and the two pedals leave; the note off as velocity 0; at the end, in KeyIndex
  // order, everything still down is let go on the output channel.
  EXPECT_EQ(sent, (std::vector<Bytes>{{0xB2, 64, 127}, {0xB2, 67, 30}, {0x92, 60, 127}, {0x92, 64, 64},
                                      {0x92, 64, 0}, {0x92, 100, 30},
                                      {0x92, 60, 0}, {0x92, 100, 0}, {0xB2, 67, 0}, {0xB2, 64, 0}}));
  for (int16_t k : KeyState) EXPECT_EQ(k, 0);
  for (int16_t b : BandLevel) EXPECT_EQ(b >> 8, 0);  // the meter has fallen
  EXPECT_TRUE(LineZeroMasked());
  EXPECT_EQ(clockStopped, 1);
}

TEST_F(PlaybackTest, TranspositionAndVolumeApplyAndShowTheSoundingKey) {
  Load(SongBuilder().Instrument(0x20).NoteOn(0, 107, 64).NoteOn(0, 60, 64).NoteOn(0, 61, 2)
           .Delta(100).End());
  AppState.keyOffset = 2;
  AppState.volumeOffset = -3;
  EXPECT_EQ(PlaySong(), 0x3700);
  std::vector<Bytes> sent;
  for (const Message& m : Sent()) sent.push_back(m.bytes);
  EXPECT_EQ(sent, (std::vector<Bytes>{{0x90, 62, 52}, {0x90, 63, 5}, {0x90, 62, 0}, {0x90, 63, 0}}));
}

TEST_F(PlaybackTest, StopKeysAndTheirResults) {
  SongBuilder song;
  song.Instrument(0x20).NoteOn(0, 60, 64).Delta(TicksFor(3000)).NoteOn(0, 62, 64).Delta(TicksFor(2000)).End();
  struct Case {
    uint8_t scan, chr;
    double at_ms;
    int result;
    Bytes lastRelease;
  } cases[] = {
      {kScanEsc, 0x1B, 500, 0x1B, {0x90, 60, 0}},
      {kScanRollUp, 0, 500, 0x3600, {0x90, 60, 0}},
      {kScanRollDown, 0, 500, 0x3700, {0x90, 60, 0}},
      {kScanSpace, ' ', 4000, 0x3700, {0x90, 62, 0}},  // the end marker was next: the song is over
      {kScanEsc, 0x1B, 4000, 0x3700, {0x90, 62, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    Settle();
    Load(song);
    Press(c.at_ms, c.scan, c.chr);
    EXPECT_EQ(PlaySong(), c.result);
    EXPECT_EQ(Sent().back().bytes, c.lastRelease);
    EXPECT_NEAR(Sent().back().time_us / 1000.0, c.at_ms, 1);
    EXPECT_TRUE(LineZeroMasked());
    for (int16_t k : KeyState) EXPECT_EQ(k, 0);
  }
}

TEST_F(PlaybackTest, EndMarkersLeftInTheQueueDoNotEndTheNextSong) {
  // A song that ended leaves end markers in the queue's entries; a pause before anything new is
  // queued must pause, not end the next song.
  for (QueuedEvent& entry : EventQueue) entry.status = 0xF2;
  Load(SongBuilder().Instrument(0x20).Delta(TicksFor(100)).NoteOn(0, 60, 64).Delta(TicksFor(500)).End());
  Press(0, kScanSpace, ' ');
  Press(300, kScanSpace, ' ');
  EXPECT_EQ(PlaySong(), 0x3700);
  ASSERT_EQ(NotesSounded(), (std::vector<int>{60}));
  EXPECT_GT(Sent().front().time_us / 1000.0, 300);  // after the pause
}

TEST_F(PlaybackTest, PauseAndContinueWithATempoStepWhilePaused) {
  const int32_t lead = TicksFor(100);
  const int32_t beat = TicksFor(1000);
  SongBuilder song;
  song.Instrument(0x20).Delta(lead);
  for (int i = 0; i < 4; ++i) song.NoteOn(0, 60 + i, 64).Delta(beat);
  song.End();
  Load(song);
  Press(600, kScanSpace, ' ');
  Press(1000, kScanF5);  // f5: one step slower, while paused
  Press(2000, kScanSpace, ' ');
  EXPECT_EQ(PlaySong(), 0x3700);
  EXPECT_EQ(AppState.tempoOffset, -1);
  std::vector<Message> sent = Sent();
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(sent[0].bytes, (Bytes{0x90, 60, 64}));
  EXPECT_EQ(sent[1].bytes, (Bytes{0x90, 60, 0}));  // let go at the pause
  EXPECT_NEAR(sent[1].time_us / 1000.0, 600, 1);
  // Nothing while paused; on continuing, the song goes on from the same song time, one step
  // slower.
  const double songAtPause = 600 / (kPeriod_us / 1000) * 8770 / 4096;
  EXPECT_EQ(sent[2].bytes, (Bytes{0x90, 61, 64}));
  EXPECT_NEAR(sent[2].time_us / 1000.0, 2000 + RealMs(TimeOf(lead + beat) - songAtPause, 8182), 6);
  EXPECT_EQ(sent[4].bytes, (Bytes{0x90, 63, 64}));
  EXPECT_NEAR((sent[4].time_us - sent[3].time_us) / 1000.0,
              RealMs(TimeOf(lead + 3 * beat) - TimeOf(lead + 2 * beat), 8182), 3);
}

TEST_F(PlaybackTest, TranspositionDuringAChordReleasesItFirst) {
  Load(SongBuilder().Instrument(0x20).Delta(TicksFor(100)).NoteOn(0, 60, 64).NoteOn(0, 64, 64)
           .NoteOn(0, 67, 64).Delta(TicksFor(2000)).NoteOff(0, 60, 0).NoteOff(0, 64, 0)
           .NoteOff(0, 67, 0).Delta(TicksFor(100)).NoteOn(0, 72, 64).Delta(TicksFor(100)).End());
  AppState.channel = 1;
  Press(1000, kScanF7);  // f7
  EXPECT_EQ(PlaySong(), 0x3700);
  EXPECT_EQ(AppState.keyOffset, -1);
  std::vector<Bytes> sent;
  for (const Message& m : Sent()) sent.push_back(m.bytes);
  EXPECT_EQ(sent, (std::vector<Bytes>{
                      {0x91, 60, 64}, {0x91, 64, 64}, {0x91, 67, 64},  // the chord
                      {0x91, 60, 0}, {0x91, 64, 0}, {0x91, 67, 0},     // released by f7
                      {0x91, 59, 0}, {0x91, 63, 0}, {0x91, 66, 0},     // the song's, transposed
                      {0x91, 71, 64}, {0x91, 71, 0}}));
}

// Notes at each whole second s (note 30 + s) and the damper pedal down from the start.
SongBuilder SecondsSong(int seconds) {
  SongBuilder song;
  song.Instrument(0x20).Control(0, 64, 127);
  for (int s = 0; s < seconds; ++s) {
    song.NoteOn(0, 30 + s, 64).NoteOff(0, 30 + s, 0).Delta(TicksFor(1000 * (s + 1)) - TicksFor(1000 * s));
  }
  return song.End();
}

TEST_F(PlaybackTest, SeekByHeldArrowsWithAndWithoutShift) {
  struct Case {
    std::string name;
    uint8_t arrow;
    bool shift;
    double songMs;  // when the arrow goes down, in song time
    int repeats;    // typematic repeats while it is held; -1: tapped, let go before it is seen held
    int resumeAt;   // the second playback goes on from
  } cases[] = {
      {"right", kScanRight, false, 1500, 3, 1 + 1 + 3},
      {"right with SHIFT", kScanRight, true, 1500, 2, 1 + 10 + 20},
      {"right with SHIFT stops at the song length", kScanRight, true, 1500, 4, 40},
      {"left", kScanLeft, false, 5500, 1, 5 - 2},
      {"left with SHIFT stops at 0:00", kScanLeft, true, 15500, 2, 0},
      {"a single step", kScanRight, false, 2500, 0, 3},
      {"a tap right still steps", kScanRight, false, 2500, -1, 3},
      {"a tap left still steps", kScanLeft, false, 5500, -1, 4},
  };
  SongBuilder song = SecondsSong(40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settle();
    Load(song);
    ASSERT_EQ(AppState.songLength, 40);
    double down_ms = RealMs(c.songMs);
    if (c.shift) Down(down_ms - 100, kScanShift);
    double up_ms = c.repeats <= 0 ? down_ms + 20 : down_ms + 500 + 50 * (c.repeats - 1) + 25;
    if (c.repeats < 0) {
      Press(down_ms, c.arrow);
    } else {
      Down(down_ms, c.arrow);
      Up(up_ms, c.arrow);
    }
    if (c.shift) Up(up_ms + 100, kScanShift);
    Press(up_ms + 300, kScanEsc, 0x1B);
    int result = PlaySong();

    std::vector<Message> sent = Sent();
    size_t seekRelease = 0;  // the pedal let go when the arrow stopped the song
    for (size_t k = 0; k < sent.size(); ++k) {
      if (sent[k].bytes == Bytes{0xB0, 64, 0}) {
        seekRelease = k;
        break;
      }
    }
    ASSERT_GT(seekRelease, 0u);
    EXPECT_NEAR(sent[seekRelease].time_us / 1000.0, down_ms, 1);
    EXPECT_EQ(sent[seekRelease - 2].bytes[1], 30 + static_cast<int>(c.songMs) / 1000);  // last note before
    if (c.resumeAt >= 40) {
      EXPECT_EQ(result, 0x3700);  // at the end marker
      EXPECT_EQ(sent.size(), seekRelease + 1);
    } else {
      EXPECT_EQ(result, 0x1B);
      ASSERT_GT(sent.size(), seekRelease + 1);
      // Playback goes on with the first events due at the new time; the pedal event of 0:00 is
      // passed over, unless the new time is 0:00 itself.
      size_t next = seekRelease + 1;
      if (c.resumeAt == 0) {
        EXPECT_EQ(sent[next++].bytes, (Bytes{0xB0, 64, 127}));
      }
      EXPECT_EQ(sent[next].bytes, (Bytes{0x90, static_cast<uint8_t>(30 + c.resumeAt), 64}));
      EXPECT_NEAR(sent[next].time_us / 1000.0, c.repeats < 0 ? down_ms : up_ms, 5);
      for (size_t k = next; k < sent.size(); ++k) EXPECT_NE(sent[k].bytes, (Bytes{0xB0, 64, 127}));
    }
  }
}

TEST_F(PlaybackTest, EndMarkerWithAPrefixEndsPlayback) {
  // FE 72 is the end marker; the reader stays on it, so every fill step reads it again.
  SongBuilder song;
  song.Instrument(0x20);
  for (int s = 0; s < 3; ++s) song.NoteOn(0, 30 + s, 64).Delta(TicksFor(1000 * (s + 1)) - TicksFor(1000 * s));
  Load(song.Raw({0xFE, 0x72}));
  ASSERT_EQ(AppState.songLength, 3);
  EXPECT_EQ(PlaySong(), 0x3700);
  EXPECT_EQ(NotesSounded(), (std::vector<int>{30, 31, 32}));
}

// Muting by the digit keys: an Organ song can mute any channel with notes; a Piano song only
// when its notes are on channels 1 and 2 exactly.
TEST_F(PlaybackTest, MutingByDigitKeys) {
  struct Case {
    std::string name;
    uint8_t instrument;
    int channels;
    std::vector<std::pair<double, char>> keys;  // song ms, digit
    std::vector<uint16_t> sentChannels;         // per second 0..4
  } cases[] = {
      {"Organ: 3 mutes channel 3", 0x20, 3, {{1500, '3'}}, {7, 7, 3, 3, 3}},
      {"Organ: 3 and 3 again", 0x20, 3, {{1500, '3'}, {3500, '3'}}, {7, 7, 3, 3, 7}},
      {"Organ: 5 has no notes", 0x20, 3, {{1500, '5'}}, {7, 7, 7, 7, 7}},
      {"Piano, channels 1 and 2: 3 does nothing", 0x40, 2, {{1500, '3'}}, {3, 3, 3, 3, 3}},
      {"Piano, channels 1 and 2: 2 mutes, 2 again unmutes", 0x40, 2, {{1500, '2'}, {3500, '2'}}, {3, 3, 1, 1, 3}},
      {"Piano, channels 1 to 3: 2 does nothing", 0x40, 3, {{1500, '2'}}, {7, 7, 7, 7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settle();
    SongBuilder song;
    song.Instrument(c.instrument);
    for (int s = 0; s < 5; ++s) {
      for (int ch = 0; ch < c.channels; ++ch) song.NoteOn(ch, 40 + 10 * ch + s, 64);
      song.Delta(TicksFor(1000 * (s + 1)) - TicksFor(1000 * s));
    }
    Load(song.End());
    for (const auto& [ms, digit] : c.keys) Press(RealMs(ms), static_cast<uint8_t>(digit - '0'), static_cast<uint8_t>(digit));
    EXPECT_EQ(PlaySong(), 0x3700);
    std::vector<uint16_t> perSecond(5, 0);
    for (int note : NotesSounded()) perSecond[(note - 40) % 10] |= static_cast<uint16_t>(1 << ((note - 40) / 10));
    EXPECT_EQ(perSecond, c.sentChannels);
  }
}

TEST_F(PlaybackTest, ProgramChangesAtTheStartAndOnReturn) {
  struct Case {
    int extensionSound, soundNumber;
    bool ret;
    std::vector<Bytes> programs;
  } cases[] = {
      {200, 5, false, {{0xC3, 4}}},  // out of range: taken as 0, the selected sound goes out
      {200, 0, false, {}},
      {7, 5, false, {{0xC3, 6}}},
      {0, 0, true, {}},
      {0, 5, true, {{0xC3, 4}, {0xC3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extensionSound * 1000 + c.soundNumber * 10 + c.ret);
    Settle();
    Load(SongBuilder().Instrument(0x20).NoteOn(0, 60, 64).Delta(TicksFor(1000)).NoteOn(0, 62, 64).Delta(10).End());
    AppState.channel = 3;
    AppState.extensionSound = static_cast<int16_t>(c.extensionSound);
    AppState.soundNumber = static_cast<int16_t>(c.soundNumber);
    if (c.ret) Press(500, kScanReturn, 0x0D);
    EXPECT_EQ(PlaySong(), 0x3700);
    std::vector<Bytes> programs;
    for (const Message& m : Sent()) {
      if ((m.bytes[0] & 0xF0) == 0xC0) programs.push_back(m.bytes);
    }
    EXPECT_EQ(programs, c.programs);
    EXPECT_EQ(NotesSounded(), (std::vector<int>{60, 62}));
    if (c.extensionSound > 128) {
      EXPECT_EQ(AppState.extensionSound, 0);
    }
  }
}

TEST_F(PlaybackTest, MalformedStreamEndsWithKeysReleasedAndTheLineOff) {
  // A note at 0, then 31 at one second: the reader meets the bad byte once the first of those
  // has gone out and made room in the queue. Not through CheckSong, which would refuse the song.
  SongBuilder song;
  song.Instrument(0x20).NoteOn(0, 60, 64).Delta(TicksFor(1000));
  for (int i = 0; i < 31; ++i) song.NoteOn(0, 30 + i, 64);
  buffer.Load(song.Raw({0x3C}).End().Build());
  SongReader.headerTempo = 117;
  playMask = 1;
  start_us = machine.headless.machine().Now_us();
  EXPECT_EQ(PlaySong(), -1);
  std::vector<Bytes> sent;
  for (const Message& m : Sent()) sent.push_back(m.bytes);
  EXPECT_EQ(sent, (std::vector<Bytes>{{0x90, 60, 64}, {0x90, 30, 64}, {0x90, 30, 0}, {0x90, 60, 0}}));
  EXPECT_NEAR(Sent().back().time_us / 1000.0, RealMs(1000), 3);
  EXPECT_TRUE(LineZeroMasked());
  EXPECT_EQ(queueHeld, 0);
}

TEST(LevelMeter, BandsRiseFallAndAreDrawnIntoThePlane) {
  HeadlessMachine headless;
  for (int16_t& k : KeyState) k = 0;
  for (int16_t& k : KeyLevel) k = 0;
  KeyLevel[0] = 4500;   // band 0, key up: falls by 400
  KeyLevel[50] = 1800;  // band 4, key down: falls by 40
  KeyState[50] = 64;
  KeyLevel[87] = 300;   // band 7
  KeyLevel[30] = 255;   // not above 255: no bar
  EXPECT_EQ(UpdateLevelMeter(), 17 | 7 | 1);
  EXPECT_EQ((std::vector<int16_t>(BandLevel, BandLevel + 8)), (std::vector<int16_t>{4500, 0, 0, 0, 1800, 0, 0, 300}));
  EXPECT_EQ(KeyLevel[0], 4100);
  EXPECT_EQ(KeyLevel[50], 1760);
  EXPECT_EQ(KeyLevel[87], -100);
  EXPECT_EQ(KeyLevel[30], 255);

  const uint8_t* plane = GraphicsPlane(0xB800);
  auto lit = [&](int bar, int step) {
    int offset = 2779 + 2 * bar + (17 - step) * 240;
    bool on = plane[offset] == 0xFF && plane[offset + 1] == 0xF8;
    bool both = plane[offset] == plane[offset + 80] && plane[offset + 1] == plane[offset + 81];
    bool off = plane[offset] == 0 && plane[offset + 1] == 0;
    EXPECT_TRUE(both && (on || off)) << bar << " " << step;
    return on;
  };
  for (int step = 1; step <= 17; ++step) {
    EXPECT_TRUE(lit(0, step));
    EXPECT_EQ(lit(4, step), step <= 7);
    EXPECT_EQ(lit(7, step), step == 1);
    EXPECT_FALSE(lit(3, step));
  }

  // The damper pedal down holds every key's level.
  KeyState[89] = 127;
  UpdateLevelMeter();
  EXPECT_EQ(KeyLevel[0], 4060);
  KeyState[89] = 0;
  KeyState[50] = 0;
  int calls = 1;
  while (UpdateLevelMeter() != 0) ++calls;
  EXPECT_EQ(calls, 11);  // 4060 shows in ten calls, falling by 400 each; the eleventh is dark
  for (int step = 1; step <= 17; ++step) EXPECT_FALSE(lit(0, step));
}

}  // namespace
