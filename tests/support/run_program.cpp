// RunProgram lives in a file of its own, so that tests that never run the program do not need
// its entry point to link.
#include <string>
#include <vector>

#include "app/startup.h"
#include "tests/support/argument_vector.h"
#include "tests/support/headless_machine.h"

int RunProgram(const std::vector<std::string>& dosArguments) {
  ArgumentVector argv(Machine::Current().config().programPath, dosArguments);
  try {
    TavikMain(argv.count(), argv.data());
  } catch (const ProgramExit& exit) {
    return exit.code;
  } catch (const RunEnded& ended) {
    return ended.code;
  }
}
