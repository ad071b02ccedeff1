// MIDI files on this computer made into songs by the import's rules
// (formats/midi_import_rules.h): for `tavik import`, which saves them in a song folder, and for
// the drive of MIDI files that the play command shows as a song folder
// (host/commands/midi_drive.h), which keeps them in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/midi_import_rules.h"

// The bytes of a MIDI file on this computer. Only a regular file is read, and one larger than a
// MIDI file may be (midi_file::kMaxFileBytes) is refused before a byte is read: a FIFO, a
// device or a folder behind the name is refused at once (opened without waiting for a writer),
// and no more than the bound and one byte are ever read. False with `reason` (no file name).
bool ReadMidiFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason);

// The song file `fileName` (8.3, as the directory will name it) made of the MIDI file at `path`
// (SongOfMidiFile of its bytes, titled by its file name where the file names nothing). False
// with `reason` (one phrase, no file name) when it is refused.
bool ImportMidiFile(const std::string& path, const MidiImportSettings& settings,
                    const std::string& fileName, ImportedSong& imported, std::string& reason);
