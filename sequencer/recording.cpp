// Recording: what the instrument plays, kept as note and pedal events after a new song header.
#include "sequencer/recording.h"

#include "app/app_state.h"
#include "machine/services.h"
#include "midi/midi_port.h"
#include "screen/keyboard_display.h"
#include "screen/main_screen.h"
#include "sequencer/clock.h"
#include "sequencer/playback.h"
#include "sequencer/song_format.h"

namespace {

// A take ends a second before the longest song the player counts (in units of 625/156 ms).
constexpr int32_t kLongestTakeUnits = static_cast<int32_t>((int64_t{kLongestSong_ms} - 1000) * 156 / 625);

// One F4 event holds at most this many ticks as written (d AND 0x7F, d shifted right by 7).
constexpr int32_t kMaxDeltaTicks = 32767;

struct RecorderRecord {
  uint32_t writeOffset;  // into the SongBuffer
  uint16_t length;       // byte count of the song so far
  uint16_t maxLength;    // the longest song whose rounded length still fits
  int32_t lastUnits;     // time of the last written delta, in 625/156 ms
  uint8_t runningStatus;
  uint8_t expected;      // data bytes still expected
  uint8_t firstData;
  uint8_t inExclusive;
};
RecorderRecord Recorder;

// Three bytes always land at the write position; position and length advance by `length`.
void WriteEvent(uint8_t b0, uint8_t b1, uint8_t b2, uint16_t length) {
  uint8_t* at = AppState.songBuffer + Recorder.writeOffset;
  at[0] = b0;
  at[1] = b1;
  at[2] = b2;
  Recorder.writeOffset += length;
  Recorder.length = static_cast<uint16_t>(Recorder.length + length);
}

// Bytes that the delta events for `ticks` take; a silence longer than one event holds is split.
uint16_t DeltaBytes(int32_t ticks) {
  int32_t events = (ticks + kMaxDeltaTicks - 1) / kMaxDeltaTicks;
  return static_cast<uint16_t>(3 * (events < 1 ? 1 : events));
}

void WriteDeltas(int32_t ticks) {
  do {
    int32_t d = ticks > kMaxDeltaTicks ? kMaxDeltaTicks : ticks;
    WriteEvent(0xF4, static_cast<uint8_t>(d & 0x7F), static_cast<uint8_t>(d >> 7), 3);
    ticks -= d;
  } while (ticks > 0);
}

int32_t UnitsOf(int32_t clock) { return static_cast<int32_t>(int64_t{clock} * 156 / 625); }

// Whether `bytes` more can be written and the recording still be closed within maxLength: the
// closing delta of `closingTicks` and the end marker.
bool Fits(uint32_t bytes, int32_t closingTicks) {
  uint32_t closing = DeltaBytes(closingTicks) + 1u;
  return Recorder.length + bytes + closing <= Recorder.maxLength;
}

// Stores one kept message; false (nothing stored) when it would not fit.
bool StoreMessage(uint8_t status, uint8_t d1, uint8_t d2) {
  DisableInterrupts();
  if (Recorder.lastUnits == 0) SongClock = 2500;  // every recording starts 2.5 s before its first note
  int32_t units = UnitsOf(SongClock);
  int32_t ticks = units > Recorder.lastUnits ? (units - Recorder.lastUnits) * 3 : 0;
  uint32_t bytes = (ticks > 0 ? DeltaBytes(ticks) : 0) + 3;
  if (!Fits(bytes, 0)) {
    EnableInterrupts();
    return false;
  }
  if (ticks > 0) {
    Recorder.lastUnits = units;
    WriteDeltas(ticks);
  }
  WriteEvent(status, d1, d2, 3);
  EnableInterrupts();

  // A note-off sent as 8n (most keyboards send it so) lets its key go up as a note-on of
  // velocity 0 does; the echo passes it on as it came.
  bool noteOff = status == 0x80;
  int k = KeyIndexOf(noteOff ? 0x90 : status, d1);
  if (k >= 0) {
    KeyState[k] = noteOff ? 0 : d2;
    if (AppState.recordMonitor == 1) {
      SendMidiByte(static_cast<uint8_t>(status | AppState.channel));
      SendMidiByte(d1);
      SendMidiByte(d2);
    }
    if (status == 0x90 || noteOff) {
      DrawKey(d1, noteOff ? 0 : d2);
    } else {
      DrawPedal(d1, d2);
    }
  }
  return true;
}

// The receive state machine for one byte; false when a kept message no longer fits.
bool ReceiveByte(uint8_t b) {
  if (Recorder.inExclusive != 0 || b >= 0xF0) {
    if (b == 0xF0) Recorder.inExclusive = 1;
    if (b == 0xF7) Recorder.inExclusive = 0;
    return true;  // real-time and system bytes never change the receive state
  }
  if (b >= 0x80) {
    Recorder.runningStatus = b & 0xF0;  // the channel is dropped
    Recorder.expected = 1;
    return true;
  }
  if (Recorder.expected <= 1) {
    Recorder.firstData = b;
    bool oneByte = Recorder.runningStatus == 0xC0 || Recorder.runningStatus == 0xD0;
    Recorder.expected = oneByte ? 0 : 2;
    return true;
  }
  Recorder.expected = 0;
  uint8_t s = Recorder.runningStatus;
  uint8_t d1 = Recorder.firstData;
  if (s == 0x90 || s == 0x80 || (s == 0xB0 && (d1 == 67 || d1 == 64))) return StoreMessage(s, d1, b);
  return true;
}

}  // namespace

void WriteNewSongHeader() {
  for (int i = 0; i < kSongTitle1; ++i) AppState.songBuffer[i] = NewSongTemplate[i];
  for (int i = kSongTitle1; i < kNewSongEvents; ++i) AppState.songBuffer[i] = 0;
}

int RecordSong() {
  Recorder.inExclusive = 0;
  elapsedSeconds = 0;
  timeDisplayDirty = 1;
  Recorder.lastUnits = 0;
  SongClock = 0;
  clockFraction = 0;
  Recorder.expected = 0;
  clockIncrement = TempoTable[10];  // the normal rate, whatever the tempo step
  queueHeld = 1;
  clockStopped = 0;

  // The rounded length must stay in 16 bits and within the SongBuffer.
  uint32_t capacity = AppState.songBufferSize < 65535 ? AppState.songBufferSize : 65535;
  Recorder.maxLength = static_cast<uint16_t>(capacity >= kSongSaveRounding ? (capacity / kSongSaveRounding) * kSongSaveRounding - 1 : 0);
  Recorder.length = kNewSongEvents;
  Recorder.writeOffset = kNewSongEvents;
  WriteEvent(0xF1, 0, 0, 2);

  EnableIrq(0);
  OutPort(0x00, 0x20);  // end of interrupt to the master controller
  ClearReceiveRing();
  Recorder.runningStatus = 0x90;

  int key;
  for (;;) {
    key = ReadKey() & 0xFF;
    if (key == 0x20 || key == 0x0D || key == 0x1B) break;
    int b = ReceiveMidiByte();
    if (b == -1) {
      DisableInterrupts();
      int32_t units = UnitsOf(SongClock);
      EnableInterrupts();
      // Full, or as long as a song can be: ends as RET would, so everything recorded is kept.
      if (!Fits(0, (units - Recorder.lastUnits) * 3) || units >= kLongestTakeUnits) {
        key = 0x0D;
        break;
      }
      UpdatePlayDisplay();
      continue;
    }
    if (!ReceiveByte(static_cast<uint8_t>(b))) {
      key = 0x0D;
      break;
    }
  }

  CloseTake();
  ReleaseAllKeys();
  return key == 0x1B ? 1 : 0;
}

void CloseTake() {
  DisableIrq(0);
  int32_t units = UnitsOf(SongClock);
  WriteDeltas((units - Recorder.lastUnits) * 3);  // written even when it is 0
  WriteEvent(0xF2, 0, 0, 1);
  uint16_t rounded = static_cast<uint16_t>((Recorder.length / kSongSaveRounding + 1) * kSongSaveRounding);
  AppState.loadedSize = rounded;
  int32_t duration = units * 3;
  uint8_t* song = AppState.songBuffer;
  for (int i = 0; i < 4; ++i) song[kSongDuration + i] = static_cast<uint8_t>(duration >> (8 * i));
}

bool TakeHoldsMessages() { return Recorder.lastUnits != 0; }

void ResetRecordingState() {
  Recorder = RecorderRecord{};
}
