// MIDI files made into songs by the import's rules: one set of rules for `tavik import`, which
// saves them in a song folder, and for the drive of MIDI files that the play command shows as a
// song folder (host/commands/midi_drive.h), which keeps them in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/midi_to_song.h"
#include "formats/song_file.h"

struct MidiImportSettings {
  std::optional<std::string> title;  // title 1 of every song; else each file's own
  std::string subtitle;              // title 2
  ImportChoices choices;
};

struct ImportedSong {
  std::vector<uint8_t> song;  // the song file
  LeftOut leftOut;
  std::string cut;  // what a file cut short lost (it is imported as far as it is whole)
};

// Whether a host file name is a MIDI file's: .mid, .midi or .kar, in any case.
bool IsMidiFileName(const std::string& name);

// The bytes of a MIDI file on this computer. Only a regular file is read, and one larger than a
// MIDI file may be (midi_file::kMaxFileBytes) is refused before a byte is read: a FIFO, a
// device or a folder behind the name is refused at once (opened without waiting for a writer),
// and no more than the bound and one byte are ever read. False with `reason` (no file name).
bool ReadMidiFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason);

// The song file `fileName` (8.3, as the directory will name it) made of the MIDI file at `path`:
// titles, channels and times by the import's rules, checked as the program checks a song. False
// with `reason` (one phrase, no file name) when it is refused.
bool ImportMidiFile(const std::string& path, const MidiImportSettings& settings,
                    const std::string& fileName, ImportedSong& imported, std::string& reason);

// The file name a new song gets in a folder: the lowest number from count + 1 upward, then from
// 1, whose song file does not exist and that no directory entry names (the rule the record
// command names a take by). nullopt when all 99 are taken.
std::optional<std::string> FreeSongFileName(
    const song_file::Directory& directory, const std::function<bool(const std::string&)>& exists);

// "" when nothing was left out, else "left out: 12 drum notes (--drums keeps them), ...".
std::string LeftOutText(const LeftOut& leftOut);
