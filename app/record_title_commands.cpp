// The two commands that write files: record a new song (R) and edit a song's titles (T).
#include "app/record_title_commands.h"

#include <cstring>

#include "app/app_state.h"
#include "app/failed_saves.h"
#include "app/texts.h"
#include "formats/directory_layout.h"
#include "formats/song_layout.h"
#include "library/directory_file.h"
#include "library/song_files.h"
#include "screen/dialogs.h"
#include "screen/main_screen.h"
#include "screen/text_renderer.h"
#include "sequencer/recording.h"
#include "sequencer/song_format.h"

namespace {

// The file of the song being recorded: a free number's PIANOnnn.FIL for a new song, the file
// that the entry names for a song recorded over.
char takeFileName[13];

// The number of a new song's file, 0 when the directory has no room or no number is free.
int freeNumber = 0;

// The name of the file that a recording as song number n writes.
void TakeFileNameOf(int n) {
  if (n > AppState.songCount) {
    SongFileName(takeFileName, freeNumber);
    return;
  }
  CurrentEntryRecord entry;
  FillCurrentEntry(entry, n);
  std::strcpy(takeFileName, entry.name);
}

// The number choice of the record command; returns RET, space or ESC. Song numbers run from 1 to
// the count, and to count + 1 (a new song) while a number is free; with none free nothing is
// chosen at first (0) and the dialog says so, so that only a number chosen records over a song;
// until one is chosen, every key that would end the dialog leaves it.
int ChooseSongNumber() {
  int highest = AppState.songCount + (freeNumber != 0 ? 1 : 0);
  for (;;) {
    bool chosen = AppState.currentSong >= 1;
    if (chosen) TakeFileNameOf(AppState.currentSong);
    std::strcpy(CurrentEntry.name, chosen ? takeFileName : "");
    DrawTextField(FieldTable[kTitle1Field], 0, chosen ? Texts->recordStart : Texts->noFreeSongNumber);
    DrawTextField(FieldTable[kSongNumberField], 0, FormatSigned(numberText, AppState.currentSong));
    DrawTextField(FieldTable[kFileNameField], 0, CurrentEntry.name);
    int code = WaitKey();
    if (code == kKeyRollDown) {
      if (AppState.currentSong < highest) ++AppState.currentSong;
    } else if (code == kKeyRollUp) {
      if (AppState.currentSong > 1) --AppState.currentSong;
      if (!chosen) AppState.currentSong = static_cast<int16_t>(highest);
    } else {
      int c = code & 0xFF;
      if (c == kKeyEsc || (chosen && (c == kKeyRet || c == ' '))) return c;
      // With no number free nothing can start: RET, space and Q leave as ESC does, as Q gives
      // up in the disk-error dialog.
      if (!chosen && (c == kKeyRet || c == ' ' || (c & 0x5F) == 'Q')) return kKeyEsc;
    }
  }
}

uint8_t* DirectoryEntryOf(int songNumber) { return AppState.directoryImage + DirectoryEntryOffset(songNumber); }

// The directory written again as it stands: whether the folder takes a file at all, asked
// before the take so that a disk that cannot be written says so while nothing is played.
int SaveDirectoryImage() { return SaveFile("PIANODIR.FIL", AppState.directoryImage, kDirectoryBytes); }

void NoteNothingRecorded(int result) { NoteNotSaved(Texts->nothingRecorded, "PIANODIR.FIL", result); }

// Whether the take's song file is still to be saved; once it is, its entry is.
bool takeFileDue = false;

// The take is saved whole before the entry that names it, so an end between the two never leaves
// an entry without its file. The two are one batch of saves: a disk image takes both in one
// write, so the take's file counts as saved only once the batch is on the disk (a host folder's
// file is there at its close). A try again saves only what is still due.
int SaveTakeDue() {
  DosBeginSaves();
  int result = takeFileDue ? SaveFile(takeFileName, AppState.songBuffer, AppState.loadedSize) : 0;
  const bool fileSaved = takeFileDue && result == 0;
  if (result == 0) {
    if (AppState.currentSong > AppState.songCount) AppState.songCount = AppState.currentSong;
    result = UpdateDirectory(CurrentEntry, AppState.currentSong, AppState.songCount);
  }
  const int written = DosEndSaves();
  if (fileSaved && written == 0) takeFileDue = false;
  return result != 0 ? result : written;
}

void NoteTakeLoss(int result) {
  NoteNotSaved(takeFileDue ? Texts->takeNotSaved : Texts->takeNotInDirectory, takeFileName, result);
}

// A take that is over, saved from its start.
int SaveClosedTake() {
  FillSongHeader(CurrentEntry);
  takeFileDue = true;
  return SaveTakeDue();
}

// A program ended from outside during the take (the window closed, a signal) keeps what was
// played: the take is closed as RET closes it, and saved. A take of nothing is left unsaved.
int CloseAndSaveTake() {
  if (!TakeHoldsMessages()) return 0;
  CloseTake();
  return SaveClosedTake();
}

// While a save fails the take stays in the SongBuffer and the dialog offers to try again.
void SaveTake() {
  FillSongHeader(CurrentEntry);
  takeFileDue = true;
  SaveAsking(SaveTakeDue, NoteTakeLoss);
  CloseDialogPage();
}

// What of a title edit is still to be saved: a piano song's file carries its titles too, and is
// saved before the directory.
bool titleSongDue = false;

// One batch of saves, as the take's.
int SaveTitlesDue() {
  DosBeginSaves();
  int result = titleSongDue ? SaveFile(AppState.songPath, AppState.songBuffer, AppState.loadedSize) : 0;
  const bool songSaved = titleSongDue && result == 0;
  if (result == 0) result = SaveFile("PIANODIR.FIL", AppState.directoryImage, kDirectoryBytes);
  const int written = DosEndSaves();
  if (songSaved && written == 0) titleSongDue = false;
  return result != 0 ? result : written;
}

void NoteTitlesLoss(int result) {
  NoteNotSaved(Texts->titlesNotSaved, titleSongDue ? AppState.songPath : "PIANODIR.FIL", result);
}

}  // namespace

void RecordCommand() {
  FieldTable[kSongNumberField].normal = 0x0304;
  freeNumber = FreeSongNumber(AppState.songCount);
  AppState.currentSong = static_cast<int16_t>(freeNumber != 0 ? AppState.songCount + 1 : 0);
  DrawButton(1, 1);
  DrawButton(3, 1);
  DrawButton(5, 1);
  positionScale = 9000;
  BlankText(CurrentEntry.title1, 16);
  BlankText(CurrentEntry.title2, 16);
  DrawTextField(FieldTable[kSongNumberField], 1, "88");
  DrawTextField(FieldTable[kLengthField], 0, FormatTime(timeText, 0));
  DrawTextField(FieldTable[kTitle2Field], 0, Texts->recordBreak);

  int choice = ChooseSongNumber();
  DrawButton(5, 0);
  if (choice == kKeyEsc) {
    if (AppState.currentSong > AppState.songCount || AppState.currentSong < 1) {
      AppState.currentSong = AppState.songCount;
    }
  } else if (SaveAsking(SaveDirectoryImage, NoteNothingRecorded) != 0) {
    CloseDialogPage();
    if (AppState.currentSong > AppState.songCount) AppState.currentSong = AppState.songCount;
  } else {
    CloseDialogPage();
    DrawTextField(FieldTable[kTitle1Field], 0, Texts->recording);
    DrawTextField(FieldTable[kTitle2Field], 0, CurrentEntry.title2);
    WriteNewSongHeader();
    SaveAtExit(CloseAndSaveTake, NoteTakeLoss);
    RecordSong();
    SaveAtExit(SaveClosedTake, NoteTakeLoss);
    ResetTimeDisplay();
    DrawTextField(FieldTable[kTitle1Field], 0, CurrentEntry.title1);
    SaveTake();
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
  AppState.instrumentKind = static_cast<int16_t>(InstrumentKindOf(song[kSongInstrument]));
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
  titleSongDue = piano;
  if (piano) {
    TextToField(song + kSongTitle1, CurrentEntry.title1, kEntryTitleBytes);
    TextToField(song + kSongTitle2, CurrentEntry.title2, kEntryTitleBytes);
    CopyFarBytes(song + kSongName, entry, kEntryNameBytes);  // the song keeps the file name of its entry
    CopyFarBytes(entry, song + kSongInfo, kSongInfoBytes);
  }
  TextToField(entry + kEntryTitle1, CurrentEntry.title1, kEntryTitleBytes);
  TextToField(entry + kEntryTitle2, CurrentEntry.title2, kEntryTitleBytes);
  SaveAsking(SaveTitlesDue, NoteTitlesLoss);
  CloseDialogPage();
}
