// Every outside command that the tests and the scripts run comes from a package that
// scripts/install-deps.sh installs, or from a package that every Debian system has (a minbase
// one too). tests/outside_commands.txt names each command's package; the commands are read from
// the tests' sources (the shell text of their string literals) and the scripts, so a command a
// developer's machine happens to have fails here, not on a user's fresh machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/headless_machine.h"
#include "tests/support/shell_commands.h"

namespace {

namespace fs = std::filesystem;

const fs::path kTop = TAVIK_SOURCE_DIR;
const fs::path kListing = kTop / "tests/outside_commands.txt";

// The programs of our own build, which no package brings.
const std::set<std::string> kOwnPrograms = {"tavik", "machine_demo"};

struct Listed {
  std::string command, package;
  bool base = false;  // the package is essential or required: every Debian system has it
  std::string orFrom;  // "or PACKAGE": a package that may bring the command instead
};

struct Use {
  std::string command;
  std::string where;  // file:line
};

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Output(const std::string& command) {
  int ignored = 0;
  return ShellOutput(command, ignored);
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::vector<Listed> ReadListing(const std::string& text) {
  std::vector<Listed> listing;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> w = Words(line.substr(0, line.find('#')));
    if (w.size() < 2) continue;
    listing.push_back({w[0], w[1], w.size() > 2 && w[2] == "base", w.size() > 3 && w[2] == "or" ? w[3] : ""});
  }
  return listing;
}

// The shell's own commands (echo, kill, test ...) run no program.
const std::set<std::string>& ShellBuiltins() {
  static const std::set<std::string> builtins = [] {
    std::vector<std::string> w = Words(Output("bash -c 'compgen -b; compgen -k'"));
    return std::set<std::string>(w.begin(), w.end());
  }();
  return builtins;
}

std::string FindOnPath(const std::string& command) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / command;
    if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate.string();
  }
  return {};
}

// The files whose commands count: the tests, their helpers and the scripts. The scanner and this
// test name commands as data, not to run them.
std::vector<fs::path> SourcesThatRunCommands() {
  std::vector<fs::path> files = {kTop / ".ci/run"};
  const std::vector<std::pair<std::string, std::vector<std::string>>> folders = {
      {"tests", {".cpp", ".h", ".sh"}}, {"tests/support", {".cpp", ".h"}}, {"tests/machine_demo", {".cpp"}},
      {"scripts", {".sh"}},             {"bench", {".sh"}}};
  for (const auto& [folder, endings] : folders)
    for (const fs::directory_entry& e : fs::directory_iterator(kTop / folder))
      if (std::find(endings.begin(), endings.end(), e.path().extension()) != endings.end()) files.push_back(e.path());
  std::erase_if(files, [](const fs::path& f) {
    return f.filename() == "shell_commands.cpp" || f.filename() == "outside_commands_test.cpp";
  });
  std::sort(files.begin(), files.end());
  return files;
}

// Every program the sources run: a listed command, or any word in a command's place that names a
// program on this machine's PATH.
std::vector<Use> CommandsRun(const std::vector<Listed>& listing) {
  std::set<std::string> listed;
  for (const Listed& l : listing) listed.insert(l.command);
  const ProgramTest isProgram = [&](const std::string& word) {
    if (listed.count(word)) return true;
    if (kOwnPrograms.count(word) || ShellBuiltins().count(word)) return false;
    return !FindOnPath(word).empty();
  };
  std::vector<Use> uses;
  for (const fs::path& file : SourcesThatRunCommands()) {
    const std::string text = ReadText(file);
    const bool cpp = file.extension() == ".cpp" || file.extension() == ".h";
    for (const CommandWord& c : cpp ? CommandsOfCpp(text, isProgram) : CommandsOfShell(text, isProgram))
      uses.push_back({c.name, fs::relative(file, kTop).string() + ":" + std::to_string(c.line)});
  }
  return uses;
}

// What is wrong between the commands run, the listing and install-deps.sh's packages.
std::vector<std::string> ListingFaults(const std::vector<Use>& uses, const std::vector<Listed>& listing,
                                       const std::vector<std::string>& installed) {
  std::vector<std::string> faults;
  std::map<std::string, const Listed*> byCommand;
  for (const Listed& l : listing) byCommand[l.command] = &l;
  std::set<std::string> run;
  for (const Use& u : uses) {
    run.insert(u.command);
    if (byCommand.count(u.command) == 0)
      faults.push_back(u.where + " runs " + u.command + ", which tests/outside_commands.txt does not list");
  }
  for (const Listed& l : listing) {
    if (!run.count(l.command)) faults.push_back(l.command + " is listed but nothing runs it");
    if (!l.base && std::find(installed.begin(), installed.end(), l.package) == installed.end())
      faults.push_back(l.command + " comes from " + l.package + ", which scripts/install-deps.sh does not install");
  }
  std::sort(faults.begin(), faults.end());
  faults.erase(std::unique(faults.begin(), faults.end()), faults.end());
  return faults;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

bool Names(const std::vector<std::string>& faults, const std::string& a, const std::string& b) {
  return std::any_of(faults.begin(), faults.end(), [&](const std::string& f) {
    return f.find(a) != std::string::npos && f.find(b) != std::string::npos;
  });
}

// The scanner on the forms the tests use, with a fixed set of programs.
TEST(ShellCommands, FindsTheProgramsThatShellTextAndLiteralsRun) {
  const std::set<std::string> programs = {"timeout", "xvfb-run", "sh", "xdotool", "sed", "rm", "jackd", "mount",
                                          "clear", "grep", "apt-get", "env", "play", "cut"};
  const ProgramTest isProgram = [&](const std::string& w) { return programs.count(w) > 0; };
  struct Case {
    bool cpp;
    std::string text, expected;
  };
  const Case cases[] = {
      {false, "timeout 120 xvfb-run -a -s '-screen 0 1x1x24' sh session.sh >out 2>&1", "timeout xvfb-run sh"},
      {false, "w=$(xdotool search --name x | sed -n 1p)\necho \"$(grep -c y z)\"", "xdotool sed grep"},
      {false, "trap 'rm -rf \"$work\"' EXIT\nsu nobody -s /bin/sh -c 'clear; play'", "rm clear play"},
      {false, "await() { eval \"$1\"; }\nawait 'sed -n 1p f && ! grep -q x f'\neval \"cut -c1 f\"", "sed grep cut"},
      {false, "for c in xdotool jackd; do command -v $c; done; command -v grep", "xdotool jackd grep"},
      {false, "run() { \"$@\"; }\nrun $sudo apt-get update\npackages=(\n  play # sound\n  cut\n)", "apt-get"},
      {false, "env -u LANG X=1 grep a b  # play\necho play sed | cut -c1", "env grep cut"},
      {true, "std::system((\"mount -t tmpfs tmpfs \" + Quoted(p) + \" 2>/dev/null\").c_str());", "mount"},
      {true, "const std::string s = Start(\"--scale 1\") +\n  \"x=$(xdotool getwindowgeometry)\\n\"\n  \"sleep 1\\n\"\n  \"clear -x\\n\";",
       "xdotool clear"},
      {true, "EXPECT_EQ(a, b) << \"clear at the start\"; f(\"play\", \"w\"); g(\"TAVIK (play one)\");", ""},
      {true, "if (!OnPath(\"jackd\")) return; Child({\"timeout\", \"5\", \"sed\", \"-n\"});", "jackd timeout sed"},
  };
  for (const Case& c : cases) {
    std::string found;
    for (const CommandWord& w : c.cpp ? CommandsOfCpp(c.text, isProgram) : CommandsOfShell(c.text, isProgram))
      found += (found.empty() ? "" : " ") + w.name;
    EXPECT_EQ(found, c.expected) << c.text;
  }
}

class OutsideCommands : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    listing_ = ReadListing(ReadText(kListing));
    installed_ = PackageList(ReadText(kTop / "scripts/install-deps.sh"));
    uses_ = CommandsRun(listing_);
  }
  static std::vector<Listed> listing_;
  static std::vector<std::string> installed_;
  static std::vector<Use> uses_;
};
std::vector<Listed> OutsideCommands::listing_;
std::vector<std::string> OutsideCommands::installed_;
std::vector<Use> OutsideCommands::uses_;

TEST_F(OutsideCommands, EveryCommandRunIsListedAndItsPackageInstalled) {
  ASSERT_FALSE(listing_.empty());
  ASSERT_FALSE(installed_.empty());
  const std::vector<std::string> faults = ListingFaults(uses_, listing_, installed_);
  EXPECT_TRUE(faults.empty()) << Lines(faults);
}

// The check finds the fault it is for: the window test's xprop, whose x11-utils was once missing
// from the install list, and a command run that the listing leaves out.
TEST_F(OutsideCommands, AMissingPackageOrAnUnlistedCommandIsFound) {
  std::vector<std::string> withoutX11Utils = installed_;
  std::erase(withoutX11Utils, "x11-utils");
  EXPECT_TRUE(Names(ListingFaults(uses_, listing_, withoutX11Utils), "xprop", "x11-utils"))
      << "the window test's xprop must need x11-utils";
  std::vector<Listed> withoutXprop = listing_;
  std::erase_if(withoutXprop, [](const Listed& l) { return l.command == "xprop"; });
  EXPECT_TRUE(Names(ListingFaults(CommandsRun(withoutXprop), withoutXprop, installed_),
                    "tests/e2e_window_test.cpp:", "runs xprop"));
}

// After install-deps.sh each listed command is on PATH, from the package the listing names, and a
// package listed as base is one that every Debian system has.
TEST_F(OutsideCommands, EveryListedCommandIsOnPathFromItsPackage) {
  std::string paths;
  std::map<std::string, std::vector<std::string>> candidates;  // command: paths dpkg may know it by
  for (const Listed& l : listing_) {
    const std::string found = FindOnPath(l.command);
    if (found.empty()) {
      ADD_FAILURE() << l.command << " (" << l.package << ") is not on PATH";
      continue;
    }
    std::error_code error;
    const std::string real = fs::canonical(found, error).string();
    for (const std::string& p : {found, real}) {
      candidates[l.command].push_back(p);
      // A merged /usr: dpkg may know /usr/bin/sh as /bin/sh.
      if (p.rfind("/usr/", 0) == 0) candidates[l.command].push_back(p.substr(4));
    }
    for (const std::string& p : candidates[l.command]) paths += " '" + p + "'";
  }
  std::map<std::string, std::string> owner;  // path: package
  std::istringstream owners(Output("dpkg-query -S" + paths + " 2>/dev/null"));
  for (std::string line; std::getline(owners, line);) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos || line.rfind("diversion by ", 0) == 0) continue;
    owner[line.substr(colon + 2)] = line.substr(0, std::min(line.find_first_of(":,"), colon));
  }
  std::string packages;
  for (const Listed& l : listing_) {
    std::string from;
    for (const std::string& p : candidates[l.command])
      if (from.empty() && owner.count(p)) from = owner[p];
    if (!candidates[l.command].empty()) {
      EXPECT_TRUE(from == l.package || (!l.orFrom.empty() && from == l.orFrom))
          << l.command << " at " << candidates[l.command].front() << " comes from '" << from << "', not "
          << l.package << (l.orFrom.empty() ? "" : " or " + l.orFrom);
    }
    if (l.base) packages += " " + l.package;
  }
  std::istringstream kinds(Output("dpkg-query -W -f='${Package} ${Essential} ${Priority}\\n'" + packages));
  for (std::string line; std::getline(kinds, line);) {
    std::vector<std::string> w = Words(line);
    EXPECT_TRUE(w.size() >= 2 && (w[1] == "yes" || w.back() == "required"))
        << line << ": a package that a minbase system may lack belongs in scripts/install-deps.sh";
  }
}

}  // namespace
