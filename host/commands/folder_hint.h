// The hint a run gives when the program shows the missing-directory question or Data Error on a
// folder that holds MIDI files: one line on standard error, in the run's language, that tavik
// import makes songs of them. It learns what the program shows from the program's own state
// (TavikProgram::waitingScreen) and the folder from the machine's DOS layer, looking at them a
// few times a second while the run's input is polled.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "machine/host_interfaces.h"
#include "machine/machine.h"

class FolderHint : public InputSource {
 public:
  FolderHint(int (*waitingScreen)(), std::vector<DriveMount> drives, std::string language)
      : waitingScreen_(waitingScreen), drives_(std::move(drives)), language_(std::move(language)) {}
  // The machine whose DOS layer has the current folder; before the program runs.
  void Attach(Machine& machine) { machine_ = &machine; }

  void Poll(uint64_t now_us, InputSink& machine) override;
  uint64_t NextDue_us() const override { return next_us_; }
  bool Live() const override { return false; }  // it gives the run nothing

 private:
  int (*waitingScreen_)();
  std::vector<DriveMount> drives_;
  std::string language_;
  Machine* machine_ = nullptr;
  uint64_t next_us_ = 0;
  std::set<std::string> said_;  // the folders hinted at, each once a run
};
