// The clock interrupt: song time, the seconds of the time display, and the sending of due events.
#include "sequencer/clock.h"

#include "app/app_state.h"
#include "machine/services.h"
#include "midi/midi_port.h"
#include "sequencer/song_format.h"

// Increments in 1/4096 ms per interrupt, by tempo step -10..+8; used as they stand.
const uint16_t TempoTable[19] = {4385, 4699, 5036, 5398, 5786,  6201,  6646,  7126,  7635,  8182,
                                 8770, 9399, 10074, 10796, 11572, 12402, 13292, 14246, 15269};

// Compares the step's increment with that of step 0, adding half the divisor to round to nearest:
// step 3 gives 10796 against 8770, or 123. Steps outside -10..8 count as 100.
int TempoPercentOf(int tempoOffset) {
  if (tempoOffset < -10 || tempoOffset > 8) return 100;
  return static_cast<int>((int32_t{TempoTable[tempoOffset + 10]} * 100 + TempoTable[10] / 2) / TempoTable[10]);
}

// The increment of tempo step 0, about 2.14 ms an interrupt.
volatile uint16_t clockIncrement = 8770;
volatile uint16_t clockFraction = 0;
volatile int32_t SongClock = 0;
volatile int16_t elapsedSeconds = 0;
volatile uint16_t timeDisplayDirty = 0;
volatile uint16_t tickCount = 0;
volatile uint16_t clockStopped = 0;
volatile uint16_t queueHeld = 0;
volatile uint16_t playMask = 0;
volatile int32_t clockLimit = kNoClockLimit;

// A ring: entries from sendIndex up to fillIndex are waiting, and equal indices mean empty, so at
// most 31 can wait.
QueuedEvent EventQueue[32];
volatile uint16_t sendIndex = 0;
volatile uint16_t fillIndex = 0;
uint16_t showIndex = 0;
uint16_t queuedCount = 0;

// Applies transposition, volume and muting to one due entry and sends it on the output channel.
static void SendQueuedEvent(QueuedEvent& entry) {
  if (entry.status == 0xF2) return;
  int kind = entry.status & 0xF0;
  int channelBit = 1 << (entry.status & 0x0F);
  int d1 = entry.data1;
  int d2 = entry.data2;
  if (kind == 0x90) {
    d1 += AppState.keyOffset;
    // Each volume step is worth 4. Velocity 0 is left alone because it ends a note, and the floor
    // of 5 keeps a quiet note from turning into one.
    if (AppState.volumeOffset != 0 && d2 > 0) {
      d2 += 4 * AppState.volumeOffset;
      if (d2 > 127) d2 = 127;
      if (d2 < 5) d2 = 5;
    }
  }
  if ((playMask & channelBit) == 0) {
    // The entry stays in the ring afterwards, with status 0 if muted and the bare kind, without
    // its channel, if sent.
    entry.status = 0;
    return;
  }
  if (KeyIndexOf(kind, d1) < 0) return;
  entry.status = static_cast<uint8_t>(kind);
  SendMidiByte(static_cast<uint8_t>(kind | AppState.channel));
  SendMidiByte(static_cast<uint8_t>(d1));
  SendMidiByte(static_cast<uint8_t>(d2));
}

void ClockInterrupt() {
  if (clockStopped == 0) {
    // Counts in 1/4096 ms: 4000 + 8770 is 12770, which adds 3 ms and carries 482 over. The largest
    // sum, 4095 + 15269, fits 16 bits.
    uint16_t fraction = static_cast<uint16_t>(clockFraction + clockIncrement);
    if (fraction > 4095) {
      SongClock = SongClock + (fraction >> 12);
      if (SongClock > clockLimit) SongClock = clockLimit;  // the player is waited for
      fraction &= 4095;
      int16_t seconds = static_cast<int16_t>(SongClock / 1000);
      if (seconds != elapsedSeconds) {
        elapsedSeconds = seconds;
        timeDisplayDirty = 1;
      }
    }
    clockFraction = fraction;
    if (sendIndex != fillIndex && queueHeld == 0) {
      QueuedEvent& entry = EventQueue[sendIndex];
      // At most one event goes out per interrupt, and only once the clock has passed its time, so
      // an event due exactly at clockLimit waits.
      if (SongClock > entry.dueTime) {
        SendQueuedEvent(entry);
        sendIndex = static_cast<uint16_t>((sendIndex + 1) % 32);
      }
    }
  }
  // Counts even while the song clock is stopped.
  tickCount = static_cast<uint16_t>(tickCount + 1);
  OutPort(0x00, 0x20);  // non-specific end of interrupt to the master controller
}

// Turns interrupts on at the end whatever their state before, so it must not be called where they
// have to stay off.
int32_t ReadSongClock() {
  DisableInterrupts();
  const int32_t clock = SongClock;
  EnableInterrupts();
  return clock;
}

void ResetClockState() {
  clockIncrement = 8770;
  clockFraction = 0;
  SongClock = 0;
  elapsedSeconds = 0;
  timeDisplayDirty = 0;
  tickCount = 0;
  clockStopped = 0;
  queueHeld = 0;
  playMask = 0;
  clockLimit = kNoClockLimit;
  for (QueuedEvent& entry : EventQueue) entry = QueuedEvent{};
  sendIndex = 0;
  fillIndex = 0;
  showIndex = 0;
  queuedCount = 0;
}
