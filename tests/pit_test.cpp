// Counter 0 paces IRQ 0 at absolute deadlines from its count and the input clock that port 0x42
// reports; counter 2 takes the USART's divisor.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <vector>

#include "machine/services.h"
#include "tests/support/headless_machine.h"

namespace {

std::vector<uint64_t> tickTimes_us;  // machine time of each IRQ 0 delivery

void Tick() {
  tickTimes_us.push_back(Machine::Current().Now_us());
  OutPort(0x00, 0x20);
}

// The program's own way of starting the timer.
void ProgramCounter0(uint16_t count) {
  OutPort(0x77, 0x36);
  OutPort(0x71, static_cast<uint8_t>(count & 0xFF));
  OutPort(0x71, static_cast<uint8_t>(count >> 8));
}

void EnableTimer() {
  SetVector(0x08, Tick);
  OutPort(0x02, InPort(0x02) & 0xFE);
}

struct ClockCase {
  bool clock19968;
  uint8_t port42;
  uint16_t count;
  uint64_t period_ns;  // count / clock, truncated
};
const ClockCase kClocks[] = {
    {false, 0x00, 5205, 2117919},  // 5205 / 2.4576 MHz = 2117.9 us
    {true, 0x20, 4181, 2093850},   // 4181 / 1.9968 MHz = 2093.9 us
};

class PitClockTest : public ::testing::TestWithParam<ClockCase> {
 protected:
  void SetUp() override { tickTimes_us.clear(); }
};

TEST_P(PitClockTest, PortReportsTheClockAndTicksKeepAbsoluteDeadlines) {
  const ClockCase& c = GetParam();
  MachineConfig config;
  config.timerClock19968 = c.clock19968;
  HeadlessMachine headless(config);
  Machine& machine = headless.machine();
  EXPECT_EQ(InPort(0x42) & 0x20, c.port42);

  ProgramCounter0(c.count);
  EXPECT_EQ(machine.pit.Period0_ns(), c.period_ns);
  uint64_t start_ns = machine.Now_us() * 1000;
  EnableTimer();

  const uint64_t ticks = 10000;  // about 21 s of machine time
  headless.Run_us(ticks * c.period_ns / 1000 + 10, 7);
  ASSERT_GE(tickTimes_us.size(), ticks);
  uint64_t clock_hz = c.clock19968 ? 1996800 : 2457600;
  for (uint64_t n : {uint64_t{1}, uint64_t{2}, uint64_t{100}, uint64_t{5000}, ticks}) {
    uint64_t deadline_ns = start_ns + n * c.count * 1'000'000'000ull / clock_hz;
    uint64_t at_us = tickTimes_us[n - 1];
    // Delivered at the first point (every 7 us here, plus the handler's own) after the deadline.
    EXPECT_GE(at_us * 1000, deadline_ns) << "tick " << n;
    EXPECT_LT(at_us * 1000, deadline_ns + 10'000) << "tick " << n << ": late or drifting";
  }
}

INSTANTIATE_TEST_SUITE_P(BothInputClocks, PitClockTest, ::testing::ValuesIn(kClocks));

TEST(PitTest, NothingTicksBeforeTheCountIsComplete) {
  tickTimes_us.clear();
  HeadlessMachine headless;
  EnableTimer();
  OutPort(0x77, 0x36);
  OutPort(0x71, 0x55);  // low byte only
  headless.Run_us(20'000);
  EXPECT_TRUE(tickTimes_us.empty());
  EXPECT_FALSE(headless.machine().pit.counter0Running());
  OutPort(0x71, 0x14);
  EXPECT_EQ(headless.machine().pit.counter0(), 0x1455);
  headless.Run_us(20'000);
  EXPECT_EQ(tickTimes_us.size(), 9u);  // 20 ms / 2117.9 us
}

TEST(PitTest, ReloadRestartsTheDeadlinesFromTheLoad) {
  tickTimes_us.clear();
  HeadlessMachine headless;
  Machine& machine = headless.machine();
  EnableTimer();
  ProgramCounter0(5205);
  headless.Run_us(3'000);
  ASSERT_EQ(tickTimes_us.size(), 1u);
  ProgramCounter0(24576);  // 10 ms
  uint64_t load_us = machine.Now_us();
  headless.Run_us(25'000);
  ASSERT_EQ(tickTimes_us.size(), 3u);
  EXPECT_GE(tickTimes_us[1], load_us + 10'000);
  EXPECT_LE(tickTimes_us[1], load_us + 10'010);
}

// Deadlines that pass while the CPU cannot take a tick (interrupts off) are owed and follow in
// order once it can; while the line is masked the 8259 latches one and the rest are gone.
TEST(PitTest, TicksWithInterruptsOffFollowLaterButAMaskedLineLatchesOne) {
  struct Case {
    const char* name;
    bool masked;
    size_t ticks;
  };
  for (Case c : {Case{"interrupts off", false, 9}, Case{"line masked", true, 1}}) {
    tickTimes_us.clear();
    HeadlessMachine headless;
    EnableTimer();
    ProgramCounter0(5205);
    if (c.masked) OutPort(0x02, InPort(0x02) | 0x01);
    DisableInterrupts();
    headless.Run_us(20'000);  // nine deadlines pass
    EnableInterrupts();
    if (c.masked) OutPort(0x02, InPort(0x02) & 0xFE);
    headless.Run_us(100);
    EXPECT_EQ(tickTimes_us.size(), c.ticks) << c.name;
  }
}

TEST(PitTest, Counter2TakesTheUsartDivisor) {
  HeadlessMachine headless;
  OutPort(0x77, 0xB6);
  OutPort(0x75, 5);
  OutPort(0x75, 0);
  EXPECT_EQ(headless.machine().pit.counter2(), 5);
  EXPECT_FALSE(headless.machine().pit.counter0Running()) << "counter 2 leaves counter 0 alone";
}

// Real time: the period between deliveries matches the count, whatever the lateness of single
// wake-ups (which this test does not judge). On a loaded host a late wake-up delivers the ticks
// it owes back to back; the median interval does not mind those.
TEST(PitRealTimeTest, TicksFollowTheHostClock) {
  tickTimes_us.clear();
  MachineConfig config;
  config.clockMode = ClockMode::kReal;
  Machine machine(config);
  machine.MakeCurrent();
  EnableTimer();
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  ProgramCounter0(5205);
  const uint64_t programmed_us = machine.Now_us();
  BiosRegisters sense;
  do {  // a busy key-polling loop, as the program's wait loops are
    sense.ah = 0x01;
    CallKeyboardBios(sense);
    clock_gettime(CLOCK_MONOTONIC, &now);
  } while ((now.tv_sec - start.tv_sec) * 1'000'000'000LL + (now.tv_nsec - start.tv_nsec) <
           300'000'000LL);
  // 300 ms / 2117.9 us = 141.6; a stall in the last poll adds the ticks it owes, never more.
  const uint64_t deadlines = machine.Now_us() * 2'457'600 / 5205 / 1'000'000;
  ASSERT_GE(tickTimes_us.size(), 70u);
  EXPECT_LE(tickTimes_us.size(), deadlines + 1) << "machine time " << machine.Now_us() << " us";
  // Machine time is the host's, however busy the machine was: the polls took the 300 ms the
  // host clock gave them (running at most about a millisecond ahead), not their poll costs.
  const uint64_t polled_us = machine.Now_us() - programmed_us;
  const uint64_t host_us = static_cast<uint64_t>((now.tv_sec - start.tv_sec) * 1'000'000LL +
                                                 (now.tv_nsec - start.tv_nsec) / 1000);
  EXPECT_GE(polled_us, 290'000u);
  EXPECT_LE(polled_us, host_us + 2'000u);
  // No tick comes before its deadline (a stall only makes ticks late, as the host gave no time).
  for (size_t i = 0; i < tickTimes_us.size(); ++i) {
    EXPECT_GE(tickTimes_us[i] + 10, programmed_us + (i + 1) * 5205 * 1'000'000 / 2'457'600) << "tick " << i + 1;
  }
}

// A program that only polls the keyboard for longer than a second while the clock runs (a song
// paused) lets the real-time clock sleep from tick to tick, but every tick still comes and the
// polls still return between them.
TEST(PitRealTimeTest, ALongKeyWaitSleepsFromTickToTickAndMissesNone) {
  tickTimes_us.clear();
  MachineConfig config;
  config.clockMode = ClockMode::kReal;
  Machine machine(config);
  machine.MakeCurrent();
  EnableTimer();
  ProgramCounter0(5205);
  BiosRegisters sense;
  uint64_t polls = 0;
  while (machine.Now_us() < 1'600'000) {
    sense.ah = 0x01;
    CallKeyboardBios(sense);
    ++polls;
  }
  // Every deadline up to the machine's last time is delivered, in order: 1.6 s / 2117.9 us = 755,
  // more when the host stalled during the last poll (the stall's owed ticks come too).
  const uint64_t end_us = machine.Now_us();
  const uint64_t deadlines = end_us * 2'457'600 / 5205 / 1'000'000;
  EXPECT_GE(tickTimes_us.size(), 754u);
  EXPECT_GE(tickTimes_us.size() + 1, deadlines) << "machine time " << end_us << " us";
  EXPECT_LE(tickTimes_us.size(), deadlines + 1) << "machine time " << end_us << " us";
  EXPECT_TRUE(std::is_sorted(tickTimes_us.begin(), tickTimes_us.end()));
  EXPECT_GT(polls, tickTimes_us.size()) << "the polls came back between the ticks";
  EXPECT_LT(machine.clock.sleeps(), 2 * tickTimes_us.size()) << "about one sleep a tick";
}

}  // namespace

namespace {

// Machine time that jumps over several deadlines (a host that stalled) delivers every one of
// them, at once when the CPU can take them, else as soon as interrupts are on again.
TEST(PitTest, JumpOverDeadlinesDeliversEachTickUnlessInterruptsAreOff) {
  struct Case {
    bool interruptsOn;
    size_t ticks;
  };
  for (Case c : {Case{true, 4}, Case{false, 4}}) {
    tickTimes_us.clear();
    HeadlessMachine headless;
    EnableTimer();
    ProgramCounter0(5205);
    if (!c.interruptsOn) DisableInterrupts();
    headless.machine().InterruptiblePoint(9'000);  // four deadlines in one step
    if (!c.interruptsOn) EnableInterrupts();
    EXPECT_EQ(tickTimes_us.size(), c.ticks) << (c.interruptsOn ? "interrupts on" : "interrupts off");
  }
}

}  // namespace
