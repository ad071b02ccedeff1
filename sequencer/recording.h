// Recording a new song from the instrument.
#pragma once

void WriteNewSongHeader();
int RecordSong();
