// The song file format: header, SongInfoBlock, event stream, timing; the song scan and check.
#pragma once

#include <cstdint>

struct SongReaderRecord {
  uint8_t* position;
  int16_t headerTempo;
  int16_t currentTempo;
  int32_t ticksSinceTempo;
  int32_t timeBase;
  int32_t eventTime;
};
extern SongReaderRecord SongReader;
extern uint16_t songChannels;
extern int16_t positionScale;

int InstrumentKindOf(uint8_t instrumentByte);
int KeyIndexOf(int status, int data1);
int KeyMessageOf(int k);
int32_t ScanSong();  // channel set (0..0xFFFF), or -1 for a malformed stream
int CheckSong();     // duration in seconds, or -1

// The 87-byte template of a new song's offsets 0..86.
extern const uint8_t NewSongTemplate[87];
