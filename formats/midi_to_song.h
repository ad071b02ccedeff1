// A Standard MIDI File made into a song: what the recorder would have made had the file been
// played into it, placed to the millisecond by the player's own tempo arithmetic.
#pragma once

#include <string>

#include "formats/midi_file_content.h"
#include "formats/song_file.h"

struct ImportChoices {
  bool drums = false;  // keep MIDI channel 10
};

// The score of the file's notes (21..108) and pedals (64, 67): a Piano song with the lower part
// on channel 1 and the higher on channel 2 when the notes lie on one or two channels, else an
// Ensemble song with the channels kept. False with `reason` when nothing is left to play. The
// titles are left to the caller.
bool ScoreOfMidiFile(const MidiFileContent& file, const ImportChoices& choices,
                     song_file::Score& score, std::string& reason);
