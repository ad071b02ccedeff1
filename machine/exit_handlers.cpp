#include "machine/exit_handlers.h"

#include "machine/machine.h"

void ExitHandlers::Exit(int code) {
  exiting_ = true;
  // Each handler leaves the list before it runs, so one that exits again does not run twice and
  // the rest still run, in reverse order of registration.
  while (!handlers_.empty()) {
    void (*handler)() = handlers_.back();
    handlers_.pop_back();
    if (handler != nullptr) handler();
  }
  throw ProgramExit{finish ? finish(code) : code};
}
