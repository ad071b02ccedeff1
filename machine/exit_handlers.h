// Exit handlers (atexit) and the program's exit.
#pragma once

#include <vector>

class ExitHandlers {
 public:
  void Reset() { handlers_.clear(); exiting_ = false; }
  void Add(void (*handler)()) { handlers_.push_back(handler); }
  // Runs the handlers in reverse order of registration, then throws ProgramExit{code}.
  [[noreturn]] void Exit(int code);
  bool breakIgnored = false;

 private:
  std::vector<void (*)()> handlers_;
  bool exiting_ = false;
};
