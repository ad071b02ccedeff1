// The clock interrupt, the tempo table and the event queue.
#pragma once

#include <cstdint>

extern const uint16_t TempoTable[19];
// The tempo step (-10..+8) as a percentage of the song's own tempo (step 0), rounded: 50 .. 174.
int TempoPercentOf(int tempoOffset);

extern volatile uint16_t clockIncrement;
extern volatile uint16_t clockFraction;
extern volatile int32_t SongClock;
extern volatile int16_t elapsedSeconds;
extern volatile uint16_t timeDisplayDirty;
extern volatile uint16_t tickCount;
extern volatile uint16_t clockStopped;
extern volatile uint16_t queueHeld;
extern volatile uint16_t playMask;
// The song time the clock stands at while the song waits for the player (kNoClockLimit: none);
// events due before it still go out, those due at it wait. Written with interrupts disabled.
constexpr int32_t kNoClockLimit = 0x7FFFFFFF;
extern volatile int32_t clockLimit;

struct QueuedEvent {
  int32_t dueTime;
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
  uint8_t spare;
};
extern QueuedEvent EventQueue[32];
extern volatile uint16_t sendIndex;
extern volatile uint16_t fillIndex;
extern uint16_t showIndex;
extern uint16_t queuedCount;

void ClockInterrupt();
// The SongClock read whole, with the interrupt held off for the read.
int32_t ReadSongClock();

// Back to the state at load (tests).
void ResetClockState();
