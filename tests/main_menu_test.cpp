// The main menu's own rules, in this process: function keys, the auto-play step, the shutdown,
// and the record command's saves.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_state.h"
#include "app/main_menu.h"
#include "app/record_title_commands.h"
#include "app/startup.h"
#include "formats/directory_layout.h"
#include "library/directory_file.h"
#include "machine/services.h"
#include "midi/midi_port.h"
#include "sequencer/clock.h"
#include "tests/app_fixtures.h"

namespace {

using namespace app_fixtures;

struct FunctionKeyCase {
  const char* what;
  int code;
  int16_t channel, tempoOffset, keyOffset, volumeOffset;  // before
  uint16_t increment;                                       // clockIncrement before
  int16_t channelAfter, tempoAfter, keyAfter, volumeAfter;
  uint16_t incrementAfter;
};

TEST(FunctionKeys, StepTheValuesWithinTheirLimits) {
  const FunctionKeyCase cases[] = {
      {"f1", 0x6200, 3, 0, 0, 0, 8770, 2, 0, 0, 0, 8770},
      {"f1 at channel 1", 0x6200, 0, 0, 0, 0, 8770, 0, 0, 0, 0, 8770},
      {"f2 at channel 16", 0x6300, 15, 0, 0, 0, 8770, 15, 0, 0, 0, 8770},
      {"f5 sets the tempo", 0x6600, 0, 0, 0, 0, 8770, 0, -1, 0, 0, TempoTable[9]},
      {"f5 at -10", 0x6600, 0, -10, 0, 0, 1234, 0, -10, 0, 0, TempoTable[0]},
      {"f6 at +8 still sets the tempo", 0x6700, 0, 8, 0, 0, 1234, 0, 8, 0, 0, TempoTable[18]},
      {"f6 while paused", 0x6700, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0},
      {"f7 at -12", 0x6800, 0, 0, -12, 0, 8770, 0, 0, -12, 0, 8770},
      {"f8", 0x6900, 0, 0, 11, 0, 8770, 0, 0, 12, 0, 8770},
      {"f9", 0x6A00, 0, 0, 0, -9, 8770, 0, 0, 0, -10, 8770},
      {"f10 at +10", 0x6B00, 0, 0, 0, 10, 8770, 0, 0, 0, 10, 8770},
      {"f3 does nothing", 0x6400, 5, 1, 2, 3, 8770, 5, 1, 2, 3, 8770},
  };
  HeadlessMachine machine;
  for (const FunctionKeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResetProgramState();
    AppState.channel = c.channel;
    AppState.tempoOffset = c.tempoOffset;
    AppState.keyOffset = c.keyOffset;
    AppState.volumeOffset = c.volumeOffset;
    clockIncrement = c.increment;
    HandleFunctionKey(c.code);
    EXPECT_EQ(AppState.channel, c.channelAfter);
    EXPECT_EQ(AppState.tempoOffset, c.tempoAfter);
    EXPECT_EQ(AppState.keyOffset, c.keyAfter);
    EXPECT_EQ(AppState.volumeOffset, c.volumeAfter);
    EXPECT_EQ(clockIncrement, c.incrementAfter);
  }
  clockIncrement = TempoTable[10];
}

TEST(AutoMode, StepsRoundFiveModes) {
  HeadlessMachine machine;
  ResetProgramState();
  AppState.autoMode = 3;
  const int expected[] = {4, 0, 1, 2, 3};
  for (int mode : expected) {
    StepAutoMode();
    EXPECT_EQ(AppState.autoMode, mode);
  }
}

TEST(Shutdown, QuitPutsTheMachineBack) {
  HeadlessMachine machine;
  WriteSongFolder(machine.driveC().path() / "SONGS", NumberedSongs(1));
  ResetProgramState();
  machine.keys.Press(500000, 0x10, 'q');
  EXPECT_EQ(RunProgram({"C:\\SONGS", "/A0"}), 0);
  EXPECT_EQ(GetVector(0x08), nullptr);  // the vector as it was found
  EXPECT_EQ(GetCriticalErrorVector(), &SilentDiskErrorHandler);
  EXPECT_EQ(machine.machine().farMemory.used(), 0u);
  char folder[68] = {};
  DosGetCurrentFolder(0, folder);
  EXPECT_STREQ(folder, "");  // the start folder again
}

// A folder that cannot take the directory is found out before the take: the disk-error dialog
// comes while nothing is recorded, and Q ends the program with nothing written.
TEST(RecordCommandSaves, AFolderThatCannotBeWrittenIsFoundBeforeTheTake) {
  HeadlessMachine machine;
  ResetProgramState();
  ASSERT_EQ(OpenMidiPort(0), 0);
  AppState.directoryImage = DosAllocateFar(kDirectoryBytes);
  AppState.songBuffer = DosAllocateFar(65536);
  AppState.songBufferSize = 65536;
  std::vector<FixtureSong> songs = NumberedSongs(1);
  std::vector<uint8_t> image = DirectoryFor(songs);
  std::copy(image.begin(), image.end(), AppState.directoryImage);
  AppState.songCount = 1;
  AppState.currentSong = 1;
  // A folder where the directory file should be: creating the file fails.
  std::filesystem::create_directories(machine.driveC().path() / "PIANODIR.FIL");
  SetCriticalErrorVector(SilentDiskErrorHandler);
  ProgramIntervalTimer();
  SetVector(0x08, ClockInterrupt);
  uint64_t now = machine.machine().Now_us();
  machine.keys.Press(now + 100000, 0x1C, 0x0D);  // start recording song 2
  machine.keys.Press(now + 300000, 0x1C, 0x0D);  // not taken: the dialog waits for R or Q
  machine.keys.Press(now + 600000, 0x10, 'q');
  RecordCommand();
  SetVector(0x08, nullptr);
  EXPECT_NE(AppState.quitFlag, 0);
  EXPECT_EQ(AppState.songCount, 1);
  EXPECT_EQ(AppState.currentSong, 1);
  EXPECT_FALSE(std::filesystem::exists(machine.driveC().path() / "PIANO002.FIL"));
  EXPECT_GE(machine.machine().Now_us(), now + 600000);
}

}  // namespace
