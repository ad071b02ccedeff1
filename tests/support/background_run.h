// tavik in the background, headless in real time, with its standard error in a file: a test acts
// on the disk, runs other commands and sends signals at the moments the key script's
// screenshots mark.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/headless_machine.h"

class BackgroundRun {
 public:
  // tavik --headless --clock real --lang en --midi-out none --keys <keys> ARGUMENTS...
  BackgroundRun(const std::string& keys, const std::vector<std::string>& arguments);
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;
  pid_t pid() const { return child_; }
  void Signal(int signalNumber);
  // The exit code (-1 if it ended otherwise), once it has ended.
  int Wait();
  std::string Err() const;

 private:
  TempFolder scratch_;
  pid_t child_ = -1;
};

// Waits (up to 20 s) for a file, such as a screenshot the run writes at a known moment.
bool WaitForFile(const std::filesystem::path& file);
