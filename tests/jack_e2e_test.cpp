// MIDI through RtMidi on a JACK server of its own (the dummy driver): what the program sends
// reaches jack_midi_dump at its time, and what jack_midiseq plays reaches the ReceiveRing.
// JACK moves MIDI at period boundaries (256 frames at 48 kHz, 5.3 ms), the tolerance here.
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "host/commands/midi_setup.h"
#include "host/instrument/rtmidi_ports.h"
#include "host/run/run_edge.h"
#include "machine/machine.h"
#include "midi/midi_port.h"
#include "tests/support/headless_machine.h"

namespace {

constexpr double kFrameRate = 48000;
constexpr double kPeriod_ms = 256 / kFrameRate * 1000;
constexpr int kSends = 9;  // messages sent to the monitor, 200 ms apart

// The server's own count of frames, read as a client of it. The dummy driver paces its periods
// by sleeping: on a loaded host they come late and its frames fall behind the host clock, so
// what passes through the server is timed in its frames, not in host time. A period that a
// client could not finish in time is an xrun, in which the server may drop what it carried; it
// tells its clients of each.
class ServerClock {
 public:
  explicit ServerClock(const std::string& server) {
    jack_status_t status{};
    client_ = jack_client_open("tavik-test-clock",
                               static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                               &status, server.c_str());
    if (client_ != nullptr) jack_set_xrun_callback(client_, CountXrun, &xruns_);
    if (client_ != nullptr && jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~ServerClock() {
    if (client_ != nullptr) jack_client_close(client_);
  }
  ServerClock(const ServerClock&) = delete;
  ServerClock& operator=(const ServerClock&) = delete;
  bool open() const { return client_ != nullptr; }
  // The server's estimate of its frame count now.
  jack_nframes_t Now() const { return jack_frame_time(client_); }
  int xruns() const { return xruns_.load(); }

 private:
  static int CountXrun(void* count) {
    ++*static_cast<std::atomic<int>*>(count);
    return 0;
  }
  jack_client_t* client_ = nullptr;
  std::atomic<int> xruns_{0};
};

// Milliseconds from frame a to frame b (the count wraps at 32 bits).
double FramesApart_ms(jack_nframes_t a, jack_nframes_t b) {
  return static_cast<jack_nframes_t>(b - a) / kFrameRate * 1000;
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

bool OnPath(const char* program) {
  std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A program this test starts and stops by its process id.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::string& outputFile) {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test, whatever happens to it
      FILE* out = std::fopen(outputFile.c_str(), "w");
      if (out) {
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(out), STDERR_FILENO);
      }
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() { Stop(); }
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }
  // SIGTERM, and SIGKILL for a program that does not end within two seconds of it.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; i++) usleep(10'000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

void QuietJack(const char* message) { (void)message; }

// True once the named server takes clients; false when jackd ended or ten seconds passed.
bool WaitForServer(const std::string& name, Child& jackd) {
  jack_set_error_function(QuietJack);
  jack_set_info_function(QuietJack);
  for (int i = 0; i < 200 && jackd.Running(); i++) {
    jack_status_t status{};
    jack_client_t* client = jack_client_open(
        "tavik-test-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
        &status, name.c_str());
    if (client != nullptr) {
      jack_client_close(client);
      return true;
    }
    usleep(50'000);
  }
  return false;
}

// Waits up to thirty seconds (a loaded machine) for a peer's output to hold text (a peer prints
// what it got a little after it got it, and a stop before that would lose it).
bool WaitForText(const std::filesystem::path& file, const std::string& text) {
  for (int i = 0; i < 600; i++) {
    std::ifstream in(file);
    std::stringstream contents;
    contents << in.rdbuf();
    if (contents.str().find(text) != std::string::npos) return true;
    usleep(50'000);
  }
  return false;
}

// Waits up to thirty seconds for a port whose name holds part.
bool WaitForPort(bool outputs, const std::string& part) {
  for (int i = 0; i < 600; i++) {
    for (const MidiPortEntry& port : EnumerateMidiPorts(outputs).ports) {
      if (port.name.find(part) != std::string::npos) return true;
    }
    usleep(50'000);
  }
  return false;
}

class JackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("jackd") || !OnPath("jack_midi_dump") || !OnPath("jack_midiseq"))
      GTEST_SKIP() << "jackd, jack_midi_dump or jack_midiseq is not installed";
    // One JACK test at a time on this computer (parallel test runs included): JACK keeps few
    // servers, and parallel ones under load would blur the timing.
    lockFd = open("/tmp/tavik-jack-test.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (lockFd >= 0) flock(lockFd, LOCK_EX);
    // A server of this test's own, so that nothing of anyone else's JACK is touched. No client
    // may start a server of its own: one that came up under this name before jackd would make
    // jackd fail.
    // One fixed name: JACK reclaims the registry entry of a server of the same name that has
    // gone, but never one of another name: a new name for every run would fill its few entries.
    serverName = "tavik-test";
    setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    jackd = std::make_unique<Child>(
        std::vector<std::string>{"jackd", "--no-realtime", "-n", serverName, "-d", "dummy", "-r",
                                 "48000", "-p", "256"},
        (folder.path() / "jackd.out").string());
    if (!WaitForServer(serverName, *jackd))
      GTEST_SKIP() << "jackd cannot start here: " << Read("jackd.out");
  }
  void TearDown() override {
    if (host) host->SetWake({});
    machine.reset();
    host.reset();
    peer.reset();
    jackd.reset();
    // A server stopped under its clients can leave their semaphores; only this server's go.
    if (!serverName.empty()) {
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
        if (entry.path().filename().string().find("_" + serverName + "_") != std::string::npos)
          std::filesystem::remove(entry.path(), ignored);
      }
    }
    if (lockFd >= 0) close(lockFd);
  }
  // A machine in real time connected to the host.
  void StartMachine(const MidiHostOptions& options) {
    std::string error;
    host = OpenMidiHost(options, error);
    ASSERT_TRUE(host) << error;
    MachineConfig config;
    config.clockMode = ClockMode::kReal;
    config.drives.push_back({'C', folder.path().string(), false});
    config.midiOut = host->sink();
    // The port's bytes come in as a run's do: through its edge, woken by the port's thread.
    if (InputSource* port = host->input()) edge.Add(port);
    edge.KeepReceived(host->received());
    config.input = &edge;
    machine = std::make_unique<Machine>(config);
    machine->MakeCurrent();
    edge.Attach(*machine);
    host->SetWake([this] { machine->Wake(); });
    ResetProgramState();
    ASSERT_EQ(OpenMidiPort(0), 0);
  }
  void RunFor_ms(uint64_t ms) {
    uint64_t end_us = machine->Now_us() + ms * 1000;
    while (machine->Now_us() < end_us) machine->InterruptiblePoint(30);
  }
  std::string Read(const char* name) {
    std::ifstream in(folder.path() / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempFolder folder;
  int lockFd = -1;
  std::string serverName;
  std::unique_ptr<Child> jackd, peer;
  std::unique_ptr<MidiHost> host;
  RunEdge edge;
  std::unique_ptr<Machine> machine;
};

TEST_F(JackTest, WhatIsSentReachesJackMidiDumpOnTime) {
  peer = std::make_unique<Child>(std::vector<std::string>{"jack_midi_dump", "-a"},
                                 (folder.path() / "dump.out").string());
  ASSERT_TRUE(WaitForPort(true, "midi-monitor:input")) << Read("jackd.out");
  MidiHostOptions options;
  options.out = "midi-monitor";
  options.outGiven = true;
  options.realTime = true;
  StartMachine(options);
  if (HasFatalFailure()) return;
  EXPECT_EQ(host->outputName(), "midi-monitor:input");
  // The connection to the monitor takes effect at a later period of the server.
  RunFor_ms(100);

  // Notes 60, 61 ... 200 ms of machine time apart, in running status after the first (the port
  // gets the status written out). The server's frame at each send is kept, and each gap at the
  // monitor is judged against the gap the server counted between the sends.
  ServerClock server(serverName);
  ASSERT_TRUE(server.open());
  std::vector<jack_nframes_t> sentFrames;
  SendMidiByte(0x90);
  for (int i = 0; i < kSends; ++i) {
    if (i > 0) RunFor_ms(200);
    sentFrames.push_back(server.Now());
    SendMidiByte(static_cast<uint8_t>(0x3C + i));
    SendMidiByte(0x64);
  }
  // A last message of its own, so the wait below knows every note has reached the monitor.
  RunFor_ms(100);
  for (uint8_t b : {0xB0, 0x7B, 0x00}) SendMidiByte(b);
  RunFor_ms(50);
  host->Close(machine->Now_us());
  WaitForText(folder.path() / "dump.out", "b0 7b 00");
  peer->Stop();

  // Lines "<frame>: 90 3c 64 note on ..."
  std::istringstream dump(Read("dump.out"));
  std::vector<std::pair<long, std::string>> events;
  std::string line;
  while (std::getline(dump, line)) {
    long frame = 0;
    char bytes[64] = {};
    if (std::sscanf(line.c_str(), " %ld: %63[0-9a-f ]", &frame, bytes) == 2) {
      std::string text(bytes);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      if (text.rfind("90 ", 0) == 0) events.emplace_back(frame, text);
    }
  }
  // Every note arrives whole, in order, unless the server dropped a period's data in an xrun.
  std::vector<long> frameOf(kSends, -1);
  int last = -1;
  for (const auto& [frame, text] : events) {
    unsigned note = 0, velocity = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "90 %x %x", &note, &velocity), 2) << text;
    const int i = static_cast<int>(note) - 0x3C;
    ASSERT_TRUE(i > last && i < kSends && velocity == 0x64) << Read("dump.out");
    frameOf[i] = frame;
    last = i;
  }
  const int lost = static_cast<int>(std::count(frameOf.begin(), frameOf.end(), -1));
  EXPECT_LE(lost, server.xruns()) << Read("dump.out");
  std::vector<double> lateness_ms;  // of each gap at the port against the gap it was sent with
  for (int i = 1; i < kSends; ++i) {
    if (frameOf[i - 1] < 0 || frameOf[i] < 0) continue;
    const double apart_ms = (frameOf[i] - frameOf[i - 1]) / kFrameRate * 1000;
    lateness_ms.push_back(apart_ms - FramesApart_ms(sentFrames[i - 1], sentFrames[i]));
  }
  ASSERT_GE(lateness_ms.size(), size_t(kSends / 2)) << Read("dump.out");
  // A server period that a loaded host runs late moves one message, not the many.
  EXPECT_NEAR(Median(lateness_ms), 0, 2 * kPeriod_ms);
}

TEST_F(JackTest, WhatJackMidiseqPlaysReachesTheReceiveRing) {
  // Middle C at the start of each 0.5 s loop, let go after 8000 frames (167 ms).
  peer = std::make_unique<Child>(
      std::vector<std::string>{"jack_midiseq", "tavikseq", "24000", "0", "60", "8000"},
      (folder.path() / "seq.out").string());
  ASSERT_TRUE(WaitForPort(false, "tavikseq:out")) << Read("jackd.out");
  MidiHostOptions options;
  options.in = "tavikseq";
  options.midiLog = (folder.path() / "midi.log").string();
  options.outGiven = true;
  options.out = "none";
  options.realTime = true;
  StartMachine(options);
  if (HasFatalFailure()) return;

  // Each note-on is timed by the server's frames when the program takes it: the loop is 24000
  // of them, however late the server's periods come on a loaded host.
  ServerClock server(serverName);
  ASSERT_TRUE(server.open());
  std::vector<int> received;
  std::vector<jack_nframes_t> noteOnFrames;
  uint64_t end_us = machine->Now_us() + 4'300'000;
  while (machine->Now_us() < end_us) {
    machine->InterruptiblePoint(30);
    for (int b = ReceiveMidiByte(); b != -1; b = ReceiveMidiByte()) {
      received.push_back(b);
      if (b == 0x90) noteOnFrames.push_back(server.Now());
    }
  }
  host->Close(machine->Now_us());
  ASSERT_GE(noteOnFrames.size(), 4u) << "received " << received.size() << " bytes";
  for (size_t i = 0; i + 2 < received.size(); i++) {
    if (received[i] == 0x90) {
      EXPECT_EQ(received[i + 1], 60);
    }
  }
  // One loop apart: the median of the loops heard (a late period or wake-up on a loaded host
  // moves one note, not the many). A period in which the server could not run every client (an
  // xrun) stretches the sequencer's own loop, so the loops are timed only when none came.
  std::vector<double> apart_ms;
  for (size_t i = 1; i < noteOnFrames.size(); ++i)
    apart_ms.push_back(FramesApart_ms(noteOnFrames[i - 1], noteOnFrames[i]));
  if (server.xruns() == 0) {
    EXPECT_NEAR(Median(apart_ms), 500, 2 * kPeriod_ms);
  } else {
    std::printf("loops not timed: the server reported %d xruns\n", server.xruns());
  }
  EXPECT_NE(Read("midi.log").find(" in 90 3c "), std::string::npos) << Read("midi.log");
}

TEST_F(JackTest, AServerThatStopsWhilePlayingLeavesTheRunGoing) {
  peer = std::make_unique<Child>(std::vector<std::string>{"jack_midi_dump"},
                                 (folder.path() / "dump.out").string());
  ASSERT_TRUE(WaitForPort(true, "midi-monitor:input")) << Read("jackd.out");
  MidiHostOptions options;
  options.out = "midi-monitor";
  options.outGiven = true;
  options.realTime = true;
  options.midiLog = (folder.path() / "midi.log").string();
  StartMachine(options);
  if (HasFatalFailure()) return;
  testing::internal::CaptureStderr();
  peer->Stop();
  jackd->Stop();
  for (int i = 0; i < 100; i++) {
    SendMidiByte(0x90);
    SendMidiByte(0x3C);
    SendMidiByte(0x40);
    RunFor_ms(1);
  }
  host->Close(machine->Now_us());
  std::string err = testing::internal::GetCapturedStderr();
  size_t warnings = 0;
  for (size_t at = err.find("tavik: warning"); at != std::string::npos;
       at = err.find("tavik: warning", at + 1))
    warnings++;
  EXPECT_LE(warnings, 1u) << err;
  // The run went on to the end: every message is in the log.
  std::istringstream log(Read("midi.log"));
  std::string line;
  size_t lines = 0;
  while (std::getline(log, line)) lines += line.find(" out 90 3c 40") != std::string::npos;
  EXPECT_EQ(lines, 100u);
}

}  // namespace

namespace {

TEST_F(JackTest, TheBinaryPlaysASongToJackInRealTime) {
  peer = std::make_unique<Child>(std::vector<std::string>{"jack_midi_dump", "-a"},
                                 (folder.path() / "dump.out").string());
  ASSERT_TRUE(WaitForPort(true, "midi-monitor:input")) << Read("jackd.out");
  CommandResult result =
      RunTavik({"--headless", "--clock", "real", "--timeout", "3", "--midi-out", "midi-monitor",
                std::string(TAVIK_SOURCE_DIR) + "/demo/PIANO001.FIL"});
  WaitForText(folder.path() / "dump.out", ": b0 7b 00");
  peer->Stop();
  EXPECT_EQ(result.exitCode, 124) << "ended by the timeout: " << result.err;
  std::string dump = Read("dump.out");
  EXPECT_NE(dump.find(": 90 "), std::string::npos) << "notes played: " << dump;
  EXPECT_NE(dump.find(": b0 7b 00"), std::string::npos) << "all notes off at the end: " << dump;
}

}  // namespace
