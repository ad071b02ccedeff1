// The song file format: header, SongInfoBlock, event stream, timing; the song scan and check.
#pragma once

#include <cstdint>

#include "formats/song_layout.h"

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
// The channel set (0..0xFFFF) of the events read, or -1 for a malformed stream. The result is
// 32 bits wide so that a song with notes on all 16 channels (0xFFFF) is never taken for an error.
// Puts the reader on the song's first event, with the timing of the song's start: 0, or -1 when
// the header leaves no event stream to read (the position is then where ScanSong stops).
int RewindSongReader();
int32_t ScanSong();
int CheckSong();  // duration in seconds, or -1

// One event of the stream as it stands at the reader's position, the FE prefix applied.
struct SongEventRecord {
  uint8_t first;    // the event's first byte (OR 0x80 after a prefix)
  uint8_t data1;    // the two bytes after it (0 where the event is shorter)
  uint8_t data2;
  uint8_t prefix;   // 1 when an FE prefix stands before it, else 0
  uint16_t length;  // bytes from the first byte to the next event (0xF0: through its F7)
};
// Reads the event at SongReader.position without moving it. Returns 0, or -1 when the stream is
// malformed there; the reader's position is then put on the byte where reading stopped (the
// offending first byte, or the end of the loaded data when the event runs past it).
int ReadSongEvent(SongEventRecord& event);
// Song time of the reader's ticks since the last tempo event, by the timing rules.
int32_t ReaderTime();
// The longest song time the player counts: its seconds (elapsedSeconds, the song's length) are 16
// bits. A song whose events run past it is malformed, at the delta that passes it.
constexpr int32_t kLongestSong_ms = 32767 * 1000;
// Applies a tempo event of factor f: 0, or -1 when the tempo would become 0.
int ApplyTempoFactor(int32_t factor);

// Puts this module's static state back as at load (part of ResetProgramState).
void ResetSongFormatState();
