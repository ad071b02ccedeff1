// The RS-232C port end to end: the program's driver on a headless machine, the USART, the host's
// serial line on a pty, and this test at the pty's other side as the instrument.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/app_state.h"
#include "host/commands/midi_setup.h"
#include "host/run/run_edge.h"
#include "midi/midi_port.h"
#include "tests/support/headless_machine.h"
#include "tests/support/raw_pty.h"

namespace {

// Host seconds (std::chrono cannot be used here: these tests are compiled for Shift-JIS).
double HostSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

class SerialPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name;
    ASSERT_TRUE(OpenRawPty(master, slave, name));
    MidiHostOptions options;
    options.serial = name;
    options.midiLog = (folder.path() / "midi.log").string();
    std::string error;
    host = OpenMidiHost(options, error);
    ASSERT_TRUE(host) << error;
    // Bytes from the instrument come in as a run's do: through its edge, logged as received.
    edge.Add(&instrument);
    edge.KeepReceived(host->received());
    MachineConfig config;
    config.serial = host->serial();
    config.midiOut = host->sink();
    config.input = &edge;
    headless = std::make_unique<HeadlessMachine>(config);
    ResetProgramState();
  }
  void TearDown() override {
    headless.reset();
    host.reset();
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // What the instrument receives, until count bytes came or five seconds passed (a loaded host
  // may leave the line's reader waiting long; a good run never waits for the deadline).
  std::vector<uint8_t> Receive(size_t count) {
    std::vector<uint8_t> got;
    double deadline = HostSeconds() + 5;
    while (got.size() < count && HostSeconds() < deadline) {
      pollfd fds = {master, POLLIN, 0};
      if (poll(&fds, 1, 50) <= 0) continue;
      uint8_t buffer[256];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
  // Runs the machine until the ring holds count bytes or five seconds of host time passed.
  std::vector<int> TakeReceived(size_t count) {
    std::vector<int> taken;
    double deadline = HostSeconds() + 5;
    while (taken.size() < count && HostSeconds() < deadline) {
      headless->Run_us(1000);
      for (int b = ReceiveMidiByte(); b != -1; b = ReceiveMidiByte()) taken.push_back(b);
    }
    return taken;
  }

  TempFolder folder;
  int master = -1, slave = -1;
  // Counted by a wake a test sets; kept until the line's reader has stopped with the host.
  std::atomic<int> wakes{0};
  std::unique_ptr<MidiHost> host;
  FeedMidiSource instrument;
  RunEdge edge;
  std::unique_ptr<HeadlessMachine> headless;
};

TEST_F(SerialPtyTest, BytesCrossTheLineUnchangedBothWays) {
  ASSERT_EQ(OpenMidiPort(3), 0);
  EXPECT_EQ(Receive(1), (std::vector<uint8_t>{0xFC})) << "Stop is the first byte on the line";

  // Bytes a cooked line would change or swallow: CR, LF, XON, XOFF, DEL, interrupt, 0xFF.
  std::vector<uint8_t> sent = {0x90, 0x0D, 0x0A, 0x80, 0x11, 0x13, 0xB0, 0x7F, 0x03, 0xFF};
  for (uint8_t b : sent) SendMidiByte(b);
  EXPECT_EQ(Receive(sent.size()), sent);

  // What arrives wakes a real-time clock that sleeps. The line's reader wakes it just after it
  // queued the bytes, so on a busy host the machine may have taken them before the wake comes.
  host->SetWake([this] { wakes++; });
  std::vector<uint8_t> played = {0x90, 0x3C, 0x0D, 0x80, 0x0A, 0x00, 0x11, 0x13, 0x7F};
  ASSERT_EQ(write(master, played.data(), played.size()), ssize_t(played.size()));
  std::vector<int> taken = TakeReceived(played.size());
  for (double deadline = HostSeconds() + 30; wakes.load() == 0 && HostSeconds() < deadline;) usleep(1000);
  host->SetWake({});
  EXPECT_EQ(taken, std::vector<int>(played.begin(), played.end()));
  EXPECT_GT(wakes.load(), 0);

  host->Close(headless->machine().Now_us());
  std::string log(reinterpret_cast<const char*>(folder.Read("midi.log").data()),
                  folder.Read("midi.log").size());
  EXPECT_NE(log.find(" out fc\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" in 90 3c 0d\n"), std::string::npos) << log;
}

TEST_F(SerialPtyTest, AKeyScriptsBytesComeDownTheLineWithoutABoard) {
  ASSERT_EQ(OpenMidiPort(3), 0);
  instrument.Feed({0x90, 0x3C, 0x40});
  EXPECT_EQ(TakeReceived(3), (std::vector<int>{0x90, 0x3C, 0x40}));
  host->Close(headless->machine().Now_us());
  std::vector<uint8_t> log = folder.Read("midi.log");
  EXPECT_NE(std::string(log.begin(), log.end()).find(" in 90 3c 40\n"), std::string::npos);
}

TEST_F(SerialPtyTest, ALineThatGoesAwayGivesOneWarningAndTheRunGoesOn) {
  ASSERT_EQ(OpenMidiPort(3), 0);
  Receive(1);
  testing::internal::CaptureStderr();
  close(master);
  master = -1;
  for (int i = 0; i < 200; i++) SendMidiByte(0xF8);
  headless->Run_us(100'000);
  std::string err = testing::internal::GetCapturedStderr();
  size_t first = err.find("warning");
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find("warning", first + 1), std::string::npos) << "one warning: " << err;
}

}  // namespace

namespace {

TEST(SerialPtyCommand, WithoutABoardTheBinaryPlaysASongDownThePty) {
  int master = -1, slave = -1;
  std::string name;
  ASSERT_TRUE(OpenRawPty(master, slave, name));
  std::vector<uint8_t> line;
  std::mutex lineLock;
  std::atomic<bool> stop{false};
  std::thread instrument([&] {
    uint8_t buffer[1024];
    while (!stop) {
      pollfd fds = {master, POLLIN, 0};
      if (poll(&fds, 1, 20) <= 0) continue;
      ssize_t n = read(master, buffer, sizeof buffer);
      std::lock_guard<std::mutex> hold(lineLock);
      if (n > 0) line.insert(line.end(), buffer, buffer + n);
    }
  });

  TempFolder folder;
  std::string logPath = (folder.path() / "midi.log").string();
  CommandResult result = RunTavik({"--headless", "--no-board", "--serial", name, "--midi-log",
                                   logPath, std::string(TAVIK_SOURCE_DIR) + "/demo/PIANO001.FIL"});

  // The log's bytes, in order, are the bytes the instrument got.
  std::vector<uint8_t> logged;
  std::vector<uint8_t> logBytes = folder.Read("midi.log");
  std::istringstream log(std::string(logBytes.begin(), logBytes.end()));
  std::string time, direction, hex;
  std::string text;
  while (std::getline(log, text)) {
    std::istringstream words(text);
    words >> time >> direction;
    if (direction != "out") continue;
    while (words >> hex) logged.push_back(static_cast<uint8_t>(std::stoul(hex, nullptr, 16)));
  }
  // The instrument's side reads what is still in the pty (up to thirty seconds on a loaded host).
  for (double deadline = HostSeconds() + 30; HostSeconds() < deadline; usleep(20'000)) {
    std::lock_guard<std::mutex> hold(lineLock);
    if (line.size() >= logged.size()) break;
  }
  stop = true;
  instrument.join();
  close(master);
  close(slave);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.front(), 0xFC);
  EXPECT_GT(line.size(), 100u) << "the song's notes";
  EXPECT_EQ(line, logged);
}

}  // namespace
