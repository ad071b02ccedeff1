// Saves that the disk refuses, and the line that says what was not saved.
#include "app/failed_saves.h"

#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "app/startup.h"
#include "machine/services.h"

namespace {

char notSavedLine[160];

}  // namespace

int SaveAsking(int (*save)()) {
  for (;;) {
    int result = save();
    if (result == 0 || AppState.quitFlag != 0) return result;
    if (DiskErrorDialog(0, static_cast<uint16_t>(result)) != kCriticalRetry) return result;
  }
}

void NoteNotSaved(const char* line, const char* fileName, int result) {
  std::snprintf(notSavedLine, sizeof notSavedLine, line, fileName);
  AppState.quitFlag = static_cast<uint8_t>(result != 0 ? result : 1);
}

int WriteNotSavedLine() {
  if (notSavedLine[0] == 0) return 0;
  uint16_t written;
  DosWrite(kDosStandardError, notSavedLine, static_cast<uint16_t>(std::strlen(notSavedLine)), written);
  return 1;
}

void ResetFailedSavesState() { notSavedLine[0] = 0; }
