// Recording a new song from the instrument.
#pragma once

void WriteNewSongHeader();
int RecordSong();

// Puts this module's static state back as at load (part of ResetProgramState).
void ResetRecordingState();
