/*
 * Runs a program under strace inside the given folder and hands back its exit code with the log's
 * lines.
 */
#include "tests/support/traced_calls.h"

#include <cstdlib>
#include <fstream>

#include "tests/app_fixtures.h"
#include "tests/support/headless_machine.h"

using app_fixtures::ShellQuoted;

std::optional<TracedRun> TraceCalls(const std::string& program, const std::vector<std::string>& arguments,
                                    const std::filesystem::path& folder, const std::string& calls) {
  const std::filesystem::path log = folder / "strace.log";
  std::string command = "strace -f -qq -y -e trace=" + calls + " -o " + ShellQuoted(log.string()) + " " + ShellQuoted(program);
  for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
  int code = 0;
  // The program's own output is dropped, so the echoed status is the only text left to parse.
  std::string out = ShellOutput("cd " + ShellQuoted(folder.string()) + " && " + command + " >/dev/null 2>&1; echo $?", code);
  std::ifstream in(log);
  if (!in) return std::nullopt;
  TracedRun run;
  run.exitCode = std::atoi(out.c_str());
  for (std::string line; std::getline(in, line);) run.calls.push_back(line);
  std::filesystem::remove(log);
  // An empty log counts as no trace, even when the program ran but made none of the chosen calls.
  if (run.calls.empty()) return std::nullopt;
  return run;
}
