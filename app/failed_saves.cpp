// Saves that the disk refuses, and the line that says what was not saved.
#include "app/failed_saves.h"

#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "app/startup.h"
#include "machine/services.h"

namespace {

char notSavedLine[160];

// What an end from outside still saves (the save the user is being asked about, or a take being
// recorded), and how its loss is told; none otherwise.
int (*saveAtExit)() = nullptr;
void (*lossAtExit)(int result) = nullptr;
bool exitHandlerAdded = false;

// An exit handler: a program ended from outside while a save waited (in the dialog: the user may
// have made room meanwhile) tries that save once more. Nobody is there to answer a dialog, so
// disk errors fail at once. What is still not saved is told, and the exit code is 1.
void SaveOnceMoreAtExit() {
  if (saveAtExit != nullptr) {
    int (*save)() = saveAtExit;
    saveAtExit = nullptr;
    SetCriticalErrorVector(SilentDiskErrorHandler);
    int result = save();
    if (result != 0) lossAtExit(result);
  }
  if (int code = WriteNotSavedLine(); code != 0) DosExit(code);
}

}  // namespace

void SaveAtExit(int (*save)(), void (*noteLoss)(int result)) {
  if (!exitHandlerAdded) {
    DosAtExit(SaveOnceMoreAtExit);
    exitHandlerAdded = true;
  }
  saveAtExit = save;
  lossAtExit = noteLoss;
}

int SaveAsking(int (*save)(), void (*noteLoss)(int result)) {
  SaveAtExit(save, noteLoss);
  int result;
  for (;;) {
    result = save();
    if (result == 0 || AppState.quitFlag != 0) break;
    if (DiskErrorDialog(0, static_cast<uint16_t>(result)) != kCriticalRetry) break;
  }
  SaveAtExit(nullptr, nullptr);
  if (result != 0) noteLoss(result);
  return result;
}

void NoteNotSaved(const char* line, const char* fileName, int result) {
  std::snprintf(notSavedLine, sizeof notSavedLine, line, fileName);
  AppState.quitFlag = static_cast<uint8_t>(result != 0 ? result : 1);
}

int WriteNotSavedLine() {
  if (notSavedLine[0] == 0) return 0;
  uint16_t written;
  DosWrite(kDosStandardError, notSavedLine, static_cast<uint16_t>(std::strlen(notSavedLine)), written);
  notSavedLine[0] = 0;
  return 1;
}

void ResetFailedSavesState() {
  notSavedLine[0] = 0;
  saveAtExit = nullptr;
  lossAtExit = nullptr;
  exitHandlerAdded = false;
}
