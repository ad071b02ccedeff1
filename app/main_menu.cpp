// The main menu loop: folder entry, one song on show at a time, the commands and auto-play.
#include "app/main_menu.h"

#include <cstring>

#include "app/app_state.h"
#include "app/failed_saves.h"
#include "app/record_title_commands.h"
#include "app/settings_files.h"
#include "app/startup.h"
#include "app/text_scan.h"
#include "app/texts.h"
#include "library/browser.h"
#include "library/directory_builder.h"
#include "library/directory_file.h"
#include "library/song_files.h"
#include "machine/services.h"
#include "screen/dialogs.h"
#include "screen/main_screen.h"
#include "screen/text_renderer.h"
#include "sequencer/clock.h"
#include "sequencer/playback.h"
#include "sequencer/song_format.h"

namespace {

// Each turn of the loop draws the current song, settles on one key code and passes it to ActOnKey,
// whose commands change AppState and return; the next turn shows the outcome. EnterFolder comes
// first, because the loop needs a song count other than -1 and a selected song. Commands steer
// later turns through pendingKey, a code to act on next, and autoNextKey, which continues
// auto-play after a short polling window. quitFlag is tested at the top of a turn, so a command
// that sets it still runs to its end.
constexpr int kAutoPollCount = 16384;

int16_t key = 0;          // the key being acted on; keeps "D" after the D command
int16_t pendingKey = -1;  // acted on at the next turn without reading the keyboard
int16_t autoNextKey = -1; // "P" after a song when auto-play goes on

void EmptyKeyboard() {
  while (ReadKey() != -1) {
  }
}

// The "PIANODIR.FIL is missing, create it?" question; returns "Y", "N" or ESC.
int AskCreateDirectory() {
  OpenDialogPage();
  DrawDialogBox(180, 160, 459, 320, 2);
  DrawText(PlaneOffsetAt(240, 180), Texts->directoryMissing, 0x24);
  DrawText(PlaneOffsetAt(240, 200), Texts->directoryCreateQuestion, 0x20);
  DrawText(PlaneOffsetAt(240, 240), Texts->directoryCreate, 0x20);
  DrawText(PlaneOffsetAt(240, 260), Texts->directoryAbort, 0x20);
  int answer;
  AppState.waitingScreen = 1;
  do {
    // No key gives -1, which masks to 0x5F and matches none of the answers, so the loop keeps
    // polling. The mask also folds case: "y" 0x79 becomes "Y" 0x59.
    answer = ReadKey() & 0x5F;
  } while (answer != 'Y' && answer != 'N' && answer != kKeyEsc);
  AppState.waitingScreen = 0;
  CloseDialogPage();
  return answer;
}

// SaveAsking takes a function without parameters and may call it several times, so the count is
// read from AppState at each try.
int SaveNewDirectory() { return UpdateDirectory(CurrentEntry, 0, AppState.songCount); }

void NoteNewDirectoryLoss(int result) { NoteNotSaved(Texts->directoryNotSaved, "PIANODIR.FIL", result); }

// Steps shared by both folder entries: make sure there is a directory, select song 1, and send
// the set-up bytes.
void EnterFolder() {
  // Repeats until a directory is loaded or built, or the user answers N. After N the lines below
  // still run with a count of -1; the main loop then sees quitFlag before it acts on any key.
  while (AppState.songCount == -1) {
    // After the D command the browser has just run, so the first round skips it. The answers Y and
    // ESC set key to 0, so that a further round opens it.
    if ((key & 0x5F) != 'D') {  // d or D
      OpenDialogPage();
      BrowseFolders(AppState.currentFolderText);
      CloseDialogPage();
    }
    AppState.songCount = static_cast<int16_t>(LoadDirectory());
    if (AppState.songCount != -1) break;
    int answer = AskCreateDirectory();
    if (answer == 'Y') {
      AppState.songCount = static_cast<int16_t>(BuildDirectory());
      SaveAsking(SaveNewDirectory, NoteNewDirectoryLoss);
      // SaveAsking may leave its dialog on view.
      CloseDialogPage();
      key = 0;
    } else if (answer == 'N') {
      AppState.quitFlag = 1;
      break;
    } else {
      key = 0;
    }
  }
  // An empty folder selects song 0, which ActOnKey takes as nothing to play or title.
  AppState.currentSong = AppState.songCount != 0 ? 1 : 0;
  pendingKey = -1;
  autoNextKey = -1;
  // With auto-play on, the first song starts without a key press.
  if (AppState.autoMode != 0 && AppState.currentSong > 0) pendingKey = 'P';
  SendMidiSetupFile(DosProgramPath());
}

// The sound number of a song file whose extension is a number (for example SONG.012).
int16_t ExtensionSoundOf(const char* path) {
  const char* dot = std::strrchr(path, '.');
  return static_cast<int16_t>(dot != nullptr ? ReadDecimalValue(dot + 1) : 0);
}

// Loads and checks the song on show, plays it, then picks the song that auto-play goes on with. It
// only posts the next P in autoNextKey, so the main loop can redraw and poll the keyboard between
// songs.
void PlayCommand() {
  // The main loop sets this field back to 0x0331 at its next turn.
  FieldTable[kSongNumberField].normal = 0x0214;
  DrawButton(3, 1);
  DrawButton(5, 1);
  OpenDialogPage();
  DrawDialogBox(220, 160, 419, 220, 10);
  DrawText(PlaneOffsetAt(256, 180), Texts->loadingSong, 0xA7);
  int loadResult = LoadFile(AppState.songPath, AppState.songBuffer, AppState.loadedSize,
                            AppState.songBufferSize);
  // A negative length marks a song that cannot be played; the check needs the buffer that LoadFile
  // has just filled.
  if (loadResult == 0) AppState.songLength = static_cast<int16_t>(CheckSong());
  CloseDialogPage();
  playMask = songChannels;

  // Stays 0 when the song does not load or pass its check, which counts as a normal end below, so
  // auto-play goes on past a bad file in the modes that advance.
  int playResult = 0;
  if (loadResult == 0 && AppState.songLength >= 0) {
    AppState.extensionSound = ExtensionSoundOf(AppState.songPath);
    FillCurrentEntry(CurrentEntry, -1);
    DrawTextField(FieldTable[kSongNumberField], 0, FormatSigned(numberText, AppState.currentSong));
    DrawTextField(FieldTable[kFileNameField], 0, AppState.songPath);
    DrawTextField(FieldTable[kLengthField], 0,
                  FormatTime(timeText, static_cast<uint16_t>(AppState.songLength)));
    DrawPartPanel(1);
    DrawButton(5, 0);
    playResult = PlaySong();
    DrawPartPanel(0);
    if (AppState.keepSettings == 0) {  // "/K" keeps them for the next song
      AppState.volumeOffset = 0;
      AppState.keyOffset = 0;
      AppState.tempoOffset = 0;
    }
    DrawSettingValues();
  }

  // ESC ends the chain in every mode. Before the last song, mode 3 stays on the same song and the
  // others advance. After the last, mode 1 stops, 2 shuts down, 3 repeats and 4 wraps: with 5
  // songs, song 5 is followed by song 1.
  if (playResult != kKeyEsc && AppState.autoMode > 0) {
    if (playResult == kKeyRollUp) {
      autoNextKey = 'P';
      if (AppState.currentSong > 1) --AppState.currentSong;
    } else if (AppState.currentSong < AppState.songCount) {
      autoNextKey = 'P';
      if (AppState.autoMode != 3) ++AppState.currentSong;
    } else {
      if (AppState.autoMode == 3 || AppState.autoMode == 4) autoNextKey = 'P';
      if (AppState.autoMode == 2) Shutdown();
      if (AppState.autoMode == 4) AppState.currentSong = 1;
    }
  }
  DrawButton(3, 0);
  ResetTimeDisplay();
}

void DirectoryCommand() {
  OpenDialogPage();
  int result = BrowseFolders(AppState.currentFolderText);
  CloseDialogPage();
  if (result == kKeyEsc) return;
  // Folder entry B: the browser has just run, so the entry does not open it again.
  AppState.songCount = -1;
  EnterFolder();
}

// The first letter of a menu text is the command itself: KeyMenu posts it as pendingKey and
// ActOnKey compares it with its capitals, so each text must begin with its command's letter.
char MenuLetter(int entry) {
  const char* text = FieldTable[kMenuEntry0 + entry].text;
  return text != nullptr ? text[0] : 0;
}

void KeyMenu() {
  OpenDialogPage();
  DrawDialogBox(60, 200, 579, 359, 13);
  DrawText(PlaneOffsetAt(240, 220), Texts->keyMenuTitle, 0xD0);
  for (int entry = 0; entry < 6; ++entry) DrawTextField(FieldTable[kMenuEntry0 + entry], 0, nullptr);
  int selection = 0;
  for (;;) {
    DrawTextField(FieldTable[kMenuEntry0 + selection], 1, nullptr);
    int code = WaitKey();
    DrawTextField(FieldTable[kMenuEntry0 + selection], 0, nullptr);
    // Arrow codes have a low byte of 0 and would be lost by the mask below, so they are compared
    // whole. The selection stops at 0 and 5 without wrapping.
    if (code == kKeyLeft) {
      if (selection > 0) --selection;
      continue;
    }
    if (code == kKeyRight) {
      if (selection < 5) ++selection;
      continue;
    }
    int c = code & 0x5F;
    for (int entry = 0; entry < 6; ++entry) {
      if (c == MenuLetter(entry)) {
        selection = entry;
        c = kKeyRet;
        break;
      }
    }
    if (c == kKeyRet) {
      // Posted for the main loop instead of run here, so the dialog page is closed before the
      // command draws.
      pendingKey = MenuLetter(selection);
      break;
    }
    if (c == kKeyEsc) break;
  }
  CloseDialogPage();
}

// Turn steps 3 to 5: show the song on show and take its file name.
void ShowCurrentSong() {
  FillCurrentEntry(CurrentEntry, AppState.currentSong);
  DrawTextField(FieldTable[kFileNameField], 0, CurrentEntry.name);
  DrawTextField(FieldTable[kTitle1Field], 0, CurrentEntry.title1);
  DrawTextField(FieldTable[kTitle2Field], 0, CurrentEntry.title2);
  DrawTextField(FieldTable[kSongNumberField], 1, "88");
  DrawTextField(FieldTable[kSongNumberField], 0, FormatSigned(numberText, AppState.currentSong));
  DrawTextField(FieldTable[kLengthField], 0, FormatTime(timeText, CurrentEntry.seconds));
  // strncpy adds no NUL when the name fills the space, hence the next line. PlayCommand and
  // TitleCommand load the file from this path.
  std::strncpy(AppState.songPath, CurrentEntry.name, sizeof AppState.songPath - 1);
  AppState.songPath[sizeof AppState.songPath - 1] = 0;
}

// Loads nothing itself: the song must already be in songBuffer when the count is -2.
[[noreturn]] void SingleFilePlay() {
  AppState.songLength = static_cast<int16_t>(CheckSong());
  if (AppState.songLength < 0) Shutdown();
  AppState.extensionSound = ExtensionSoundOf(AppState.songPath);
  const char* fileName = FileNamePart(AppState.songPath);
  // The name may lie inside songPath itself, so source and target can overlap, which memmove
  // allows; the + 1 brings the NUL along.
  std::memmove(AppState.songPath, fileName, std::strlen(fileName) + 1);
  playMask = songChannels;
  FillCurrentEntry(CurrentEntry, -1);
  DrawTextField(FieldTable[kSongNumberField], 1, "88");
  DrawTextField(FieldTable[kFileNameField], 0, AppState.songPath);
  DrawTextField(FieldTable[kTitle1Field], 0, CurrentEntry.title1);
  DrawTextField(FieldTable[kTitle2Field], 0, CurrentEntry.title2);
  DrawTextField(FieldTable[kLengthField], 0,
                FormatTime(timeText, static_cast<uint16_t>(AppState.songLength)));
  DrawButton(3, 1);
  PlaySong();
  DrawButton(3, 0);
  Shutdown();
}

void ActOnKey(int code) {
  if (code == kKeyRollUp) {
    if (AppState.currentSong > 1) --AppState.currentSong;
    return;
  }
  if (code == kKeyRollDown) {
    if (AppState.currentSong < AppState.songCount) ++AppState.currentSong;
    return;
  }
  if (code == kKeyUp || code == kKeyDown) {
    StepSound(code);
    return;
  }
  // Falls through harmlessly: these codes have a low byte of 0, so the masked c matches no
  // command.
  if (IsFunctionKeyRow(code)) HandleFunctionKey(code);
  int c = code & 0x5F;
  if (AppState.currentSong > 0 && (c == kKeyRet || c == 'P')) {
    PlayCommand();
  } else if (c == 'R') {
    RecordCommand();
  } else if (AppState.currentSong > 0 && c == 'T') {
    TitleCommand();
  } else if (c == 'D') {
    DirectoryCommand();
  } else if (c == 'A') {
    StepAutoMode();
  } else if (c == 'Q') {
    Shutdown();
  } else if (c == kKeyEsc) {
    KeyMenu();
  }
}

}  // namespace

void MainMenuLoop() {
  // Folder entry A.
  if (AppState.songCount != -2) AppState.songCount = static_cast<int16_t>(LoadDirectory());
  // No command has run yet, so a missing directory opens the browser first.
  key = 0;
  EnterFolder();

  for (;;) {
    if (AppState.quitFlag != 0) Shutdown();
    FieldTable[kSongNumberField].normal = 0x0331;
    if (AppState.songCount == -2) SingleFilePlay();
    ShowCurrentSong();
    // Drops keys typed during the last command; a code in pendingKey is not affected.
    EmptyKeyboard();
    if (autoNextKey == 'P') {
      // A key pressed in this short window is acted on before the auto-play continuation.
      for (int poll = 0; poll < kAutoPollCount; ++poll) {
        // A key found here leaves autoNextKey at "P", so auto-play is put off, not cancelled: the
        // window opens again next turn.
        pendingKey = static_cast<int16_t>(ReadKey());
        if (pendingKey != -1) break;
      }
      if (pendingKey == -1) {
        pendingKey = autoNextKey;
        autoNextKey = -1;
      }
    }
    while (pendingKey == -1) pendingKey = static_cast<int16_t>(ReadKey());
    key = pendingKey;
    // Cleared before the call, because KeyMenu and EnterFolder may set a new one.
    pendingKey = -1;
    ActOnKey(key);
  }
}

void HandleFunctionKey(int code) {
  switch (code) {
    case kKeyF1:
      if (AppState.channel > 0) --AppState.channel;
      break;
    case kKeyF2:
      if (AppState.channel < 15) ++AppState.channel;
      break;
    case kKeyF5:
    case kKeyF6:
      if (code == kKeyF5 && AppState.tempoOffset > -10) --AppState.tempoOffset;
      if (code == kKeyF6 && AppState.tempoOffset < 8) ++AppState.tempoOffset;
      // A paused clock (increment 0) stays paused.
      if (clockIncrement > 0) clockIncrement = TempoTable[AppState.tempoOffset + 10];
      break;
    case kKeyF7:
      if (AppState.keyOffset > -12) --AppState.keyOffset;
      break;
    case kKeyF8:
      if (AppState.keyOffset < 12) ++AppState.keyOffset;
      break;
    case kKeyF9:
      if (AppState.volumeOffset > -10) --AppState.volumeOffset;
      break;
    case kKeyF10:
      if (AppState.volumeOffset < 10) ++AppState.volumeOffset;
      break;
    default:
      break;
  }
  DrawSettingValues();
}

void StepAutoMode() {
  // Runs 0 to 4 and back to 0, which is auto-play off.
  AppState.autoMode = static_cast<int16_t>((AppState.autoMode + 1) % 5);
  DrawAutoModeIcon(AppState.autoMode);
}

void ResetMainMenuState() {
  key = 0;
  pendingKey = -1;
  autoNextKey = -1;
}
