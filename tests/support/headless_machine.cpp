/*
 * Drives the program for tests in two ways: as a machine inside the test process, or as a child
 * process. In the first, HeadlessMachine fills the gaps in a config with its own sink, input
 * sources and drive folder, and makes the machine current. Tests queue keys and MIDI bytes, and a
 * poll through InputSources delivers what is due. In the second, RunTavik and ShellOutput start a
 * real process, collect its output and turn its wait status into an exit code.
 */
#include "tests/support/headless_machine.h"

#include "machine/services.h"
#include "tests/support/argument_vector.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>

std::vector<uint8_t> RecordingMidiSink::Values() const {
  std::vector<uint8_t> values;
  values.reserve(bytes.size());
  for (const auto& [time_us, byte] : bytes) values.push_back(byte);
  return values;
}

namespace {

// Input may be queued before a machine is current, and then there is nothing to wake.
void WakeCurrentMachine() {
  if (Machine::HasCurrent()) Machine::Current().Wake();
}

}  // namespace

void FeedMidiSource::Feed(std::vector<uint8_t> bytes) {
  waiting.insert(waiting.end(), bytes.begin(), bytes.end());
  WakeCurrentMachine();
}

void FeedMidiSource::Poll(uint64_t now_us, InputSink& machine) {
  if (waiting.empty()) return;
  machine.MidiIn(now_us, waiting);
  waiting.clear();
}

void InputSources::Poll(uint64_t now_us, InputSink& machine) {
  for (InputSource* source : sources_) source->Poll(now_us, machine);
}

// UINT64_MAX means that nothing is due, so it is also the answer for an empty list of sources.
uint64_t InputSources::NextDue_us() const {
  uint64_t due = UINT64_MAX;
  for (const InputSource* source : sources_) due = std::min(due, source->NextDue_us());
  return due;
}

bool InputSources::Live() const {
  for (const InputSource* source : sources_)
    if (source->Live()) return true;
  return false;
}

namespace {

void InsertInOrder(std::deque<TimedKeys::Entry>& entries, TimedKeys::Entry entry) {
  // After every entry at the same time, so that keys given together keep their order.
  auto at = std::upper_bound(entries.begin(), entries.end(), entry.at_us,
                             [](uint64_t t, const TimedKeys::Entry& e) { return t < e.at_us; });
  entries.insert(at, entry);
  WakeCurrentMachine();
}

}  // namespace

void TimedKeys::Press(uint64_t at_us, uint8_t scanCode, uint8_t charCode) {
  InsertInOrder(entries, {at_us, {KeyEvent::Type::kPress, scanCode, charCode}});
}

void TimedKeys::Down(uint64_t at_us, uint8_t scanCode, uint8_t charCode) {
  InsertInOrder(entries, {at_us, {KeyEvent::Type::kDown, scanCode, charCode}});
}

void TimedKeys::Up(uint64_t at_us, uint8_t scanCode) {
  InsertInOrder(entries, {at_us, {KeyEvent::Type::kUp, scanCode, 0}});
}

void TimedKeys::Pointer(uint64_t at_us, KeyEvent::Type type, int16_t x, int16_t y) {
  InsertInOrder(entries, {at_us, {type, kScanPointer, 0, x, y}});
}

void TimedKeys::Watch(uint64_t interval_us, std::function<void(Machine&)> watch) {
  watch_ = std::move(watch);
  watchInterval_us_ = interval_us;
  // Zero makes the first call fall on the next poll; UINT64_MAX takes a stopped watch out of
  // NextDue_us.
  nextWatch_us_ = watch_ ? 0 : UINT64_MAX;
  WakeCurrentMachine();
}

void TimedKeys::Poll(uint64_t now_us, InputSink& machine) {
  // Relies on the time order of entries: the first one still in the future ends the loop. The
  // event is copied out because pop_front destroys its entry.
  while (!entries.empty() && entries.front().at_us <= now_us) {
    KeyEvent event = entries.front().event;
    entries.pop_front();
    machine.Key(event);
  }
  if (watch_ && now_us >= nextWatch_us_) {
    // Counted from this poll, not from the time that was due, so a late poll causes one call and
    // no burst. With an interval of 1000, a poll at 2500 sets the next call for 3500.
    nextWatch_us_ = now_us + watchInterval_us_;
    watch_(Machine::Current());
  }
}

uint64_t TimedKeys::NextDue_us() const {
  return std::min(entries.empty() ? UINT64_MAX : entries.front().at_us, nextWatch_us_);
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavik-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so path_ can be taken from pattern only
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::Write(const std::string& relative,
                                        const std::vector<uint8_t>& bytes) const {
  std::filesystem::path file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

// A file that cannot be opened reads as empty, the same as a file with no bytes.
std::vector<uint8_t> TempFolder::Read(const std::string& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

HeadlessMachine::HeadlessMachine(MachineConfig config) {
  // Set whatever the caller asked for; the settings below are only defaults for what the caller
  // left out.
  config.clockMode = ClockMode::kVirtual;
  if (config.drives.empty()) config.drives.push_back({'C', driveC_.path().string(), false});
  if (config.midiOut == nullptr) config.midiOut = &midiOut;
  // A caller with its own input must include keys and midiIn in it, or what a test queues there is
  // not polled through this config.
  if (config.input == nullptr) config.input = &keysAndMidi_;
  if (!config.consoleOut) {
    config.consoleOut = [this](const std::string& text) { consoleLines.push_back(text); };
  }
  machine_ = std::make_unique<Machine>(std::move(config));
  machine_->MakeCurrent();
}

HeadlessMachine::~HeadlessMachine() = default;

std::string HeadlessMachine::ConsoleText() const {
  std::string text;
  for (const std::string& line : consoleLines) text += line;
  return text;
}

void HeadlessMachine::Run_us(uint64_t duration_us, uint32_t step_us) {
  // A zero step would ask for no time to pass, and the loop below ends only when the clock moves.
  if (step_us == 0) step_us = 1;
  uint64_t end_us = machine_->Now_us() + duration_us;
  while (machine_->Now_us() < end_us) machine_->InterruptiblePoint(step_us);
}

namespace {

constexpr int kRunTimeout_s = 120;  // a hung run fails its test instead of stalling the suite

// A descriptor of -1 was never opened. If the second pipe2 fails, the first pair is closed and the
// others are skipped.
void CloseBoth(int fds[2]) {
  if (fds[0] >= 0) close(fds[0]);
  if (fds[1] >= 0) close(fds[1]);
}

}  // namespace

std::string ShellOutput(const std::string& command, int& exitCode) {
  std::string out;
  // Stays -1 if popen fails.
  exitCode = -1;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int status = pclose(pipe);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

CommandResult RunTavik(const std::vector<std::string>& arguments,
                       const std::filesystem::path& workingFolder,
                       const std::string& standardInput) {
  CommandResult result;
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  // O_CLOEXEC closes the original pipe ends at exec; the copies dup2 makes do not inherit the
  // flag, so the child keeps just its three standard streams.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    CloseBoth(in);
    CloseBoth(out);
    CloseBoth(err);
    result.err = "cannot make pipes";
    return result;
  }

  ArgumentVector argv(TAVIK_BINARY, arguments);

  pid_t child = fork();
  if (child == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // _exit leaves without flushing the stdio buffers copied from the parent, which would print
    // their contents twice.
    if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) _exit(126);
    execv(argv.data()[0], argv.data());
    _exit(127);
  }
  // The parent must drop the child's ends: while it held a write end itself, reading that pipe
  // would never reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (child < 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    result.err = "cannot fork";
    return result;
  }

  // Feed standard input and collect both outputs together, so that no pipe fills and stalls.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  int inFd = in[1];
  if (standardInput.empty()) {
    // Closing at once gives the child end of file instead of a wait for input.
    close(inFd);
    inFd = -1;
  }
  int outFd = out[0], errFd = err[0];
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool killed = false;
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int count = 0;
    if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
    if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
    // The one-second limit lets the time check below run even when the child is silent.
    int ready = poll(fds, static_cast<nfds_t>(count), 1000);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!killed && now.tv_sec - start.tv_sec > kRunTimeout_s) {
      // The loop goes on after the kill, to gather what is left in the pipes until both reach end
      // of file.
      kill(child, SIGKILL);
      killed = true;
    }
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      // Any event counts, not only POLLIN: a hang-up must lead to the read that returns 0 and
      // closes the descriptor.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t n = write(inFd, standardInput.data() + written, standardInput.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        // With SIGPIPE ignored, a child that closed its input early shows up here as a failed
        // write, and the rest of the input is dropped.
        if (n < 0 || written == standardInput.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      std::string& target = fds[i].fd == outFd ? result.out : result.err;
      if (n > 0) {
        target.append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        (fds[i].fd == outFd ? outFd : errFd) = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);

  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // Follows the shell's convention, so a run ended by SIGKILL (9) gives 137.
    result.exitCode = 128 + WTERMSIG(status);
  }
  if (killed) result.err += "\n(run killed after " + std::to_string(kRunTimeout_s) + " s)";
  return result;
}
