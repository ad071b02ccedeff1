// The clock interrupt in virtual time: song time per interrupt by tempo step, the seconds flag,
// the holds, and what leaves the EventQueue (when, in which order, with which changes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "midi/midi_port.h"
#include "sequencer/clock.h"
#include "tests/support/sequencer_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test sets the clock's globals, steps the timer interrupt through the machine's RunTicks,
// and then reads the globals and the captured MIDI bytes. The interrupt is enabled for the length
// of one test only.
class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion: if the MIDI port did not open, the test body does not run, so a missing
    // byte in the output cannot be mistaken for a clock fault.
    ASSERT_EQ(machine.midiOpen, 0);
    EnableIrq(0);
  }
  void TearDown() override { DisableIrq(0); }
  // Plays the part of the song reader: writes at fillIndex, then steps it round the ring of 32.
  // There is no check for a full queue, so a test must not queue more than the interrupt has room
  // for.
  static void Queue(int32_t due, uint8_t status, uint8_t d1, uint8_t d2) {
    EventQueue[fillIndex] = {due, status, d1, d2, 0};
    fillIndex = static_cast<uint16_t>((fillIndex + 1) % 32);
  }
  SequencerMachine machine;
};

TEST_F(ClockTest, SongTimePerInterruptByTempoStep) {
  struct Case {
    uint16_t increment;
    // The increment counts 1/4096 ms, so one interrupt adds the whole part or one more: 8770 /
    // 4096 = 2.14 gives steps of 2 or 3 ms, and an increment of 0 leaves the clock standing.
    int smallest, largest;
  } cases[] = {{TempoTable[10], 2, 3}, {TempoTable[0], 1, 2}, {TempoTable[18], 3, 4}, {0, 0, 0}};
  EXPECT_EQ(TempoTable[10], 8770);
  EXPECT_EQ(TempoTable[0], 4385);
  EXPECT_EQ(TempoTable[18], 15269);
  for (const Case& c : cases) {
    SongClock = 0;
    // The exact totals below hold only from a zero fraction.
    clockFraction = 0;
    clockIncrement = c.increment;
    int32_t before = 0;
    const int n = 2000;
    for (int32_t clock : machine.RunTicks(n)) {
      EXPECT_GE(clock - before, c.smallest) << c.increment;
      EXPECT_LE(clock - before, c.largest) << c.increment;
      before = clock;
    }
    // For 8770: 2000 * 8770 = 17,540,000, which is 4282 ms with 928 left in the fraction.
    EXPECT_EQ(SongClock, n * c.increment / 4096) << c.increment;  // nothing lost in the fraction
    EXPECT_EQ(clockFraction, n * c.increment % 4096) << c.increment;
  }
}

TEST(TempoPercent, StepsAsPercentagesOfTheSongsTempo) {
  struct Case {
    int step, percent;
  } cases[] = {{-10, 50}, {-5, 71}, {-1, 93}, {0, 100}, {1, 107}, {5, 141}, {8, 174}};
  for (const Case& c : cases) EXPECT_EQ(TempoPercentOf(c.step), c.percent) << c.step;
  for (int step = -10; step < 8; ++step) EXPECT_LT(TempoPercentOf(step), TempoPercentOf(step + 1)) << step;
}

TEST_F(ClockTest, InterruptsComeAtTheTimerPeriodAndAreCountedAlsoWhenStopped) {
  clockStopped = 1;
  tickCount = 0;
  uint64_t start_us = machine.headless.machine().Now_us();
  machine.RunTicks(1000);
  uint64_t elapsed_us = machine.headless.machine().Now_us() - start_us;
  EXPECT_EQ(tickCount, 1000);
  EXPECT_EQ(SongClock, 0);
  // In milliseconds: 1000 periods of 5205 timer counts each. The tolerance is a little under one
  // period.
  EXPECT_NEAR(static_cast<double>(elapsed_us) / 1000.0, 2117.9, 2.0);  // 5205 / 2.4576 MHz
}

TEST_F(ClockTest, SecondsFlagOncePerWholeSecond) {
  int changes = 0;
  int16_t lastSeen = 0;
  for (int i = 0; i < 5 * 480; ++i) {  // a little over 5 s of song time
    int32_t clock = machine.RunTicks(1)[0];
    // The test takes the display's part and clears the flag. Stepping one interrupt at a time
    // shows each rise separately, so a second that was skipped or flagged twice would fail here.
    if (timeDisplayDirty) {
      ++changes;
      timeDisplayDirty = 0;
      EXPECT_EQ(elapsedSeconds, lastSeen + 1);
      lastSeen = elapsedSeconds;
    }
    // Checked on each interrupt, so the seconds must also stay put between two flags.
    EXPECT_EQ(elapsedSeconds, clock / 1000);
  }
  EXPECT_EQ(changes, SongClock / 1000);
  EXPECT_EQ(changes, 5);
}

// One due entry each: transposition, volume, muting, the output channel, what is never sent,
// and the status byte left for the show step.
TEST_F(ClockTest, DueEntryIsChangedMutedOrDropped) {
  struct Case {
    std::string name;
    Bytes entry;  // status, d1, d2
    int keyOffset, volumeOffset, channel;
    // Bit n lets song channel n through, whatever the output channel: 0x0004 passes status 0x92.
    uint16_t mask;
    Bytes sent;
    // A muted entry ends as 0. A sent one loses its channel (0x92 becomes 0x90), while one dropped
    // for another reason keeps its status, as 0x91 does for the note below the keyboard. One
    // volume step is worth 4 in velocity: 50 + 2 * 4 = 58, and 10 - 40 is raised to 5.
    uint8_t statusAfter;
  } cases[] = {
      {"plain note on", {0x90, 60, 64}, 0, 0, 0, 0x0001, {0x90, 60, 64}, 0x90},
      {"song channel 3 on output channel 6", {0x92, 60, 64}, 0, 0, 5, 0x0004, {0x95, 60, 64}, 0x90},
      {"volume +10 limits at 127", {0x90, 60, 100}, 0, 10, 0, 0x0001, {0x90, 60, 127}, 0x90},
      {"volume -10 limits at 5", {0x90, 60, 10}, 0, -10, 0, 0x0001, {0x90, 60, 5}, 0x90},
      {"volume +2", {0x90, 60, 50}, 0, 2, 0, 0x0001, {0x90, 60, 58}, 0x90},
      {"velocity 0 stays 0", {0x90, 60, 0}, 0, 10, 0, 0x0001, {0x90, 60, 0}, 0x90},
      {"note 107 + 2 is off the keyboard", {0x90, 107, 64}, 2, 0, 0, 0x0001, {}, 0x90},
      {"note 107 unchanged", {0x90, 107, 64}, 0, 0, 0, 0x0001, {0x90, 107, 64}, 0x90},
      {"note 22 - 2 is off the keyboard", {0x91, 22, 64}, -2, 0, 0, 0x0002, {}, 0x91},
      {"transposed down", {0x90, 60, 64}, -12, 0, 3, 0x0001, {0x93, 48, 64}, 0x90},
      {"muted channel", {0x91, 60, 64}, 0, 0, 0, 0x0001, {}, 0x00},
      {"muted pedal", {0xB1, 64, 127}, 0, 0, 0, 0x0001, {}, 0x00},
      {"damper pedal, not transposed", {0xB1, 64, 127}, 5, 10, 2, 0x0002, {0xB2, 64, 127}, 0xB0},
      {"soft pedal", {0xB0, 67, 20}, 0, 0, 0, 0x0001, {0xB0, 67, 20}, 0xB0},
      {"controller 7 never sent", {0xB0, 7, 100}, 0, 0, 0, 0x0001, {}, 0xB0},
      {"key pressure never sent", {0xA0, 60, 10}, 0, 0, 0, 0x0001, {}, 0xA0},
      {"pitch bend never sent", {0xE0, 0, 64}, 0, 0, 0, 0x0001, {}, 0xE0},
      {"end marker", {0xF2, 1, 2}, 0, 0, 0, 0x0000, {}, 0xF2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.headless.midiOut.bytes.clear();
    // Both indexes go back to 0, so each case uses entry 0, which the checks below read.
    sendIndex = 0;
    fillIndex = 0;
    SongClock = 0;
    AppState.keyOffset = static_cast<int16_t>(c.keyOffset);
    AppState.volumeOffset = static_cast<int16_t>(c.volumeOffset);
    AppState.channel = static_cast<int16_t>(c.channel);
    playMask = c.mask;
    Queue(0, c.entry[0], c.entry[1], c.entry[2]);
    machine.RunTicks(3);
    // The entry is used up even when nothing was sent; otherwise a muted or dropped event would
    // block the queue.
    EXPECT_EQ(sendIndex, 1);
    EXPECT_EQ(machine.headless.midiOut.Values(), c.sent);
    EXPECT_EQ(EventQueue[0].status, c.statusAfter);
    // Changes apply to the outgoing bytes only: transposed by -12, note 60 leaves as 48 but stays
    // 60 here.
    EXPECT_EQ(EventQueue[0].data1, c.entry[1]);  // the entry's data stay as queued
    EXPECT_EQ(EventQueue[0].data2, c.entry[2]);
  }
}

TEST_F(ClockTest, DueMeansStrictlyPastAndOneEventPerInterrupt) {
  playMask = 0xFFFF;
  clockIncrement = 4096;  // exactly 1 ms per interrupt, so the clock lands on the due time
  // Three entries share a due time, and their velocities 1 to 3 show that they leave in the order
  // queued.
  Queue(10, 0x90, 60, 1);
  Queue(10, 0x90, 62, 2);
  Queue(10, 0x90, 64, 3);
  Queue(30, 0x90, 65, 4);
  std::vector<int32_t> clockAtSend;  // the SongClock in the interrupt that sent each entry
  for (int i = 0; i < 40; ++i) {
    uint16_t before = sendIndex;
    int32_t clock = machine.RunTicks(1)[0];
    // A moved sendIndex marks the interrupt that took an entry.
    if (sendIndex != before) clockAtSend.push_back(clock);
  }
  // Due at 10 means sent at 11, once the clock is past it; the other two follow one interrupt
  // apart, at 12 and 13.
  EXPECT_EQ(clockAtSend, (std::vector<int32_t>{11, 12, 13, 31}));
  std::vector<SequencerMachine::Message> sent = machine.Messages();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].bytes, (Bytes{0x90, 60, 1}));
  EXPECT_EQ(sent[1].bytes, (Bytes{0x90, 62, 2}));
  EXPECT_EQ(sent[2].bytes, (Bytes{0x90, 64, 3}));
  EXPECT_EQ(sent[3].bytes, (Bytes{0x90, 65, 4}));
  // Machine time still runs at the timer period of about 2118 us, though song time here moves only
  // 1 ms per interrupt. From clock 11 to 31 is therefore 20 periods.
  uint64_t period_us = sent[1].time_us - sent[0].time_us;
  EXPECT_NEAR(static_cast<double>(period_us), 2118.0, 3.0);
  EXPECT_NEAR(static_cast<double>(sent[2].time_us - sent[1].time_us), 2118.0, 3.0);
  // The fourth waits for clock 31.
  EXPECT_NEAR(static_cast<double>(sent[3].time_us - sent[0].time_us), 20.0 * 2118.0, 25.0);
}

TEST_F(ClockTest, HeldQueueStoppedClockAndPause) {
  playMask = 0xFFFF;
  // Due from the first interrupt on, so in each phase below only the hold under test can keep it
  // back.
  Queue(0, 0x90, 60, 64);

  queueHeld = 1;  // the clock runs, nothing is sent
  machine.RunTicks(50);
  EXPECT_GT(SongClock, 100);
  EXPECT_TRUE(machine.headless.midiOut.bytes.empty());
  EXPECT_EQ(sendIndex, 0);

  queueHeld = 0;
  clockStopped = 1;  // neither, yet the interrupts are counted
  // The clock has run during the first hold, so the later phases compare with this value, not with
  // 0.
  int32_t stoppedAt = SongClock;
  tickCount = 0;
  machine.RunTicks(50);
  EXPECT_EQ(SongClock, stoppedAt);
  EXPECT_EQ(tickCount, 50);
  EXPECT_TRUE(machine.headless.midiOut.bytes.empty());

  clockStopped = 0;
  // Unlike clockStopped, a zero increment still lets the interrupt serve the queue. The clock
  // already stands past 0, so the entry goes out without any further song time.
  clockIncrement = 0;  // paused: the clock stands, but what is due still goes out
  machine.RunTicks(5);
  EXPECT_EQ(SongClock, stoppedAt);
  EXPECT_EQ(machine.headless.midiOut.Values(), (Bytes{0x90, 60, 64}));
}

// The limit that holds the clock for the player: the clock stands at it, what is due before it
// goes out, what is due at it waits until the limit is lifted.
TEST_F(ClockTest, TheClockStandsAtItsLimit) {
  playMask = 0xFFFF;
  Queue(95, 0x90, 60, 64);
  Queue(100, 0x90, 62, 64);
  clockLimit = 100;
  machine.RunTicks(200);
  EXPECT_EQ(SongClock, 100);
  EXPECT_EQ(machine.headless.midiOut.Values(), (Bytes{0x90, 60, 64}));
  clockLimit = kNoClockLimit;
  machine.RunTicks(2);
  EXPECT_GT(SongClock, 100);
  EXPECT_EQ(machine.headless.midiOut.Values(), (Bytes{0x90, 60, 64, 0x90, 62, 64}));
}


}  // namespace
