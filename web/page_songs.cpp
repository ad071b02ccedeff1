// The song files behind the page's Download and Export MIDI, read and converted as the desktop's
// `tavik export` reads and converts them. Called in a module instance of their own (no program
// runs there), on the files the page put in its file system.
#include <emscripten.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/directory_layout.h"
#include "formats/midi_import_rules.h"
#include "formats/shift_jis_text.h"
#include "formats/song_file.h"
#include "formats/song_to_midi.h"
#include "host/run/song_folder.h"
#include "host/run/song_volume.h"

namespace {

EM_JS(void, TavikResult, (const uint8_t* bytes, int count, const char* problem), {
  Module.result = problem ? { problem: UTF8ToString(problem) } : { bytes: HEAPU8.slice(bytes, bytes + count) };
});

int Answer(const std::vector<uint8_t>& bytes) {
  TavikResult(bytes.data(), static_cast<int>(bytes.size()), nullptr);
  return 1;
}

int Problem(const std::string& problem) {
  TavikResult(nullptr, 0, problem.c_str());
  return 0;
}

std::string FullText() {
  return "the directory holds " + std::to_string(kDirectoryMaxEntries) + " songs, its limit";
}

}  // namespace

extern "C" {

// A file at the root of a song folder or a disk image, by its DOS name (found without regard to
// case); at most the program's song buffer of it, as the desktop's export reads a song.
EMSCRIPTEN_KEEPALIVE int tavik_read_song_file(const char* volumePath, const char* dosName) {
  std::string error;
  std::unique_ptr<SongVolume> volume = SongVolume::Open(volumePath, false, error);
  if (!volume) return Problem(error);
  std::vector<uint8_t> bytes;
  if (!volume->Find(dosName)) return Problem(std::string(dosName) + " is not on the disk");
  if (!volume->Read(dosName, bytes, error, song_file::kDefaultSongBufferSize)) return Problem(error);
  return Answer(bytes);
}

// A song as a Standard MIDI File, as `tavik export` makes it: title is its directory entry's
// first title field (Shift-JIS, blank-padded).
EMSCRIPTEN_KEEPALIVE int tavik_midi_file_of_song(const uint8_t* song, int size, const uint8_t* titleField) {
  song_file::Score score;
  std::string error;
  if (!song_file::ReadSongFile(std::vector<uint8_t>(song, song + size), score, error)) return Problem(error);
  return Answer(MidiFileOfSong(score, Utf8OfShiftJis(song_file::TitleOfField(titleField))));
}

// A song file added to a folder of the library and to its directory (made when there is none),
// under its own name when that is a song file's 8.3 name not taken yet, else under the next
// free number as a take would be; the name it was saved under is the answer.
EMSCRIPTEN_KEEPALIVE int tavik_add_song(const char* folderPath, const char* name, const uint8_t* song, int size) {
  const std::vector<uint8_t> bytes(song, song + size);
  song_file::Score score;
  std::string error;
  if (!song_file::ReadSongFile(bytes, score, error)) return Problem(error);
  SongFolder folder;
  if (!folder.Open(folderPath, error)) return Problem(error);
  if (folder.Full()) return Problem(FullText());
  std::string fileName = name;
  const bool songName = fileName.size() == 12 && fileName.rfind("PIANO", 0) == 0 && fileName.substr(8) == ".FIL";
  if (!songName || folder.Taken(fileName)) {
    const std::optional<std::string> free = folder.FreeSongFile();
    if (!free) return Problem("no free song number left");
    fileName = *free;
  }
  if (!folder.Add(fileName, bytes, error) || !folder.Commit(error)) return Problem(error);
  return Answer(std::vector<uint8_t>(fileName.begin(), fileName.end()));
}

// A MIDI file made into a song by the desktop's import rules (formats/midi_import_rules.h), titled
// by fileStem (its file name without the extension) where the file names nothing, and added to
// a folder of the library under the next free number, as `tavik import FILE FOLDER` adds it;
// findSongs: a folder without a directory lists its own song files first, as the desktop shows a
// folder of MIDI files. The answer is three lines: the song's file name, what it left out, and
// what a file cut short lost (each may be empty).
EMSCRIPTEN_KEEPALIVE int tavik_import_midi(const char* folderPath, const char* fileStem, const uint8_t* midi,
                                           int size, int findSongs) {
  SongFolder folder;
  std::string error;
  if (!folder.Open(folderPath, error, findSongs != 0)) return Problem(error);
  if (folder.Full()) return Problem(FullText());
  const std::optional<std::string> fileName = folder.FreeSongFile();
  if (!fileName) return Problem("no free song number left");
  ImportedSong imported;
  if (!SongOfMidiFile(std::vector<uint8_t>(midi, midi + size), fileStem, MidiImportSettings(), *fileName, imported,
                      error) ||
      !folder.Add(*fileName, imported.song, error) || !folder.Commit(error))
    return Problem(error);
  const std::string answer = *fileName + "\n" + LeftOutText(imported.leftOut, false) + "\n" + imported.cut;
  return Answer(std::vector<uint8_t>(answer.begin(), answer.end()));
}

// How long a song plays, in ms of song time (the score's end), or -1 when it is no song.
EMSCRIPTEN_KEEPALIVE int tavik_song_length_ms(const uint8_t* song, int size) {
  song_file::Score score;
  std::string error;
  if (!song_file::ReadSongFile(std::vector<uint8_t>(song, song + size), score, error)) return Problem(error) - 1;
  return score.end_ms;
}

// A title field (Shift-JIS, blank-padded) as UTF-8, as the desktop's export names its files.
EMSCRIPTEN_KEEPALIVE int tavik_title_utf8(const uint8_t* titleField) {
  const std::string title = Utf8OfShiftJis(song_file::TitleOfField(titleField));
  return Answer(std::vector<uint8_t>(title.begin(), title.end()));
}

}  // extern "C"
