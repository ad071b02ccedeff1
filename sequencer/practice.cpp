// Practice around the song: bar markers, the A-B loop, and waiting for the player. The loop's end
// and the note the player is waited for both hold the clock through clockLimit, so nothing due at
// or after them goes out until the song jumps back or the note is played.
#include "sequencer/practice.h"

#include <cstring>

#include "app/app_state.h"
#include "machine/services.h"
#include "midi/midi_port.h"
#include "screen/main_screen.h"
#include "sequencer/song_format.h"

int32_t loopStart = -1;
int32_t loopEnd = -1;
int16_t practiceMode = 0;

namespace {

constexpr uint8_t kBarMarker = 0xF9;

// The song time the clock is held at for the player (-1: none), and the time up to which the
// notes waited for have been played (a wait is only ever for later notes).
int32_t waitTime = -1;
int32_t waitsDoneUntil = -1;
// Notes the instrument has struck since the last wait was met, a bit a note.
uint8_t struckNotes[16];
// The instrument's bytes: running status and the first data byte of a note-on under way.
uint8_t inStatus = 0;
uint8_t inFirstData = 0;
uint8_t inDataCount = 0;

int32_t Distance(int32_t a, int32_t b) { return a > b ? a - b : b - a; }

void ApplyClockLimit() {
  int32_t limit = kNoClockLimit;
  if (loopEnd >= 0) limit = loopEnd;
  if (waitTime >= 0 && waitTime < limit) limit = waitTime;
  if (limit == clockLimit) return;  // only the main line writes it
  DisableInterrupts();
  clockLimit = limit;
  EnableInterrupts();
}

// The note the player is to play for a queued entry, or -1: a note-on of a muted part, as the
// instrument would sound it (transposed, within the 88 keys), not yet waited for.
int AwaitedNote(const QueuedEvent& entry) {
  if (practiceMode == 0 || (entry.status & 0xF0) != 0x90 || entry.data2 == 0) return -1;
  if ((playMask >> (entry.status & 0x0F)) & 1) return -1;
  if (entry.dueTime <= waitsDoneUntil) return -1;
  int note = entry.data1 + AppState.keyOffset;
  return KeyIndexOf(0x90, note) >= 0 ? note : -1;
}

void WaitAt(int32_t time) {
  waitTime = time;
  ApplyClockLimit();
}

// Whether every entry of the wait's time is queued: the reader has gone past it (or the queue is
// full, and a chord larger than the queue waits for the keys it holds).
bool WaitComplete() { return ReaderTime() > waitTime || queuedCount >= 31; }

// Whether the player has struck every note the song waits for at waitTime.
bool WaitMet() {
  for (uint16_t i = sendIndex; i != fillIndex; i = static_cast<uint16_t>((i + 1) % 32)) {
    const QueuedEvent& entry = EventQueue[i];
    if (entry.dueTime != waitTime) continue;
    int note = AwaitedNote(entry);
    if (note >= 0 && ((struckNotes[note >> 3] >> (note & 7)) & 1) == 0) return false;
  }
  return true;
}

// One byte from the instrument: note-ons (velocity above 0) are struck notes; running status
// is kept, system and real-time bytes change nothing.
void TakePlayerByte(uint8_t b) {
  if (b >= 0xF0) return;
  if (b >= 0x80) {
    inStatus = b & 0xF0;
    inDataCount = 0;
    return;
  }
  if (inStatus != 0x90) return;
  if (inDataCount == 0) {
    inFirstData = b;
    inDataCount = 1;
    return;
  }
  inDataCount = 0;
  if (b > 0) struckNotes[inFirstData >> 3] = static_cast<uint8_t>(struckNotes[inFirstData >> 3] | (1 << (inFirstData & 7)));
}

}  // namespace

int32_t NearestBarMarker(int32_t time, int32_t after) {
  const SongReaderRecord saved = SongReader;
  int32_t nearest = -1;
  if (RewindSongReader() == 0) {
    SongEventRecord event;
    while (ReadSongEvent(event) == 0 && event.first != 0xF2) {
      if (event.first == 0xF3) SongReader.ticksSinceTempo += event.data1;
      if (event.first == 0xF4) SongReader.ticksSinceTempo += event.data1 + 128 * event.data2;
      if (event.first == 0xFB && ApplyTempoFactor(event.data1 + 128 * event.data2) < 0) break;
      if (event.first == kBarMarker) {
        const int32_t at = ReaderTime();
        if (at > after) {
          if (nearest < 0 || Distance(at, time) < Distance(nearest, time)) nearest = at;
          if (at >= time) break;  // the markers after it lie farther away
        }
      }
      SongReader.position += event.prefix + event.length;
    }
  }
  SongReader = saved;
  return nearest;
}

void SetLoopStart(int32_t now) {
  int32_t start = NearestBarMarker(now, -1);
  loopStart = start >= 0 ? start : now;
  if (loopEnd >= 0 && loopEnd <= loopStart) loopEnd = -1;
  ApplyClockLimit();
  DrawProgressLoop(loopStart, loopEnd);
}

void SetLoopEnd(int32_t now) {
  const int32_t floor = loopStart >= 0 ? loopStart : 0;
  const bool markers = NearestBarMarker(0, -1) >= 0;
  int32_t end = markers ? NearestBarMarker(now, floor) : now;
  // The loop ends within the song's whole seconds, before its end marker, so it always turns.
  const int32_t songEnd = static_cast<int32_t>(AppState.songLength) * 1000;
  if (end > songEnd) end = songEnd;
  if (end <= floor) return;
  loopEnd = end;
  ApplyClockLimit();
  DrawProgressLoop(loopStart, loopEnd);
}

void ClearLoop() {
  loopStart = -1;
  loopEnd = -1;
  ApplyClockLimit();
  DrawProgressLoop(-1, -1);
}

bool LoopEndReached() {
  if (loopEnd < 0 || ReadSongClock() < loopEnd || ReaderTime() < loopEnd) return false;
  return sendIndex == fillIndex || EventQueue[sendIndex].dueTime >= loopEnd;
}

void TogglePracticeMode() {
  practiceMode = static_cast<int16_t>(practiceMode == 0 ? 1 : 0);
  DrawButton(1, practiceMode);
  // Only what the player strikes from now on counts.
  ClearReceiveRing();
  inStatus = 0;
  std::memset(struckNotes, 0, sizeof struckNotes);
  RefreshWait();
}

void WatchQueuedEvent(const QueuedEvent& entry) {
  if (AwaitedNote(entry) < 0) return;
  if (waitTime < 0 || entry.dueTime < waitTime) WaitAt(entry.dueTime);
}

void ListenToPlayer() {
  if (practiceMode == 0) return;
  for (int b = ReceiveMidiByte(); b != -1; b = ReceiveMidiByte()) TakePlayerByte(static_cast<uint8_t>(b));
  if (waitTime < 0 || !WaitComplete() || !WaitMet()) return;
  waitsDoneUntil = waitTime;
  waitTime = -1;
  std::memset(struckNotes, 0, sizeof struckNotes);
  RefreshWait();
}

void RefreshWait() {
  waitTime = -1;
  for (uint16_t i = sendIndex; i != fillIndex; i = static_cast<uint16_t>((i + 1) % 32)) {
    if (AwaitedNote(EventQueue[i]) >= 0) {
      waitTime = EventQueue[i].dueTime;
      break;
    }
  }
  ApplyClockLimit();
}

void RestartWaits() {
  waitTime = -1;
  waitsDoneUntil = -1;
  std::memset(struckNotes, 0, sizeof struckNotes);
  ApplyClockLimit();
}

void ResetPractice() {
  if (practiceMode != 0) DrawButton(1, 0);
  practiceMode = 0;
  loopStart = -1;
  loopEnd = -1;
  RestartWaits();
}

void ResetPracticeState() {
  loopStart = -1;
  loopEnd = -1;
  practiceMode = 0;
  waitTime = -1;
  waitsDoneUntil = -1;
  std::memset(struckNotes, 0, sizeof struckNotes);
  inStatus = 0;
  inFirstData = 0;
  inDataCount = 0;
}
