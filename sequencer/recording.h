// Recording a new song from the instrument.
#pragma once

void WriteNewSongHeader();
int RecordSong();
// The end of a take, as RET makes it (RecordSong does it): the clock stopped, the closing delta
// and the end mark written, the length and the duration in the header.
void CloseTake();
// Whether the take holds a message that was played.
bool TakeHoldsMessages();

// Puts this module's static state back as at load (part of ResetProgramState).
void ResetRecordingState();
