/*
 * Keeps the shared settings and turns keyboard BIOS calls into one int per key, with WaitKey
 * spinning on ReadKey.
 */
#include "app/app_state.h"

#include <cstring>

#include "machine/services.h"

AppStateRecord AppState;
char ToneNameTable[129][11];

int ReadKey() {
  BiosRegisters sense;
  sense.ah = 0x01;
  CallKeyboardBios(sense);
  if (sense.bh == 0) return -1;
  // Taken only after the sense call reported a key, so ReadKey never blocks here.
  BiosRegisters take;
  take.ah = 0x00;
  CallKeyboardBios(take);
  if (take.al != 0) return take.al;
  return take.ah * 256;
}

int WaitKey() {
  int code;
  do {
    code = ReadKey();
  } while (code == -1);
  return code;
}

void ResetAppState() {
  AppState = AppStateRecord{};
  std::memset(ToneNameTable, 0, sizeof ToneNameTable);
}
