#include "host/commands/command_policy.h"

#include <iostream>

#include "host/run/exit_codes.h"
#include "host/run/run_edge.h"

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGHUP, SIGTERM};  // as EndSignals::previous_

// For the signal handler, which may only store a number and ask the run's edge to end the run
// (RunEdge::RequestEnd is async-signal-safe); the main line ends it at its next interruptible
// point. A signal that comes before the edge exists is kept and handed on when it does.
volatile sig_atomic_t endSignal = 0;
RunEdge* volatile signalledEdge = nullptr;

void OnEndSignal(int signalNumber) {
  if (endSignal == 0) endSignal = signalNumber;
  RunEdge* edge = signalledEdge;
  if (edge != nullptr) edge->RequestEnd(SignalExit(endSignal));
}

}  // namespace

void SayError(const char* command, const std::string& line) {
  std::cerr << command << ": " << line << "\n";
}

void SayWarning(const char* command, const std::string& line) {
  std::cerr << command << ": warning: " << line << "\n";
}

EndSignals::EndSignals() {
  endSignal = 0;
  signalledEdge = nullptr;
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnEndSignal;
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    const int signalNumber = kEndSignals[i];
    sigaction(signalNumber, nullptr, &previous_[i]);
    // The shell starts a background job with Ctrl+C ignored, nohup a command with the hangup
    // ignored: what the parent asked stays so. kill always ends the run.
    if (signalNumber != SIGTERM && previous_[i].sa_handler == SIG_IGN) continue;
    sigaction(signalNumber, &action, nullptr);
  }
}

EndSignals::~EndSignals() {
  for (size_t i = 0; i < std::size(kEndSignals); ++i)
    sigaction(kEndSignals[i], &previous_[i], nullptr);
  signalledEdge = nullptr;
}

int EndSignals::Received() { return endSignal; }

void EndSignals::ForwardTo(RunEdge& edge) {
  signalledEdge = &edge;
  if (endSignal != 0) edge.RequestEnd(SignalExit(endSignal));
}

void EndSignals::StopForwarding() { signalledEdge = nullptr; }

BrokenPipeIgnored::BrokenPipeIgnored() {
  struct sigaction ignore = {};
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous_);
}

BrokenPipeIgnored::~BrokenPipeIgnored() { sigaction(SIGPIPE, &previous_, nullptr); }
