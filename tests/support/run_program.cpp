// RunProgram lives in a file of its own, so that tests that never run the program do not need
// its entry point to link.
#include <string>
#include <vector>

#include "app/startup.h"
#include "tests/support/headless_machine.h"

int RunProgram(const std::vector<std::string>& dosArguments) {
  std::vector<std::string> strings = {Machine::Current().config().programPath};
  strings.insert(strings.end(), dosArguments.begin(), dosArguments.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  try {
    TavikMain(static_cast<int>(strings.size()), argv.data());
  } catch (const ProgramExit& exit) {
    return exit.code;
  } catch (const RunEnded& ended) {
    return ended.code;
  }
}
