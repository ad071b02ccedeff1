// Saves that the disk refuses, and the line that says what was not saved.
#include "app/failed_saves.h"

#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "app/startup.h"
#include "machine/services.h"

namespace {

char notSavedLine[160];

// The save that the user is being asked about, and how its loss is told; none while no save asks.
int (*askingSave)() = nullptr;
void (*askingLoss)(int result) = nullptr;
bool endHandlerAdded = false;

// An exit handler: a program ended while a save asked (from outside, in the dialog) tries that
// save once more, since the user may have made room meanwhile; nobody is there to answer a
// dialog, so disk errors fail at once. What is still not saved is told, and the exit code is 1.
void SaveOnceMoreAtExit() {
  if (askingSave != nullptr) {
    int (*save)() = askingSave;
    askingSave = nullptr;
    SetCriticalErrorVector(SilentDiskErrorHandler);
    int result = save();
    if (result != 0) askingLoss(result);
  }
  if (int code = WriteNotSavedLine(); code != 0) DosExit(code);
}

}  // namespace

int SaveAsking(int (*save)(), void (*noteLoss)(int result)) {
  if (!endHandlerAdded) {
    DosAtExit(SaveOnceMoreAtExit);
    endHandlerAdded = true;
  }
  askingSave = save;
  askingLoss = noteLoss;
  int result;
  for (;;) {
    result = save();
    if (result == 0 || AppState.quitFlag != 0) break;
    if (DiskErrorDialog(0, static_cast<uint16_t>(result)) != kCriticalRetry) break;
  }
  askingSave = nullptr;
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
  askingSave = nullptr;
  askingLoss = nullptr;
  endHandlerAdded = false;
}
