// What every command does the same way: its one-line errors ("tavik: ...", "tavik import: ...")
// and its signal policy. The exit codes are in host/run/exit_codes.h.
#pragma once

#include <signal.h>

#include <string>

class RunEdge;

// The one line on standard error for something that went wrong: "COMMAND: LINE".
void SayError(const char* command, const std::string& line);
// A warning line, for what is wrong but does not stop the command: "COMMAND: warning: LINE".
void SayWarning(const char* command, const std::string& line);

// The signals that end a command as closing the window ends a run: Ctrl+C, a terminal that went
// away, kill. While an EndSignals lives, such a signal no longer kills the process at once: the
// first is kept, and handed to the run's edge when one is attached, so that whatever the program
// does with its own break key the run ends at its next interruptible point with every output
// finished. Afterwards the signals do as they did before. Ctrl+C and the hangup that the parent
// ignored (a background job of a script, nohup) stay ignored; kill always ends the run.
class EndSignals {
 public:
  EndSignals();
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // The number of the first end signal that came, 0 for none; from any thread.
  static int Received();
  // From here on a signal ends the run through edge, with 128 + its number; one that came
  // already does so now.
  void ForwardTo(RunEdge& edge);
  // The run is over: a late signal has nothing left to end.
  void StopForwarding();

 private:
  struct sigaction previous_[3];  // SIGINT, SIGHUP, SIGTERM as they were
};

// While it lives, a reader of standard output that goes away (a closed pipe) is only a write
// that fails; afterwards SIGPIPE does as it did before.
class BrokenPipeIgnored {
 public:
  BrokenPipeIgnored();
  ~BrokenPipeIgnored();
  BrokenPipeIgnored(const BrokenPipeIgnored&) = delete;
  BrokenPipeIgnored& operator=(const BrokenPipeIgnored&) = delete;

 private:
  struct sigaction previous_;
};
