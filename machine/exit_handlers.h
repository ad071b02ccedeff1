// Exit handlers (atexit) and the program's exit.
#pragma once

#include <functional>
#include <vector>

class ExitHandlers {
 public:
  void Reset() { handlers_.clear(); exiting_ = false; }
  void Add(void (*handler)()) { handlers_.push_back(handler); }
  // Runs the handlers in reverse order of registration, then finish, then throws
  // ProgramExit{code}.
  [[noreturn]] void Exit(int code);
  bool breakIgnored = false;
  // The machine's own last step once the program's handlers ran; the exit code to end with.
  std::function<int(int code)> finish;

 private:
  std::vector<void (*)()> handlers_;
  bool exiting_ = false;
};
