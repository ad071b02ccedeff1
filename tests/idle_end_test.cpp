// The host's idle-end policy (RunEdge::EndWhenIdle): a run with no key source left whose program
// only waits for a key ends by itself; one in which the clock interrupt still runs never does.
#include <gtest/gtest.h>

#include "host/run/run_edge.h"
#include "machine/services.h"
#include "tests/support/headless_machine.h"

namespace {

constexpr uint64_t kSecond_us = 1'000'000;
constexpr uint64_t kIdleEnd_us = 60 * kSecond_us;
constexpr uint64_t kRunFor_us = 260 * kSecond_us;

struct IdleCase {
  const char* name;
  uint64_t idleEnd_us;
  uint64_t keyAt_us;      // a key pressed then (0 = none)
  uint64_t heldAt_us;     // a key that goes down then and is never let go (0 = none)
  uint64_t midiUntil_us;  // a byte to the instrument every 30 s before this (0 = none)
  uint64_t clockUntil_us; // counter 0 runs with IRQ 0 unmasked until then, as while a song plays
                          // (0 = never); then the line is masked, as at the menu
  uint64_t endsAt_us;     // machine time the run ends at, 0 = it runs for kRunFor_us
  uint64_t longestPlay_us = RunEdge::kLongestPlay_us;  // only the clock ran this long: the end
};

void Tick() { OutPort(0x00, 0x20); }

class IdleEndTest : public testing::TestWithParam<IdleCase> {};

// A program that polls the keyboard (sense, then take), sending a byte now and then.
TEST_P(IdleEndTest, EndsOnlyWhenNothingCanHappenAnyMore) {
  const IdleCase& c = GetParam();
  RunEdge edge;
  MachineConfig config;
  config.input = &edge;
  RecordingMidiSink out;
  config.midiOut = edge.WatchOutput(&out);
  HeadlessMachine headless(config);
  Machine& machine = headless.machine();
  edge.Attach(machine);
  edge.Add(&headless.keys);
  edge.EndWhenIdle(c.idleEnd_us, c.longestPlay_us);
  if (c.keyAt_us) headless.keys.Press(c.keyAt_us, kScanReturn, 0x0D);
  if (c.heldAt_us) headless.keys.Down(c.heldAt_us, kScanLeft, 0);
  OutPort(0xE0D2, 0x3F);  // UART mode
  if (c.clockUntil_us != 0) {
    SetVector(0x08, Tick);
    OutPort(0x77, 0x36);
    OutPort(0x71, 0x55);  // 5205: 2118 us a tick
    OutPort(0x71, 0x14);
    OutPort(0x02, InPort(0x02) & 0xFE);
  }
  uint64_t nextByte_us = 0;
  uint64_t ended_us = 0;
  try {
    while (machine.Now_us() < kRunFor_us) {
      if (machine.Now_us() >= c.clockUntil_us && (InPort(0x02) & 0x01) == 0) OutPort(0x02, InPort(0x02) | 0x01);
      if (machine.Now_us() >= nextByte_us && machine.Now_us() < c.midiUntil_us) {
        OutPort(0xE0D0, 0xFE);
        nextByte_us += 30 * kSecond_us;
      }
      BiosRegisters sense;
      sense.ah = 0x01;
      CallKeyboardBios(sense);
      if (sense.bh == 0) continue;
      BiosRegisters take;
      take.ah = 0x00;
      CallKeyboardBios(take);
    }
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.code, 124);
    EXPECT_NE(ended.reason, nullptr);
    ended_us = machine.Now_us();
  }
  if (c.endsAt_us == 0) {
    EXPECT_EQ(ended_us, 0u) << "ended at " << ended_us;
  } else {
    // The policy sees a clock that stopped at its next look, at most 100 ms on.
    EXPECT_GE(ended_us, c.endsAt_us);
    EXPECT_LT(ended_us, c.endsAt_us + (c.clockUntil_us != 0 ? 101'000 : 1000));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdleEndTest,
    testing::Values(
        IdleCase{"NoKeySource", kIdleEnd_us, 0, 0, 0, 0, kIdleEnd_us},
        IdleCase{"NeverWhenNotAsked", 0, 0, 0, 0, 0, 0},
        // A key still to come keeps the run going; the wait starts again once it was taken.
        IdleCase{"AKeyStillToCome", kIdleEnd_us, 90 * kSecond_us, 0, 0, 0, 150 * kSecond_us},
        IdleCase{"AHeldKeyRepeats", kIdleEnd_us, 0, 10 * kSecond_us, 0, 0, 0},
        // Bytes to the instrument (the last at 180 s) are something happening.
        IdleCase{"MidiGoesOut", kIdleEnd_us, 0, 0, 200 * kSecond_us, 0, 240 * kSecond_us},
        // The clock interrupt runs (a song plays or records, however long its rest): never;
        // once its line is masked (back at the menu) the minute starts.
        IdleCase{"ClockInterruptRuns", kIdleEnd_us, 0, 0, 0, UINT64_MAX, 0},
        IdleCase{"ClockInterruptStops", kIdleEnd_us, 0, 0, 0, 100 * kSecond_us, 160 * kSecond_us},
        // A paused song runs the clock too: once only the clock has run for longer than any
        // song can play (here made 200 s), nothing can happen any more.
        IdleCase{"OnlyTheClockForLongerThanAnySong", kIdleEnd_us, 0, 0, 0, UINT64_MAX, 200 * kSecond_us,
                 200 * kSecond_us},
        IdleCase{"OnlyTheClockAfterTheLastByte", kIdleEnd_us, 0, 0, 50 * kSecond_us, UINT64_MAX,
                 230 * kSecond_us, 200 * kSecond_us}),
    [](const testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

}  // namespace
