// Finds the outside commands that shell text runs: the words where a command stands (first in a
// line or after | && || ; & ( and in $(...) or `...`), the commands that wrappers such as
// timeout, xvfb-run, env or setpriv start, the scripts of sh -c, trap, eval and the window
// sessions' await, the names that command -v looks
// for (and the tests' OnPath and Have checks) and the words of a for list. The shell text of a C++ source is its string literals, joined
// as the expression joins them. The caller says which words are programs (a word such as
// "window" in a message is not), and only those are kept.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct CommandWord {
  std::string name;
  int line = 0;  // in the file the text came from, from 1
};

// True for a word that names a program.
using ProgramTest = std::function<bool(const std::string&)>;

// The programs that shell text runs, with their lines.
std::vector<CommandWord> CommandsOfShell(std::string_view text, const ProgramTest& isProgram);

// The programs that a C++ source's string literals run.
std::vector<CommandWord> CommandsOfCpp(std::string_view source, const ProgramTest& isProgram);

// The packages of a bash script's packages=( ... ) list (scripts/install-deps.sh).
std::vector<std::string> PackageList(std::string_view script);
