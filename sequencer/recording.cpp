#include "sequencer/recording.h"

void WriteNewSongHeader() {}
int RecordSong() { return 0; }
