#include "app/app_state.h"

#include "machine/services.h"

AppStateRecord AppState;
char ToneNameTable[129][11];

int ReadKey() { return -1; }

void ResetAppState() { AppState = AppStateRecord{}; }
