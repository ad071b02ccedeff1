// The two commands that write files: record a new song (R) and edit a song's titles (T).
#include "app/record_title_commands.h"

#include <cstring>

#include "app/app_state.h"
#include "app/texts.h"
#include "library/directory_file.h"
#include "library/directory_layout.h"
#include "library/song_files.h"
#include "screen/dialogs.h"
#include "screen/main_screen.h"
#include "screen/text_renderer.h"
#include "sequencer/recording.h"
#include "sequencer/song_format.h"

namespace {

// Entries 1 to 60 fit ahead of the directory's summary fields, so no song number goes past 60
// (PIANO060.FIL).
constexpr int kMaxSongNumber = kDirectoryMaxEntries;

// The number choice of the record command; returns RET, space or ESC.
int ChooseSongNumber(char* fileName) {
  int highest = AppState.songCount + 1;
  if (highest > kMaxSongNumber) highest = kMaxSongNumber;
  for (;;) {
    SongFileName(fileName, AppState.currentSong);
    std::strcpy(CurrentEntry.name, fileName);
    DrawTextField(FieldTable[kSongNumberField], 0, FormatSigned(numberText, AppState.currentSong));
    DrawTextField(FieldTable[kFileNameField], 0, CurrentEntry.name);
    int code = WaitKey();
    if (code == kKeyRollDown) {
      if (AppState.currentSong < highest) ++AppState.currentSong;
    } else if (code == kKeyRollUp) {
      if (AppState.currentSong > 1) --AppState.currentSong;
    } else {
      int c = code & 0xFF;
      if (c == kKeyRet || c == ' ' || c == kKeyEsc) return c;
    }
  }
}

uint8_t* DirectoryEntryOf(int songNumber) { return AppState.directoryImage + DirectoryEntryOffset(songNumber); }

}  // namespace

void RecordCommand() {
  FieldTable[kSongNumberField].normal = 0x0304;
  AppState.currentSong = static_cast<int16_t>(AppState.songCount + 1);
  if (AppState.currentSong > kMaxSongNumber) AppState.currentSong = kMaxSongNumber;
  DrawButton(1, 1);
  DrawButton(3, 1);
  DrawButton(5, 1);
  positionScale = 9000;
  BlankText(CurrentEntry.title1, 16);
  BlankText(CurrentEntry.title2, 16);
  DrawTextField(FieldTable[kSongNumberField], 1, "88");
  DrawTextField(FieldTable[kLengthField], 0, FormatTime(timeText, 0));
  DrawTextField(FieldTable[kTitle1Field], 0, Texts->recordStart);
  DrawTextField(FieldTable[kTitle2Field], 0, Texts->recordBreak);

  static char fileName[13];
  int choice = ChooseSongNumber(fileName);
  DrawButton(5, 0);
  if (choice == kKeyEsc) {
    if (AppState.currentSong > AppState.songCount) AppState.currentSong = AppState.songCount;
  } else {
    DrawTextField(FieldTable[kTitle1Field], 0, Texts->recording);
    DrawTextField(FieldTable[kTitle2Field], 0, CurrentEntry.title2);
    WriteNewSongHeader();
    RecordSong();
    ResetTimeDisplay();
    DrawTextField(FieldTable[kTitle1Field], 0, CurrentEntry.title1);
    if (AppState.currentSong > AppState.songCount) AppState.songCount = AppState.currentSong;
    // Both files are written; the first failure is the one kept, so a failed directory write
    // still ends the program even when the song file is saved.
    int directoryResult = UpdateDirectory(CurrentEntry, AppState.currentSong, AppState.songCount);
    int songResult = SaveFile(fileName, AppState.songBuffer, AppState.loadedSize);
    AppState.quitFlag = static_cast<uint8_t>(directoryResult != 0 ? directoryResult : songResult);
  }
  DrawButton(1, 0);
  DrawButton(3, 0);
}

void TitleCommand() {
  if (LoadFile(AppState.songPath, AppState.songBuffer, AppState.loadedSize, AppState.songBufferSize) != 0) {
    return;
  }
  AppState.songLength = static_cast<int16_t>(CheckSong());
  if (AppState.songLength < 0) return;
  uint8_t* song = AppState.songBuffer;
  AppState.instrumentKind = static_cast<int16_t>(InstrumentKindOf(song[25]));
  bool piano = AppState.instrumentKind == 1;
  if (piano) {
    FillCurrentEntry(CurrentEntry, -1);
    DrawTextField(FieldTable[kFileNameField], 0, CurrentEntry.name);
    DrawTextField(FieldTable[kTitle1Field], 0, CurrentEntry.title1);
    DrawTextField(FieldTable[kTitle2Field], 0, CurrentEntry.title2);
    DrawTextField(FieldTable[kLengthField], 0, FormatTime(timeText, static_cast<uint16_t>(AppState.songLength)));
  }
  if (EditLine(PlaneOffsetAt(296, 40), CurrentEntry.title1, 16) == kKeyEsc) return;
  if (EditLine(PlaneOffsetAt(296, 60), CurrentEntry.title2, 16) == kKeyEsc) return;

  OpenDialogPage();
  DrawDialogBox(220, 190, 419, 300, 13);
  DrawText(PlaneOffsetAt(264, 220), Texts->titleSave, 0xD0);
  DrawText(PlaneOffsetAt(264, 250), Texts->titleCancel, 0xD0);
  int answer;
  do {
    answer = ReadKey() & 0xFF;
  } while (answer != kKeyRet && answer != kKeyEsc);
  CloseDialogPage();
  if (answer == kKeyEsc) return;

  uint8_t* entry = DirectoryEntryOf(AppState.currentSong);
  if (piano) {
    TextToField(song + 87, CurrentEntry.title1, 16);
    TextToField(song + 103, CurrentEntry.title2, 16);
    CopyFarBytes(song + 39, entry, 11);  // the song keeps the file name of its entry
    CopyFarBytes(entry, song + 39, 80);
    AppState.quitFlag = static_cast<uint8_t>(SaveFile(AppState.songPath, song, AppState.loadedSize));
    if (AppState.quitFlag != 0) return;
  }
  TextToField(entry + 48, CurrentEntry.title1, 16);
  TextToField(entry + 64, CurrentEntry.title2, 16);
  AppState.quitFlag = static_cast<uint8_t>(SaveFile("PIANODIR.FIL", AppState.directoryImage, kDirectoryBytes));
}
