// The import's rules, on bytes alone: a MIDI file's bytes made into a song file (titles,
// channels, times, what is left out), the name a new song gets in a folder, and the line that
// says what a song left out. One set of rules for `tavik import`, the play command's drive of
// MIDI files and the page's Open; reading the files is each edge's business.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/midi_to_song.h"
#include "formats/song_file.h"

struct MidiImportSettings {
  std::optional<std::string> title;  // title 1 of every song (UTF-8); else each file's own
  std::string subtitle;              // title 2 (UTF-8)
  ImportChoices choices;
};

struct ImportedSong {
  std::vector<uint8_t> song;  // the song file
  LeftOut leftOut;
  std::string cut;  // what a file cut short lost (it is imported as far as it is whole)
};

// Whether a file name is a MIDI file's: .mid, .midi or .kar, in any case.
bool IsMidiFileName(const std::string& name);

// The song file `fileName` (8.3, as the directory will name it) made of a MIDI file's bytes:
// titles, channels and times by the import's rules (`fileStem`, the file's name without its
// extension, titles a song whose file names nothing), checked as the program checks a song.
// False with `reason` (one phrase, no file name) when it is refused.
bool SongOfMidiFile(const std::vector<uint8_t>& bytes, const std::string& fileStem,
                    const MidiImportSettings& settings, const std::string& fileName,
                    ImportedSong& imported, std::string& reason);

// "" when nothing was left out, else "left out: 12 drum notes (--drums keeps them), ..." (the
// hint at tavik import's option only where the user has that option).
std::string LeftOutText(const LeftOut& leftOut, bool drumsHint = true);

namespace song_file {

constexpr int kHighestSongNumber = 99;  // PIANO001.FIL .. PIANO099.FIL

// The file name a new song gets in a folder: the lowest number from count + 1 upward, then from
// 1, whose song file does not exist and that no directory entry names (the rule the record
// command names a take by). nullopt when all 99 are taken.
std::optional<std::string> FreeSongFileName(const Directory& directory,
                                            const std::function<bool(const std::string&)>& exists);

}  // namespace song_file
