/*
 * Runs the command-line parser on lists of arguments and checks the HostOptions it fills in, or
 * the error text it gives back. Accepted lines go through a helper that parses into a fresh
 * object, and a predicate then looks at just the fields its case is about; refused lines call the
 * parser directly, since there the return value and the message are under test. The drive test
 * works on a real folder and moves the process's working directory for the length of one parse.
 * The last test skips the parser and sets fields by hand, to check what is decided from them.
 */
#include "host/commands/play_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/support/headless_machine.h"

namespace {

// EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
// After a refused parse the options still go back to the caller, so its own check may fail as
// well; the parser's message is printed here.
HostOptions Parsed(const std::vector<std::string>& arguments) {
  HostOptions options;
  std::string error;
  EXPECT_TRUE(ParseHostOptions(arguments, options, error)) << error;
  return options;
}

// The predicate leaves the other fields unchecked, so a new option does not disturb the old cases.
// It cannot be printed, hence the text that names a failing case.
struct GoodCase {
  std::vector<std::string> arguments;
  std::function<bool(const HostOptions&)> holds;
  const char* what;
};

TEST(HostOptions, ValuesInBothFormsAndProgramArgumentsInOrder) {
  // Timeouts are held in microseconds, so "2.5" becomes 2,500,000 and ".001" becomes 1000. The
  // case with no arguments pins the defaults.
  const GoodCase cases[] = {
      {{"--headless", "SONGS"}, [](const HostOptions& o) { return o.headless; }, "headless flag"},
      {{"--clock", "real"}, [](const HostOptions& o) { return o.clock == ClockMode::kReal; }, "clock real"},
      {{"--clock=virtual"}, [](const HostOptions& o) { return o.clock == ClockMode::kVirtual; }, "clock=virtual"},
      {{"--timeout", "90"}, [](const HostOptions& o) { return o.timeout_us == 90'000'000; }, "whole seconds"},
      {{"--timeout=2.5"}, [](const HostOptions& o) { return o.timeout_us == 2'500'000; }, "decimal seconds"},
      {{"--timeout", ".001"}, [](const HostOptions& o) { return o.timeout_us == 1000; }, "a millisecond"},
      {{"--timer-clock", "1.9968"}, [](const HostOptions& o) { return o.timerClock19968; }, "1.9968 MHz"},
      {{"--timer-clock=2.4576"}, [](const HostOptions& o) { return !o.timerClock19968; }, "2.4576 MHz"},
      {{"--memory", "256"}, [](const HostOptions& o) { return o.memoryKb == 256; }, "memory"},
      {{"--scale=3", "--fullscreen"}, [](const HostOptions& o) { return o.scale == 3 && o.fullscreen; }, "window"},
      {{"--midi-out", "synth"}, [](const HostOptions& o) { return o.midiOut == "synth" && o.midiOutGiven; }, "midi out"},
      {{"--midi-out=none"}, [](const HostOptions& o) { return o.midiOut == "none" && o.midiOutGiven; }, "midi out none"},
      {{}, [](const HostOptions& o) { return !o.midiOutGiven && o.memoryKb == 512 && o.scale == 2; }, "defaults"},
      {{"--keys", "-", "--screenshot=a.png"}, [](const HostOptions& o) { return o.keysFile == "-" && o.screenshot == "a.png"; }, "files"},
      {{"--no-board", "--serial", "/dev/pts/3"}, [](const HostOptions& o) { return o.noBoard && o.serial == "/dev/pts/3"; }, "ports"},
      {{"--midi-log=l", "--record-smf", "s.mid", "--render-wav", "w.wav", "--soundfont=f.sf2"},
       [](const HostOptions& o) { return o.midiLog == "l" && o.recordSmf == "s.mid" && o.renderWav == "w.wav" && o.soundfont == "f.sf2"; },
       "writers"},
      {{"A:\\SONGS", "--headless", "/I3", "/C2"},
       [](const HostOptions& o) { return o.headless && o.programArguments == std::vector<std::string>{"A:\\SONGS", "/I3", "/C2"}; },
       "host options between program arguments"},
      {{"--", "--headless", "x"},
       [](const HostOptions& o) { return !o.headless && o.programArguments == std::vector<std::string>{"--headless", "x"}; },
       "everything after -- goes to the program"},
      {{"--help"}, [](const HostOptions& o) { return o.help; }, "help"},
      {{"--list-ports"}, [](const HostOptions& o) { return o.listPorts; }, "list ports"},
  };
  for (const GoodCase& c : cases) EXPECT_TRUE(c.holds(Parsed(c.arguments))) << c.what;
}

TEST(HostOptions, UnknownOptionsAndBadValuesGiveOneLine) {
  const struct {
    std::vector<std::string> arguments;
    // Only the start of the message, so a case may give the whole line or stop after the option's
    // name.
    const char* error;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus (see tavik --help)"},
      {{"--bogus=1"}, "unknown option --bogus (see tavik --help)"},
      {{"--timer-clock", "3"}, "bad value for --timer-clock: '3' (expected 2.4576 or 1.9968)"},
      {{"--clock", "fast"}, "bad value for --clock: 'fast' (expected real or virtual)"},
      {{"--timeout", "0"}, "bad value for --timeout"},
      {{"--timeout", "-1"}, "bad value for --timeout"},
      {{"--timeout", "1.2.3"}, "bad value for --timeout"},
      {{"--timeout", "10s"}, "bad value for --timeout"},
      {{"--memory", "0"}, "bad value for --memory"},
      {{"--memory", "12k"}, "bad value for --memory"},
      {{"--memory", "99999999999999999999"}, "bad value for --memory"},
      {{"--scale", "0"}, "bad value for --scale"},
      {{"--keys"}, "option --keys needs a value (FILE)"},
      {{"--keys="}, "option --keys needs a value (FILE)"},
      {{"--headless=yes"}, "option --headless takes no value"},
      {{"--drive", "C"}, "bad value for --drive"},
      {{"--drive", "1=/tmp"}, "bad value for --drive"},
      {{"--drive", "D=/dev/null"}, "--drive D: '/dev/null' is not a folder"},
  };
  for (const auto& c : cases) {
    HostOptions options;
    std::string error;
    EXPECT_FALSE(ParseHostOptions(c.arguments, options, error)) << c.arguments[0];
    // With start position 0, rfind can match only at the beginning, which makes this a "starts
    // with" test.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.arguments[0] << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(HostOptions, DrivesAreAbsoluteFoldersWithWriteProtection) {
  TempFolder temp;
  std::filesystem::create_directories(temp.path() / "disk");
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(temp.path());
  HostOptions options;
  std::string error;
  // One parse covers a lower-case letter, a relative folder, the ":ro" suffix and both ways of
  // giving a value. The missing folder F is accepted, unlike /dev/null in the cases above, which
  // exists but is no folder.
  bool parsed = ParseHostOptions({"--drive", "a=disk:ro", "--drive=E=" + temp.path().string(),
                                  "--drive", "F=not-yet"},
                                 options, error);
  // Put back before the ASSERT below, which leaves the test on failure and would keep later tests
  // in the temporary folder.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(parsed) << error;
  // Must stop the test on a wrong count, as the lines below index the vector.
  ASSERT_EQ(options.drives.size(), 3u);
  // A folder not there is a drive without its disk, for the program's critical-error handler.
  EXPECT_EQ(options.drives[2].hostFolder, (temp.path() / "not-yet").string());
  EXPECT_EQ(options.drives[0].letter, 'A');
  EXPECT_EQ(options.drives[0].hostFolder, (temp.path() / "disk").string());
  EXPECT_TRUE(options.drives[0].readOnly);
  EXPECT_EQ(options.drives[1].letter, 'E');
  EXPECT_FALSE(options.drives[1].readOnly);

  // A fresh object, so the clash can come only from these two arguments: "E" and "e" are one
  // drive, reported in upper case.
  HostOptions twice;
  EXPECT_FALSE(ParseHostOptions({"--drive=E=" + temp.path().string(),
                                 "--drive=e=" + temp.path().string()},
                                twice, error));
  EXPECT_EQ(error, "--drive E: given twice");
}

TEST(HostOptions, HeadlessWithoutDisplayAndTheClockThatFollows) {
  HostOptions plain, headless, realHeadless, virtualWindow;
  headless.headless = true;
  realHeadless.headless = true;
  realHeadless.clock = ClockMode::kReal;
  virtualWindow.clock = ClockMode::kVirtual;
  // The second argument tells whether there is a display: lacking one is enough to run headless,
  // and so is the flag with one present.
  EXPECT_FALSE(RunsHeadless(plain, true));
  EXPECT_TRUE(RunsHeadless(plain, false));
  EXPECT_TRUE(RunsHeadless(headless, true));
  // Here the second argument is whether the run is headless. It decides only while no clock is
  // set: real time with a window, virtual without. A clock that was set wins either way, as the
  // last two lines show.
  EXPECT_EQ(ChosenClock(plain, false), ClockMode::kReal);
  EXPECT_EQ(ChosenClock(plain, true), ClockMode::kVirtual);
  EXPECT_EQ(ChosenClock(realHeadless, true), ClockMode::kReal);
  EXPECT_EQ(ChosenClock(virtualWindow, false), ClockMode::kVirtual);
}

}  // namespace
