// A Standard MIDI File made into a song: what the recorder would have made had the file been
// played into it, placed to the millisecond by the player's own tempo arithmetic.
#pragma once

#include <cstddef>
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
// What a song made of the file leaves out, counted. A song keeps notes in the 88 keys and the
// damper and soft pedals; the rest of a MIDI file is other instruments' business.
struct LeftOut {
  size_t drumNotes = 0;         // notes on MIDI channel 10, without --drums
  size_t notesOutsideKeys = 0;  // notes below A0 (21) or above C8 (108)
  size_t programChanges = 0;
  size_t controllers = 0;  // control changes other than the two pedals
  size_t pitchBends = 0;
  size_t pressures = 0;  // key and channel pressure
  bool operator==(const LeftOut&) const = default;
};
LeftOut LeftOutOfMidiFile(const midi_file::MidiFileContent& file, const ImportChoices& choices);

// Title 1 of the song (raw bytes, as the file has it): the file's sequence or first track name,
// or `fileStem` (its file name without the extension) where that name says nothing of the music
// (empty, "untitled", a General MIDI instrument's name).
std::string TitleOfMidiFile(const midi_file::MidiFileContent& file, const std::string& fileStem);

bool ScoreOfMidiFile(const midi_file::MidiFileContent& file, const ImportChoices& choices,
                     song_file::Score& score, std::string& reason);
