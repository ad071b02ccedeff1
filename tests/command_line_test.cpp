// The command line, far memory, the connection and the interval timer of start-up, on a headless
// machine in this process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/startup.h"
#include "machine/services.h"
#include "midi/midi_port.h"
#include "sequencer/song_format.h"
#include "tests/support/argument_vector.h"
#include "tests/support/headless_machine.h"
#include "tests/support/usage_text.h"

namespace {

std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Parses the arguments into a fresh AppState; returns the exit code, or -1 when it did not exit.
int Parse(const std::vector<std::string>& arguments) {
  ResetProgramState();
  ArgumentVector argv("C:\\TAVIK", arguments);
  try {
    ParseCommandLine(argv.count(), argv.data());
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
  return -1;
}

struct AcceptedCase {
  std::vector<std::string> arguments;
  const char* songPath;
  int portChoice, channel, screenMode, recordMonitor, autoMode;
  int keepSettings = 0;
};

TEST(CommandLine, AcceptedOptionsSetTheirFields) {
  const AcceptedCase cases[] = {
      {{"x", "/C16"}, "X", -1, 15, -1, 0, 1},
      {{"x", "/c1"}, "X", -1, 0, -1, 0, 1},
      {{"x", "/I"}, "X", 0, 0, -1, 0, 1},  // a bare value reads as 0
      {{"x", "/G"}, "X", -1, 0, 0, 0, 1},
      {{"x", "/i3", "/g2", "/a0"}, "X", 3, 0, 2, 0, 0},
      {{"x", "/on"}, "X", -1, 0, -1, 1, 1},
      {{"x", "/ONX"}, "X", -1, 0, -1, 1, 1},
      {{"x", "/I3/C2/ON"}, "X", 3, 1, -1, 1, 1},
      {{"a:\\songs/i3/c2"}, "A:\\SONGS", 3, 1, -1, 0, 1},
      {{"first", "second/A3"}, "FIRST", -1, 0, -1, 0, 3},  // second path ignored, its option kept
      {{"/A4", "late"}, "LATE", -1, 0, -1, 0, 4},
      {{"x", "/C \t+16"}, "X", -1, 15, -1, 0, 1},  // blanks, a tab and a sign before the digits
      {{"x", "/A2junk"}, "X", -1, 0, -1, 0, 2},    // digits end at the first non-digit
      {{"x", "/A-0"}, "X", -1, 0, -1, 0, 0},
      {{"x", "/k"}, "X", -1, 0, -1, 0, 1, 1},  // beyond the original: keep tempo, key and volume
      {{"x/A3/K/ON"}, "X", -1, 0, -1, 1, 3, 1},
  };
  HeadlessMachine machine;
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    ASSERT_EQ(Parse(c.arguments), -1);
    EXPECT_STREQ(AppState.songPath, c.songPath);
    EXPECT_EQ(AppState.portChoice, c.portChoice);
    EXPECT_EQ(AppState.channel, c.channel);
    EXPECT_EQ(AppState.screenMode, c.screenMode);
    EXPECT_EQ(AppState.recordMonitor, c.recordMonitor);
    EXPECT_EQ(AppState.autoMode, c.autoMode);
    EXPECT_EQ(AppState.keepSettings, c.keepSettings);
  }
}

TEST(CommandLine, WrongOptionsPrintTheOptionErrorAndExitOne) {
  const std::vector<std::string> cases[] = {
      {"x", "/C0"}, {"x", "/C17"}, {"x", "/C"}, {"x", "/I1"}, {"x", "/G3"}, {"x", "/O"},
      {"x", "/OFF"}, {"x", "/A5"}, {"x", "/A-1"}, {"x", "/X"}, {"x", "/"},
      {"x/I3/C99999999"},  // a long row of digits does not wrap back into the range
      {"x", "/I65539"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.back());
    HeadlessMachine machine;
    EXPECT_EQ(Parse(arguments), 1);
    EXPECT_EQ(machine.ConsoleText(), Utf8(u8"ｵﾌﾟｼｮﾝが違います\n\a"));
  }
}

TEST(CommandLine, NoPathPrintsTheUsageText) {
  HeadlessMachine machine;
  EXPECT_EQ(Parse({"/I3", "/C2"}), 1);
  const std::string usage = UsageTextUtf8();
  EXPECT_EQ(machine.ConsoleText(), usage);
}

TEST(CommandLine, UpperCasingLeavesDoubleByteCharactersWhole) {
  HeadlessMachine machine;
  // 0x83 0x62 is one double-byte character whose second byte is a lower-case b; it must stay.
  ASSERT_EQ(Parse({"c:\\\x83\x62" "b"}), -1);
  EXPECT_STREQ(AppState.songPath, "C:\\\x83\x62" "B");
}

// ---- Whole start-up on the headless machine ------------------------------------------------------

struct StartResult {
  int exitCode;
  std::string console;
};

StartResult Start(MachineConfig config, const std::vector<std::string>& arguments) {
  HeadlessMachine machine(std::move(config));
  ResetProgramState();
  int code = RunProgram(arguments);
  return {code, machine.ConsoleText()};
}

TEST(StartUp, SongBufferTakesTheLargestOfFiveSizesThatFits) {
  struct Case {
    uint32_t memoryKb;
    uint32_t expectedSize;  // 0: not even one block
  };
  const Case cases[] = {{512, 327680}, {320, 262144}, {200, 196608}, {70, 65536}, {69, 0}, {5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.memoryKb);
    MachineConfig config;
    config.memoryKb = c.memoryKb;
    // A path that is neither file nor folder ends start-up just after the allocations.
    StartResult result = Start(config, {"C:\\NOWHERE"});
    EXPECT_EQ(result.exitCode, 1);
    if (c.expectedSize == 0) {
      EXPECT_TRUE(result.console.ends_with(Utf8(u8"メモリが足りません"))) << result.console;
    } else {
      EXPECT_EQ(AppState.songBufferSize, c.expectedSize);
      EXPECT_TRUE(result.console.ends_with(Utf8(u8"ﾊﾟｽ名が違います\n"))) << result.console;
    }
  }
}

TEST(StartUp, ExitOneFreesWhatWasAllocated) {
  HeadlessMachine machine;
  ResetProgramState();
  EXPECT_EQ(RunProgram({"C:\\NOWHERE"}), 1);
  EXPECT_EQ(machine.machine().farMemory.used(), 0u);
}

// The smallest song: the new-song header, blank titles, the end marker.
std::vector<uint8_t> EmptySong() {
  std::vector<uint8_t> song(std::begin(NewSongTemplate), std::end(NewSongTemplate));
  song.resize(kNewSongEvents, 0);
  song.push_back(0xF2);
  return song;
}

TEST(StartUp, AnOverlongPathIsRejectedNotCut) {
  TempFolder drive;
  drive.Write("SONG.FIL", EmptySong());
  MachineConfig config;
  config.drives.push_back({'D', drive.path().string(), false});
  std::string fits = "D:";
  while (fits.size() < 79 - 9) fits += "\\.";
  fits += "\\SONG.FIL";
  ASSERT_EQ(fits.size(), 79u);
  // 79 characters fit: the song plays once and the program ends with 0.
  EXPECT_EQ(Start(config, {fits}).exitCode, 0);
  // One more character: rejected, although its first 79 characters name the same song.
  StartResult result = Start(config, {fits + "X"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.console.ends_with(Utf8(u8"ﾊﾟｽ名が違います\n"))) << result.console;
}

TEST(StartUp, ConnectionFallsBackToRs232cOnlyWithoutAChoice) {
  MachineConfig noBoard;
  noBoard.boardPresent = false;
  StartResult forced = Start(noBoard, {"C:\\NOWHERE", "/I0"});
  EXPECT_EQ(forced.exitCode, 1);
  EXPECT_TRUE(forced.console.ends_with(Utf8(u8"I/F の準備ができていません\n\a"))) << forced.console;

  StartResult fallback = Start(noBoard, {"C:\\NOWHERE"});
  EXPECT_EQ(AppState.portChoice, 3);
  EXPECT_STREQ(connectionText, " RS ");
  EXPECT_TRUE(fallback.console.ends_with(Utf8(u8"ﾊﾟｽ名が違います\n"))) << fallback.console;

  StartResult board = Start(MachineConfig{}, {"C:\\NOWHERE"});
  EXPECT_EQ(AppState.portChoice, 0);
  EXPECT_STREQ(connectionText, "MIDI");
}

TEST(StartUp, BannerComesFirst) {
  StartResult result = Start(MachineConfig{}, {"/I3"});
  EXPECT_TRUE(result.console.starts_with(
      Utf8(u8"TAVIK.EXE  Version 2.32  ﾋﾟｱﾉﾌﾟﾚｰﾔｰ録音・再生 (C) tavik developers\n\n\n")))
      << result.console;
}

TEST(IntervalTimer, CountFollowsTheInputClock) {
  for (bool clock19968 : {false, true}) {
    MachineConfig config;
    config.timerClock19968 = clock19968;
    HeadlessMachine machine(config);
    ProgramIntervalTimer();
    EXPECT_EQ(machine.machine().pit.counter0(), clock19968 ? 4181 : 5205);
    EXPECT_TRUE(machine.machine().pit.counter0Running());
  }
}

TEST(ReadKeyPoll, GivesTheCharacterOrTheScanCodeTimes256) {
  HeadlessMachine machine;
  EXPECT_EQ(ReadKey(), -1);
  machine.machine().keyboard.Press(0x1E, 'a', 0);
  machine.machine().keyboard.Press(0x36, 0, 0);   // ROLL UP
  machine.machine().keyboard.Press(0x62, 0, 0);   // f1
  machine.machine().keyboard.Press(0x1C, 0x0D, 0);
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 0x3600);
  EXPECT_EQ(ReadKey(), 0x6200);
  EXPECT_EQ(ReadKey(), 0x0D);
  EXPECT_EQ(ReadKey(), -1);
}

}  // namespace
