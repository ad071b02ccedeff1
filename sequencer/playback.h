// Playback of the song in the SongBuffer.
#pragma once

#include <cstdint>

extern int16_t KeyState[90];
extern int16_t KeyLevel[88];
extern int16_t BandLevel[8];

int PlaySong();
void SendProgramChange(int n);
void ReleaseAllKeys();
int UpdateLevelMeter();

// Puts this module's static state back as at load (part of ResetProgramState).
void ResetPlaybackState();
