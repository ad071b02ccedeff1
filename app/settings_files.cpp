#include "app/settings_files.h"

void ReadToneNames(const char*) {}
int ReadPalette(const char*) { return -1; }
int SendMidiSetupFile(const char*) { return -1; }
