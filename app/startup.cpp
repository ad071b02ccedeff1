// Start-up, command line, critical-error handlers and shutdown.
#include "app/startup.h"

#include <cstring>

#include "app/app_state.h"
#include "app/failed_saves.h"
#include "app/main_menu.h"
#include "app/settings_files.h"
#include "app/text_scan.h"
#include "app/texts.h"
#include "formats/directory_layout.h"
#include "library/song_files.h"
#include "machine/services.h"
#include "midi/midi_port.h"
#include "screen/dialogs.h"
#include "screen/graphics_library.h"
#include "screen/main_screen.h"
#include "screen/text_renderer.h"
#include "sequencer/clock.h"

const char* connectionText = nullptr;

namespace {

// Set when the path argument did not fit songPath; start-up then rejects it as a wrong path
// instead of working on a cut one.
bool songPathTooLong = false;

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

// The option at text (which starts with "/") matches name over name's length, in either case.
bool OptionMatches(const char* text, const char* name) {
  for (; *name != 0; ++text, ++name) {
    if (UpperAscii(*text) != *name) return false;
  }
  return true;
}

// One option; returns false for an unknown option or a value out of range.
bool ApplyOption(const char* option) {
  if (OptionMatches(option, "/I")) {
    int value = ReadDecimalValue(option + 2);
    if (value != 0 && value != 3) return false;
    AppState.portChoice = static_cast<int16_t>(value);
    return true;
  }
  if (OptionMatches(option, "/C")) {
    int value = ReadDecimalValue(option + 2) - 1;
    if (value < 0 || value > 15) return false;
    AppState.channel = static_cast<int16_t>(value);
    return true;
  }
  if (OptionMatches(option, "/G")) {
    int value = ReadDecimalValue(option + 2);
    if (value < 0 || value > 2) return false;
    AppState.screenMode = static_cast<int16_t>(value);
    return true;
  }
  if (OptionMatches(option, "/ON")) {
    AppState.recordMonitor = 1;
    return true;
  }
  if (OptionMatches(option, "/A")) {
    int value = ReadDecimalValue(option + 2);
    if (value < 0 || value > 4) return false;
    AppState.autoMode = static_cast<int16_t>(value);
    return true;
  }
  if (OptionMatches(option, "/K")) {  // beyond the original: keep tempo, key and volume
    AppState.keepSettings = 1;
    return true;
  }
  return false;
}

// The options of one argument, from the "/" at option on; each option runs to the next "/".
void ApplyOptions(const char* option) {
  while (option != nullptr) {
    // The option's own text ends at the next "/"; a value is read up to its first non-digit and
    // "/" is none, so matching on the argument in place reads the same as on a cut copy.
    if (!ApplyOption(option)) {
      ConsoleWrite(Texts->optionError);
      DosExit(1);
    }
    option = std::strchr(option + 1, '/');
  }
}

void FreeBuffers() {
  DosFreeFar(AppState.directoryImage);
  DosFreeFar(AppState.songBuffer);
  AppState.directoryImage = nullptr;
  AppState.songBuffer = nullptr;
}

void ClosePortAtExit() { CloseMidiPort(); }

void RestoreStartFolder() { RestoreFolder(AppState.startFolder); }

void RestoreTextScreen() {
  ClearScreen(1);
  SetVideoMode(-1);
  ConsoleWrite("\x1b[>1l\x1b[>5l");
}

void AllocateBuffers() {
  AppState.directoryImage = DosAllocateFar(kDirectoryBytes);
  if (AppState.directoryImage == nullptr) {
    ConsoleWrite(Texts->memoryError);
    DosExit(1);
  }
  for (uint32_t blocks = 5; blocks >= 1; --blocks) {
    AppState.songBuffer = DosAllocateFar(blocks * 65536);
    if (AppState.songBuffer != nullptr) {
      AppState.songBufferSize = blocks * 65536;
      break;
    }
  }
  if (AppState.songBuffer == nullptr) {
    DosFreeFar(AppState.directoryImage);
    AppState.directoryImage = nullptr;
    ConsoleWrite(Texts->memoryError);
    DosExit(1);
  }
  DosAtExit(FreeBuffers);
}

void OpenConnection() {
  int result;
  if (AppState.portChoice == -1) {
    result = OpenMidiPort(0);
    if (result == 0) {
      AppState.portChoice = 0;
    } else {
      AppState.portChoice = 3;
      result = OpenMidiPort(3);
    }
  } else {
    result = OpenMidiPort(AppState.portChoice);
  }
  if (result != 0) {
    ConsoleWrite(Texts->portError);
    DosExit(1);
  }
  connectionText = AppState.portChoice == 0 ? Texts->boardConnection : Texts->serialConnection;
  FieldTable[kConnectionField].text = connectionText;
  DosAtExit(ClosePortAtExit);
}

// Single-file mode when songPath loads as a non-empty file, else folder mode in that folder.
void EnterSongFileOrFolder() {
  if (songPathTooLong) {
    ConsoleWrite(Texts->pathError);
    DosExit(1);
  }
  LoadFile(AppState.songPath, AppState.songBuffer, AppState.loadedSize, AppState.songBufferSize);
  if (AppState.loadedSize > 0) {
    AppState.songCount = -2;
    return;
  }
  if (ChangeFolder(AppState.songPath, AppState.startFolder) == -1) {
    ConsoleWrite(Texts->pathError);
    DosExit(1);
  }
  DosAtExit(RestoreStartFolder);
  // MS-DOS reports at most 64 characters, so the backslash and the folder fit.
  AppState.currentFolderText[0] = '\\';
  DosGetCurrentFolder(0, AppState.currentFolderText + 1);
}

void SetUpScreen() {
  ConsoleWrite("\x1b[>5h\x1b[>1h");
  SetVideoMode(AppState.screenMode < 2 ? 0x55 : 0x51);
  ClearScreen(1);
  if (AppState.screenMode == -1 && ReadPalette(DosProgramPath()) != 0) AppState.screenMode = 0;
  if (AppState.screenMode == 0) RemapAllPalette(Palette0);
  if (AppState.screenMode == 1) RemapAllPalette(Palette1);
  DrawMainScreen();
  DosAtExit(RestoreTextScreen);
}

}  // namespace

void ParseCommandLine(int argc, char** argv) {
  songPathTooLong = false;
  for (int i = 1; i < argc; ++i) {
    char* argument = argv[i];
    if (argument[0] != '/') {
      UpperCaseText(argument);
      const char* slash = std::strchr(argument, '/');
      size_t pathLength = slash != nullptr ? static_cast<size_t>(slash - argument) : std::strlen(argument);
      if (AppState.songPath[0] == 0 && pathLength > 0) {
        // A second path is ignored, so only the first one is kept (and must fit).
        if (pathLength >= sizeof AppState.songPath) {
          songPathTooLong = true;
          pathLength = sizeof AppState.songPath - 1;
        }
        std::memcpy(AppState.songPath, argument, pathLength);
        AppState.songPath[pathLength] = 0;
      }
      if (slash != nullptr) ApplyOptions(slash);
    } else {
      ApplyOptions(argument);
    }
  }
  if (AppState.songPath[0] == 0) {
    ConsoleWrite(Texts->usage);
    DosExit(1);
  }
}

void ProgramIntervalTimer() {
  uint16_t count = (InPort(0x42) & 0x20) != 0 ? 0x1055 : 0x1455;  // 1.9968 MHz : 2.4576 MHz
  OutPort(0x77, 0x36);  // counter 0, low then high byte, mode 3, binary
  OutPort(0x71, static_cast<uint8_t>(count & 0xFF));
  OutPort(0x71, static_cast<uint8_t>(count >> 8));
}

int SilentDiskErrorHandler(uint16_t deviceError, uint16_t errorCode) { return kCriticalFail; }

int DiskErrorDialog(uint16_t deviceError, uint16_t errorCode) {
  int page = GetActivePage();
  OpenDialogPage();
  DrawDialogBox(180, 160, 459, 320, 10);
  DrawText(PlaneOffsetAt(240, 200), Texts->diskError, 0xA7);
  DrawText(PlaneOffsetAt(240, 240), Texts->diskRetry, 0xA7);
  DrawText(PlaneOffsetAt(240, 260), Texts->diskAbort, 0xA7);
  int answer;
  do {
    answer = ReadKey() & 0x5F;
  } while (answer != 'R' && answer != 'Q');
  SetActivePage(page);
  if (answer == 'R') return kCriticalRetry;
  AppState.quitFlag = 1;
  return kCriticalFail;
}

void Shutdown() {
  SetVector(0x08, AppState.savedTimerVector);
  SetCriticalErrorVector(SilentDiskErrorHandler);
  // An end after a save that failed is no success: its line says what was not saved.
  DosExit(WriteNotSavedLine());
}

void TavikMain(int argc, char** argv) {
  SelectTexts();
  ConsoleWrite(Texts->banner);
  ParseCommandLine(argc, argv);
  DosIgnoreBreak();
  AllocateBuffers();
  OpenConnection();
  SetCriticalErrorVector(SilentDiskErrorHandler);
  ReadToneNames(DosProgramPath());
  EnterSongFileOrFolder();
  SetCriticalErrorVector(DiskErrorDialog);
  SetUpScreen();
  ProgramIntervalTimer();
  // The clock runs only while a song plays or records: keep its line closed until then.
  DisableIrq(0);
  AppState.savedTimerVector = GetVector(0x08);
  SetVector(0x08, ClockInterrupt);
  MainMenuLoop();
}

void ResetStartupState() {
  connectionText = "MIDI";
  songPathTooLong = false;
}
