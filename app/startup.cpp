#include "app/startup.h"

#include "machine/services.h"

const char* connectionText = "MIDI";

void TavikMain(int, char**) { DosExit(1); }
void ParseCommandLine(int, char**) {}
void ProgramIntervalTimer() {}
void Shutdown() { DosExit(0); }
int SilentDiskErrorHandler(uint16_t, uint16_t) { return kCriticalFail; }
int DiskErrorDialog(uint16_t, uint16_t) { return kCriticalFail; }
