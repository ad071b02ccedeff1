// A command run under strace, for tests that count what it asks of the system (the renames and
// fsyncs of a save).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct TracedRun {
  int exitCode = -1;
  std::vector<std::string> calls;  // one line a call, as strace writes it
};

// Runs program with arguments in folder under strace -f, tracing the calls named (strace's
// -e trace= list), descriptors shown with their paths (-y); nothing when strace cannot trace
// here.
std::optional<TracedRun> TraceCalls(const std::string& program, const std::vector<std::string>& arguments,
                                    const std::filesystem::path& folder, const std::string& calls);
