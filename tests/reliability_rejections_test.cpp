// Rejections of the real tavik binary: a bad host option, option value or key-script line is one
// line on standard error and exit code 2, with nothing run; a bad settings file beside the
// executable leaves the defaults and the run goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/app_fixtures.h"

namespace {

using namespace app_fixtures;

TEST(Rejections, ABadHostOptionOrScriptLineIsOneLineAndCode2) {
  TempFolder folder;
  folder.Write("cr.keys", {'k', 'e', 'y', ' ', 'F', 'k', '\r', '#', '\n'});
  folder.Write("esc.keys", {'w', 'a', 'i', 't', ' ', '1', '\n', 0x1B, '[', '2', 'J', '\n'});
  folder.Write("long.keys", std::vector<uint8_t>(100000, 'x'));
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--timeout", "abc"},
      {"--timeout", "-1"},
      {"--memory", "99999999999"},
      {"--timer-clock", "3"},
      {"--scale", "0"},
      {"--keys", "cr.keys"},
      {"--keys", "esc.keys"},
      {"--keys", "long.keys"},
      {"--keys", "missing.keys"},
      {"--drive", "1=/tmp"},
      {"--drive", "C"},
  };
  for (const auto& options : cases) {
    SCOPED_TRACE(options.front() + " " + options.back());
    std::vector<std::string> arguments = {"--headless"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(std::string(TAVIK_SOURCE_DIR) + "/demo");
    CommandResult result = RunTavik(arguments, folder.path());
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.rfind("tavik: ", 0), 0u) << result.err;
    EXPECT_EQ(result.err.find_first_of("\r\x1b"), std::string::npos) << result.err;
    EXPECT_LT(result.err.size(), 400u) << "one line, not the whole bad input";
    EXPECT_EQ(result.out, "") << "nothing ran";
  }
}

// Settings files of random bytes (NULs, Ctrl-Z, overlong lines, no line ends) beside a copy of
// the binary: the start goes on with the defaults, a song plays and Q ends the run.
TEST(Rejections, BadSettingsFilesLeaveTheDefaults) {
  TempFolder program;
  fs::path binary = program.path() / "tavik";
  fs::copy_file(TAVIK_BINARY, binary);
  WriteSongFolder(program.path() / "SONGS", NumberedSongs(1));
  uint32_t seed = 12345;
  for (const char* extension : {"TNF", "PAL", "INI"}) {
    std::vector<uint8_t> bytes(3000);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    WriteBytes(program.path() / ("TAVIK." + std::string(extension)), bytes);
  }
  RunOptions options;
  options.binary = binary;
  options.dosArguments = {"SONGS", "/A0"};
  options.keys = "wait 800\nkey P\nwait 1500\nkey Q\n";
  TavikRun run = RunTavikWith(options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(NotesPlayed(run.midi), (std::vector<int>{61}));
}

}  // namespace
