// The machine clock: exact costs in virtual time; in real time polls run ahead of the host
// clock by at most about a millisecond, sleep instead of spinning, and wake for deadlines.
#include <gtest/gtest.h>

#include <time.h>

#include <thread>

#include "machine/machine_clock.h"
#include "machine/services.h"
#include "tests/support/headless_machine.h"

namespace {

// <chrono> cannot be compiled with the tests' Shift-JIS execution character set.
void SleepMs(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1'000'000};
  nanosleep(&ts, nullptr);
}

uint64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

TEST(MachineClockTest, VirtualTimeIsTheSumOfTheCosts) {
  HeadlessMachine headless;
  Machine& machine = headless.machine();
  struct Case {
    const char* name;
    void (*call)();
    uint64_t cost_us;
  };
  const Case cases[] = {
      {"port read", [] { InPort(0x42); }, kPortCost_us},
      {"port write", [] { OutPort(0x44, 0); }, kPortCost_us},
      {"empty key sense", [] {
         BiosRegisters r;
         r.ah = 0x01;
         CallKeyboardBios(r);
       },
       kEmptyKeyPollCost_us},
      {"key group", [] {
         BiosRegisters r;
         r.ah = 0x04;
         CallKeyboardBios(r);
       },
       kBiosCost_us},
      {"DOS call", [] { DosGetDrive(); }, kDosCost_us},
  };
  for (const Case& c : cases) {
    uint64_t before = machine.Now_us();
    for (int i = 0; i < 1000; ++i) c.call();
    EXPECT_EQ(machine.Now_us() - before, 1000 * c.cost_us) << c.name;
  }
}

TEST(MachineClockTest, RealTimePollsTakeTheirCostAndSleepInsteadOfSpinning) {
  MachineClock clock;
  clock.Reset(ClockMode::kReal);
  uint64_t hostStart = MonotonicUs();
  // 16384 empty polls, as the program's counting windows make: about 0.49 s in either clock.
  for (int i = 0; i < 16384; ++i) {
    clock.Spend(kEmptyKeyPollCost_us, UINT64_MAX);
    ASSERT_LE(clock.Now_us(), clock.HostNow_us() + MachineClock::kMaxAhead_us + 2 * kEmptyKeyPollCost_us)
        << "ran too far ahead of the host clock";
  }
  uint64_t hostElapsed = MonotonicUs() - hostStart;
  EXPECT_GE(clock.Now_us(), 16384u * kEmptyKeyPollCost_us);
  // Machine time follows a host that stalls (a loaded test run stalls a lot), so only a gross
  // pile-up is judged here; key_wait_cpu_bench shows the figure on a quiet host.
  EXPECT_LE(clock.Now_us(), 16384u * kEmptyKeyPollCost_us * 2) << "lateness piled up";
  EXPECT_GE(hostElapsed + MachineClock::kMaxAhead_us, 16384u * kEmptyKeyPollCost_us);
  // About one sleep a millisecond, not one a poll.
  EXPECT_GE(clock.sleeps(), 100u);
  EXPECT_LE(clock.sleeps(), 2000u);
}

TEST(MachineClockTest, RealTimeHoldsBeforeADeadlineUntilTheHostReachesIt) {
  MachineClock clock;
  clock.Reset(ClockMode::kReal);
  clock.Spend(50'000, 40'000);  // one call would pass a deadline 40 ms away
  EXPECT_GE(clock.HostNow_us(), 40'000u);
  EXPECT_GE(clock.Now_us(), 40'000u);
}

TEST(MachineClockTest, WakeEndsASleepEarlyWithoutPassingTheDeadline) {
  MachineClock clock;
  clock.Reset(ClockMode::kReal);
  std::thread waker([&clock] {
    SleepMs(30);
    clock.Wake();
  });
  clock.Spend(2'000'000, 2'000'000);  // would sleep two seconds
  uint64_t host = clock.HostNow_us();
  waker.join();
  EXPECT_LT(host, 1'000'000u);
  EXPECT_LT(clock.Now_us(), 2'000'000u) << "the deadline must not count as reached";
}

TEST(MachineClockTest, RealTimeFollowsTheHostWhenTheProgramWorksLong) {
  MachineClock clock;
  clock.Reset(ClockMode::kReal);
  SleepMs(20);  // long work between two calls
  clock.Spend(1, UINT64_MAX);
  EXPECT_GE(clock.Now_us() + MachineClock::kMaxLag_us, 20'000u);
  EXPECT_EQ(clock.lateDeadlines(), 0u) << "no deadline was passed";

  // Long work past a deadline: it is met late, and counted so.
  const uint64_t deadline_us = clock.Now_us() + 1'000;
  SleepMs(20);
  clock.Spend(1, deadline_us);
  EXPECT_EQ(clock.lateDeadlines(), 1u);
}

}  // namespace
