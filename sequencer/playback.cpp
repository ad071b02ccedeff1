#include "sequencer/playback.h"

int16_t KeyState[90];
int16_t KeyLevel[88];
int16_t BandLevel[8];

int PlaySong() { return 0x3700; }
void SendProgramChange(int n) { (void)n; }
void ReleaseAllKeys() {}
int UpdateLevelMeter() { return 0; }
