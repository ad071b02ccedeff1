// Practice around the song, beyond the original and turned on only by its keys while a song
// plays: the bar markers of the song, the A-B loop ([ ] \), and waiting for the player (W) at
// each note of a muted part until it is played on the instrument.
#pragma once

#include <cstdint>

#include "sequencer/clock.h"

// The song time of the bar marker (an F9 event) nearest `time` among those later than `after`,
// or -1 when there is none (a song without bar markers has none at all). Walks the song with
// the SongReader and puts the reader back as it found it.
int32_t NearestBarMarker(int32_t time, int32_t after);

// The loop, in song time: from loopStart (-1: the song's start) to loopEnd (-1: no loop).
extern int32_t loopStart;
extern int32_t loopEnd;
// 1 while the song waits for the player at the notes of its muted parts.
extern int16_t practiceMode;

// The keys: "[" the loop's start, "]" its end (the nearest bar markers, or `now` in a song
// without them), "\" no loop. Each redraws the loop under the progress bar.
void SetLoopStart(int32_t now);
void SetLoopEnd(int32_t now);
void ClearLoop();
// Whether playback has reached the loop's end: the clock stands there and everything due before
// it has gone out, so the song goes back to the loop's start. Never without a loop (loopEnd < 0),
// which playback tests first.
bool LoopEndReached();

// W: the practice mode on or off (the record button shows it).
void TogglePracticeMode();
// The fill step's entry, before the interrupt can see it: a note the player is to play makes
// the song wait at its time.
void WatchQueuedEvent(const QueuedEvent& entry);
// Once a pass while practiceMode is on (playback skips it otherwise, as it does nothing then):
// takes what the instrument sent and lets the song go on once every note it waits for has been
// played.
void ListenToPlayer();
// After a stop, before playback goes on with the queue as it stands (muting, transposition or
// the mode may have changed): the wait found again from the queued entries.
void RefreshWait();
// After the play position jumped (seek, loop): nothing waited for yet.
void RestartWaits();
// At the start and the end of a play: no loop, no practice, the clock free.
void ResetPractice();

// Puts this module's static state back as at load (part of ResetProgramState).
void ResetPracticeState();
