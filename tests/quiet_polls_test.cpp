// Quiet empty key polls: a run of empty polls that only moves machine time must leave every
// trace of a run as whole interruptible points leave it. Each run here is made twice, with
// MachineConfig::quietPolls on and off, and everything it left is compared: the machine times
// of the clock ticks, received bytes, keys and frames, the bytes sent, what the input source
// saw, and where the run ended.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "machine/services.h"
#include "tests/support/demo_copy.h"
#include "tests/support/headless_machine.h"

namespace {

using Stamped = std::pair<uint64_t, uint8_t>;

// Everything a run leaves that a difference in timing would change.
struct Trace {
  std::vector<uint64_t> ticks_us;                         // IRQ 0 handler entries
  std::vector<Stamped> received;                          // bytes the IRQ 6 and IRQ 4 handlers read
  std::vector<std::tuple<uint64_t, uint64_t, int>> keys;  // poll number, machine time, code
  std::vector<uint64_t> frames_us;
  std::vector<std::tuple<uint64_t, bool, uint64_t, uint64_t>> looks;  // the source's polls
  std::vector<Stamped> sent;
  std::vector<Stamped> lineOut;         // bytes the RS-232C line carried out
  std::vector<uint64_t> lineChecks_us;  // when the machine looked at the line
  std::vector<uint64_t> phaseEnds_us;
  int boardRuns = 0, serialRuns = 0;
  uint64_t polls = 0;
  uint64_t end_us = 0;
  int endCode = -1;
  uint64_t quietPolls = 0;  // how many polls the run answered quietly
};

Trace* trace = nullptr;

uint64_t Now() { return Machine::Current().Now_us(); }

void SendToBoard(uint8_t byte) {
  while (InPort(0xE0D2) & 0x40) {
  }
  OutPort(0xE0D0, byte);
}

void TimerHandler() {
  trace->ticks_us.push_back(Now());
  if (trace->ticks_us.size() % 40 == 0) {
    SendToBoard(0x90);
    SendToBoard(0x3C);
    SendToBoard(0x40);
  }
  OutPort(0x00, 0x20);
}

// Every third run of each handler leaves the byte where it is: the device raises its line again
// at the next call, and the handler runs once more.
void BoardHandler() {
  if (++trace->boardRuns % 3 != 0) {
    while (!(InPort(0xE0D2) & 0x80)) trace->received.emplace_back(Now(), InPort(0xE0D0));
  }
  OutPort(0x00, 0x20);
}

void SerialHandler() {
  if (++trace->serialRuns % 3 != 0 && (InPort(0x32) & 0x02))
    trace->received.emplace_back(Now(), InPort(0x30));
  OutPort(0x00, 0x20);
}

int ReadKey() {
  BiosRegisters sense;
  sense.ah = 0x01;
  CallKeyboardBios(sense);
  ++trace->polls;
  if (sense.bh == 0) return -1;
  BiosRegisters take;
  take.ah = 0x00;
  CallKeyboardBios(take);
  return take.al != 0 ? take.al : take.ah << 8;
}

// Polls until the key comes (or n polls have been made); every key is noted.
void PollUntil(int wanted, uint64_t n = UINT64_MAX) {
  for (uint64_t i = 0; i < n; ++i) {
    int key = ReadKey();
    if (key != -1) trace->keys.emplace_back(trace->polls, Now(), key);
    if (key == wanted) return;
    if (trace->polls % 3000 == 0) GraphicsPlane(0xA800);  // the screen may have changed
  }
}

// Bytes from the instrument at machine times; an entry with a later time is handed over early,
// to wait in the machine until then.
class TimedBytes : public InputSource {
 public:
  struct Entry {
    uint64_t at_us, carried_us;
    std::vector<uint8_t> bytes;
  };
  void Poll(uint64_t now_us, InputSink& machine) override {
    const MachineActivity activity = machine.Activity();
    trace->looks.emplace_back(now_us, activity.waitingForKey, activity.waitingSince_us,
                              activity.clockInterrupts);
    while (!entries.empty() && entries.front().at_us <= now_us) {
      machine.MidiIn(std::max(now_us, entries.front().carried_us), entries.front().bytes);
      entries.pop_front();
    }
  }
  uint64_t NextDue_us() const override {
    return entries.empty() ? UINT64_MAX : entries.front().at_us;
  }
  std::deque<Entry> entries;
};

// A serial line that receives bytes at machine times.
class TimedLine : public ByteStream {
 public:
  void WriteAt(uint64_t now_us, uint8_t byte) override {
    trace->lineOut.emplace_back(now_us, byte);
  }
  bool DrainAt(uint64_t now_us, std::vector<uint8_t>& out) override {
    trace->lineChecks_us.push_back(now_us);
    if (incoming.empty() || incoming.front().first > now_us) return false;
    out.push_back(incoming.front().second);
    incoming.pop_front();
    return true;
  }
  std::deque<Stamped> incoming;
};

class FrameTimes : public FrameSink {
 public:
  void TakeFrame(uint64_t now_us, const ScreenSnapshot&) override {
    trace->frames_us.push_back(now_us);
  }
};

// A program that does nothing but poll between the things that happen to it: a counted window
// of 16384 polls, keys (one held, so it repeats; one waited for by the BIOS read), bytes on the
// board and then on the RS-232C receiver (from the instrument and from the serial line), the
// clock line masked for a while, interrupts off across deadlines, Wake() and bytes handed over
// between two polls, frames, and the timeout at the end.
Trace RunPollingProgram(bool quietPolls) {
  Trace result;
  trace = &result;
  TimedBytes bytes;
  bytes.entries = {{1'000'000, 0, {0x90, 0x40, 0x50}},
                   {1'200'000, 1'210'000, {0xB0, 0x40, 0x7F}},
                   {2'300'000, 0, {0x90, 0x41, 0x20, 0x80, 0x41, 0x00}},
                   {2'800'000, 0, {0xFE}}};
  TimedLine line;
  line.incoming = {{2'350'000, 0xF8}, {2'350'000, 0xFA}, {2'420'000, 0xFC}};
  FrameTimes frames;
  TimedKeys keys;
  keys.Press(700'000, 0x25, 'k');
  keys.Down(900'000, 0x1E, 'a');
  keys.Up(1'700'000, 0x1E);
  keys.Press(2'000'000, 0x10, 'q');
  keys.Press(2'500'000, 0x2D, 'x');
  InputSources input({&keys, &bytes});
  RecordingMidiSink sent;
  MachineConfig config;
  config.quietPolls = quietPolls;
  config.input = &input;
  config.midiOut = &sent;
  config.frames = &frames;
  config.serial = &line;
  config.timeout_us = 3'000'000;
  HeadlessMachine headless(config);
  Machine& machine = headless.machine();

  try {
    OutPort(0xE0D2, 0x3F);  // UART mode, and its acknowledgement
    InPort(0xE0D0);
    SetVector(0x08, TimerHandler);
    SetVector(0x0E, BoardHandler);
    SetVector(0x0C, SerialHandler);
    OutPort(0x77, 0x36);
    OutPort(0x71, 5205 & 0xFF);
    OutPort(0x71, 5205 >> 8);
    OutPort(0x02, InPort(0x02) & ~0x41);  // IRQ 0 and IRQ 6 on
    PollUntil(-2, 16384);
    result.phaseEnds_us.push_back(Now());
    for (int key = 0; key != 'q';) {
      key = ReadKey();
      if (key != -1) trace->keys.emplace_back(trace->polls, Now(), key);
      if (result.polls % 5000 == 0) machine.Wake();  // as a thread would
      if (result.polls == 21'000) machine.MidiIn(Now() + 40, std::vector<uint8_t>{0xFE});
    }
    result.phaseEnds_us.push_back(Now());
    OutPort(0x02, InPort(0x02) | 0x01);  // the clock line masked: one tick latches
    PollUntil(-2, 4000);
    OutPort(0x02, InPort(0x02) & ~0x01);
    result.phaseEnds_us.push_back(Now());
    DisableInterrupts();  // deadlines pass while the CPU cannot take them: ticks are owed
    PollUntil(-2, 300);
    EnableInterrupts();
    result.phaseEnds_us.push_back(Now());
    OutPort(0xE0D2, 0xFF);  // the board leaves UART mode; the RS-232C line takes the bytes
    OutPort(0x77, 0xB6);
    OutPort(0x75, 79);
    OutPort(0x75, 0);
    OutPort(0x32, 0x4D);  // x1, 8 bits, no parity, 1 stop bit
    OutPort(0x32, 0x37);  // transmitter and receiver on
    OutPort(0x35, 0x01);
    OutPort(0x02, InPort(0x02) & ~0x10);
    OutPort(0x30, 0xF8);  // two bytes out: the second waits in the holding register
    OutPort(0x30, 0xF8);
    BiosRegisters read;  // the BIOS read waits for the key
    read.ah = 0x00;
    CallKeyboardBios(read);
    trace->keys.emplace_back(trace->polls, Now(), read.al);
    result.phaseEnds_us.push_back(Now());
    PollUntil(-2);  // until the timeout ends the run
  } catch (const RunEnded& ended) {
    result.endCode = ended.code;
  }
  result.end_us = machine.Now_us();
  result.sent = sent.bytes;
  result.quietPolls = machine.quietPollCount();
  trace = nullptr;
  return result;
}

TEST(QuietPolls, AProgramThatOnlyPollsSeesEverythingAtTheSameMachineTimes) {
  const Trace whole = RunPollingProgram(false);
  const Trace quiet = RunPollingProgram(true);
  // The run did what it was made for.
  EXPECT_EQ(whole.endCode, 124);
  EXPECT_GE(whole.end_us, 3'000'000u);
  EXPECT_LE(whole.end_us, 3'000'000u + kEmptyKeyPollCost_us);
  EXPECT_EQ(whole.phaseEnds_us.size(), 5u);
  EXPECT_GT(whole.ticks_us.size(), 1000u);
  EXPECT_GE(whole.keys.size(), 8u) << "k, a and its repeats, q, x";
  EXPECT_GE(whole.received.size(), 16u);
  EXPECT_EQ(whole.lineOut.size(), 2u + 16 * 6) << "two bytes, and notes and pedal off at the end";
  EXPECT_GT(whole.lineChecks_us.size(), 2000u);
  EXPECT_GT(whole.sent.size(), 60u);
  EXPECT_GT(whole.frames_us.size(), 3u);
  EXPECT_EQ(whole.quietPolls, 0u);
  EXPECT_GT(quiet.quietPolls, whole.polls * 9 / 10) << "most polls answered quietly";

  EXPECT_EQ(quiet.polls, whole.polls);
  EXPECT_EQ(quiet.phaseEnds_us, whole.phaseEnds_us);
  EXPECT_EQ(quiet.ticks_us, whole.ticks_us);
  EXPECT_EQ(quiet.received, whole.received);
  EXPECT_EQ(quiet.keys, whole.keys);
  EXPECT_EQ(quiet.frames_us, whole.frames_us);
  EXPECT_EQ(quiet.looks, whole.looks);
  EXPECT_EQ(quiet.sent, whole.sent);
  EXPECT_EQ(quiet.lineOut, whole.lineOut);
  EXPECT_EQ(quiet.lineChecks_us, whole.lineChecks_us);
  EXPECT_EQ(quiet.end_us, whole.end_us);
  EXPECT_EQ(quiet.endCode, whole.endCode);
}

// What the program leaves when it plays the demo folder (auto-play 2, to its end) while keys
// come: an arrow held (its repeats seek), a tempo step, a pause, the next song, a sound step.
struct ProgramRun {
  std::vector<Stamped> sent;
  std::vector<uint64_t> pictures;  // a hash of the visible screen every 2.5 s
  std::vector<std::string> console;
  uint64_t end_us = 0, ticks = 0, quietPolls = 0;
  int exitCode = -1;
};

uint64_t HashOf(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

ProgramRun PlayDemo(bool quietPolls) {
  MachineConfig config;
  config.quietPolls = quietPolls;
  HeadlessMachine headless(config);
  CopyOfDemo(headless.driveC());
  ProgramRun run;
  headless.keys.Down(3'000'000, kScanRight, 0);
  headless.keys.Up(4'200'000, kScanRight);
  headless.keys.Press(6'000'000, kScanF6, 0);
  headless.keys.Press(8'000'000, kScanSpace, ' ');
  headless.keys.Press(9'500'000, kScanSpace, ' ');
  headless.keys.Press(12'000'000, kScanRollDown, 0);
  headless.keys.Press(15'000'000, kScanUp, 0);
  headless.keys.Watch(
      2'500'000, [&](Machine& machine) { run.pictures.push_back(HashOf(machine.Picture().rgb)); });
  ResetProgramState();
  run.exitCode = RunProgram({"C:\\SONGS", "/A2"});
  Machine& machine = headless.machine();
  run.sent = headless.midiOut.bytes;
  run.console = headless.consoleLines;
  run.end_us = machine.Now_us();
  run.ticks = machine.cpu.handled(0);
  run.quietPolls = machine.quietPollCount();
  return run;
}

TEST(QuietPolls, TheProgramPlaysTheDemoWithTheSameBytesAtTheSameTimes) {
  const ProgramRun whole = PlayDemo(false);
  const ProgramRun quiet = PlayDemo(true);
  EXPECT_EQ(whole.exitCode, 0);
  EXPECT_GT(whole.sent.size(), 2000u);
  EXPECT_GT(whole.pictures.size(), 40u);
  EXPECT_GT(quiet.quietPolls, whole.end_us / kEmptyKeyPollCost_us / 2)
      << "most of the run is polls";

  EXPECT_EQ(quiet.exitCode, whole.exitCode);
  EXPECT_EQ(quiet.sent, whole.sent);
  EXPECT_EQ(quiet.pictures, whole.pictures);
  EXPECT_EQ(quiet.console, whole.console);
  EXPECT_EQ(quiet.end_us, whole.end_us);
  EXPECT_EQ(quiet.ticks, whole.ticks);
}

// In real time quiet polls take machine time no further ahead of the host clock than polls may
// run before the clock sleeps, also where nothing at all is due (no timer, no input).
TEST(QuietPolls, InRealTimeRunNoFurtherAheadOfTheHostClockThanWholePolls) {
  MachineConfig config;
  config.clockMode = ClockMode::kReal;
  Machine machine(config);
  machine.MakeCurrent();
  while (machine.Now_us() < 30'000) {
    BiosRegisters sense;
    sense.ah = 0x01;
    CallKeyboardBios(sense);
    ASSERT_LE(machine.Now_us(),
              machine.clock.HostNow_us() + MachineClock::kMaxAhead_us + kEmptyKeyPollCost_us);
  }
  EXPECT_GT(machine.quietPollCount(), 0u);
}

}  // namespace
