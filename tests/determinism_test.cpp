// Virtual time is deterministic: the same key script gives the same MIDI bytes at the same
// machine times, run after run.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "machine/services.h"
#include "tests/support/headless_machine.h"

namespace {

// A small program in the program's own manner: a timer interrupt that ends notes, a main loop
// that polls keys and starts them, talking to the MIDI board in UART mode.
struct Player {
  uint32_t ticks = 0;
  uint32_t noteOffAt = 0;
  uint8_t sounding = 0;
  std::vector<uint64_t> tickTimes_us;
} player;

void SendMidi(uint8_t byte) {
  while (InPort(0xE0D2) & 0x40) {
  }
  OutPort(0xE0D0, byte);
}

void ClockInterrupt() {
  ++player.ticks;
  if (player.ticks % 64 == 0) player.tickTimes_us.push_back(Machine::Current().Now_us());
  if (player.sounding != 0 && player.ticks >= player.noteOffAt) {
    SendMidi(0x80);
    SendMidi(player.sounding);
    SendMidi(0x00);
    player.sounding = 0;
  }
  OutPort(0x00, 0x20);
}

int ReadKey() {
  BiosRegisters r;
  r.ah = 0x01;
  CallKeyboardBios(r);
  if (r.bh == 0) return -1;
  r.ah = 0x00;
  CallKeyboardBios(r);
  return r.al != 0 ? r.al : r.ah << 8;
}

void RunPlayer() {
  player = {};
  OutPort(0xE0D2, 0x3F);  // UART mode
  InPort(0xE0D0);          // its acknowledgement
  OutPort(0x77, 0x36);
  OutPort(0x71, 0x55);
  OutPort(0x71, 0x14);
  DisableInterrupts();
  SetVector(0x08, ClockInterrupt);
  OutPort(0x02, InPort(0x02) & 0xFE);
  EnableInterrupts();
  for (;;) {
    int key = ReadKey();
    if (key == -1) continue;
    if (key == 0x1B) break;
    uint8_t note = static_cast<uint8_t>(key == 0x3C00 ? 60 : 36 + (key & 0x3F));
    // A key pressed while a note sounds may find the timer in the middle of ending it: the
    // note variables are shared with the interrupt, so they are taken with interrupts off.
    DisableInterrupts();
    if (player.sounding != 0) {
      SendMidi(0x80);
      SendMidi(player.sounding);
      SendMidi(0x00);
    }
    SendMidi(0x90);
    SendMidi(note);
    SendMidi(0x40);
    player.sounding = note;
    player.noteOffAt = player.ticks + 25 + (key & 7);
    EnableInterrupts();
    for (int i = 0; i < (key & 0x0F) * 100; ++i) InPort(0x42);  // some work of varying length
  }
  OutPort(0x02, InPort(0x02) | 0x01);
}

struct Trace {
  std::vector<std::pair<uint64_t, uint8_t>> midi;
  std::vector<uint64_t> ticks_us;
  uint64_t end_us = 0;
};

Trace RunScript() {
  HeadlessMachine headless;
  TimedKeys& keys = headless.keys;
  const char typed[] = "tavik plays the same way";
  uint64_t t = 100'000;
  for (const char* c = typed; *c != 0; ++c) {
    keys.Press(t, 0x10, static_cast<uint8_t>(*c));
    t += 37'000 + static_cast<uint64_t>(*c) * 211;
  }
  keys.Down(t, kScanRight, 0);  // held: repeats
  keys.Up(t + 1'234'567, kScanRight);
  keys.Press(t + 1'500'000, kScanEsc, 0x1B);
  RunPlayer();
  Trace trace;
  trace.midi = headless.midiOut.bytes;
  trace.ticks_us = player.tickTimes_us;
  trace.end_us = headless.machine().Now_us();
  return trace;
}

TEST(DeterminismTest, SameScriptSameMidiAtTheSameTimes) {
  Trace first = RunScript();
  Trace second = RunScript();
  // The run did something worth comparing: every typed key and the repeats gave notes.
  ASSERT_GE(first.midi.size(), 3u * (24 + 20));
  ASSERT_GE(first.ticks_us.size(), 10u);
  EXPECT_EQ(first.midi, second.midi);
  EXPECT_EQ(first.ticks_us, second.ticks_us);
  EXPECT_EQ(first.end_us, second.end_us);
}

}  // namespace

namespace {

// The whole program, twice, from the command line: the MIDI log (every byte with its machine
// time) and the final screen are the same both times.
TEST(DeterminismTest, WholeProgramRunsTheSameTwice) {
  TempFolder work;
  std::filesystem::path script = work.Write(
      "keys.txt", [] {
        std::string text =
            "wait 1500\nkey ROLLDOWN\nwait 700\nkey RIGHT\nwait 900\ndown SHIFT\nkey 1\nup SHIFT\n"
            "wait 1200\ndown LEFT\nwait 800\nup LEFT\nwait 2500\nkey ROLLUP\nwait 3000\nkey ESC\n";
        return std::vector<uint8_t>(text.begin(), text.end());
      }());
  std::vector<uint8_t> logs[2], screens[2];
  for (int run = 0; run < 2; ++run) {
    std::string log = "midi" + std::to_string(run) + ".log";
    std::string screen = "screen" + std::to_string(run) + ".png";
    CommandResult result =
        RunTavik({"--headless", "--midi-out", "none", "--midi-log", (work.path() / log).string(),
                  "--screenshot", (work.path() / screen).string(), "--keys", script.string(),
                  "--timeout", "20", std::string(TAVIK_SOURCE_DIR) + "/demo", "/A2"},
                 work.path());
    EXPECT_EQ(result.exitCode, 124) << result.err;  // ended by the timeout, mid-song
    logs[run] = work.Read(log);
    screens[run] = work.Read(screen);
  }
  ASSERT_GT(logs[0].size(), 1000u) << "the run played nothing worth comparing";
  EXPECT_TRUE(logs[0] == logs[1]) << "MIDI logs differ";
  ASSERT_FALSE(screens[0].empty());
  EXPECT_TRUE(screens[0] == screens[1]) << "screens differ";
}

}  // namespace
