/*
 * Turns MIDI bytes into a song file in memory, words the summary of what was dropped, and picks a
 * free name for a new song. SongOfMidiFile runs the chain: the bytes are parsed to content, the
 * content becomes a score, the score gets its titles and is built into song bytes, which must then
 * pass a size limit and a read back. The first step that fails ends it with a reason. Nothing here
 * opens a file: whether a name exists is asked through the caller's function.
 */
#include "formats/midi_import_rules.h"

#include <cstdio>

#include "formats/directory_layout.h"
#include "formats/midi_file_reader.h"
#include "formats/shift_jis_text.h"

namespace {

std::string Counted(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

bool IsMidiFileName(const std::string& name) {
  // The extension of the last path part, as a path's extension is read (".mid" alone has none).
  const size_t slash = name.find_last_of('/');
  // Cutting at the slash first keeps a dot in a folder's name from counting: "set.mid/take" leaves
  // "take", which has no extension.
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = last.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = last.substr(dot);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension == ".mid" || extension == ".midi" || extension == ".kar";
}

bool SongOfMidiFile(const std::vector<uint8_t>& bytes, const std::string& fileStem,
                    const MidiImportSettings& settings, const std::string& fileName,
                    ImportedSong& imported, std::string& reason) {
  // Clears whatever an earlier call left. After a refusal `imported` may be partly filled, so only
  // a true result makes it usable.
  imported = ImportedSong();
  midi_file::MidiFileContent content;
  if (!midi_file::ReadMidiFile(bytes, content, reason)) return false;
  imported.cut = content.cut;
  song_file::Score score;
  if (!ScoreOfMidiFile(content, settings.choices, score, reason)) {
    // The missing end of a cut file may be why no score came out, so the refusal mentions the cut
    // too.
    if (!content.cut.empty()) reason += " (" + content.cut + ")";
    return false;
  }
  imported.leftOut = LeftOutOfMidiFile(content, settings.choices);
  // A title that is set wins even when it is empty; only an unset one falls back to the file's
  // own.
  const std::string title = settings.title ? *settings.title : TitleOfMidiFile(content, fileStem);
  score.title1 = ShiftJisOf(title, kEntryTitleBytes);
  score.title2 = ShiftJisOf(settings.subtitle, kEntryTitleBytes);
  imported.song = song_file::BuildSongFile(score, fileName);
  // A song of exactly the buffer's size still passes.
  if (imported.song.size() > song_file::kDefaultSongBufferSize) {
    reason = "needs a song of " + std::to_string(imported.song.size()) + " bytes, more than the " +
             std::to_string(song_file::kDefaultSongBufferSize) +
             " tavik plays with its default memory";
    return false;
  }
  song_file::Score check;
  // Reads the built bytes back as a check on the result; the score it yields is dropped, and only
  // success or the reason matters.
  if (!song_file::ReadSongFile(imported.song, check, reason)) {
    reason = "cannot be made into a song: " + reason;
    return false;
  }
  return true;
}

std::string LeftOutText(const LeftOut& leftOut, bool drumsHint) {
  std::vector<std::string> parts;
  if (leftOut.drumNotes != 0)
    parts.push_back(Counted(leftOut.drumNotes, "drum note", "drum notes") +
                    (drumsHint ? " (--drums keeps them)" : ""));
  if (leftOut.notesOutsideKeys != 0)
    parts.push_back(Counted(leftOut.notesOutsideKeys, "note", "notes") + " outside the 88 keys");
  if (leftOut.programChanges != 0)
    parts.push_back(Counted(leftOut.programChanges, "program change", "program changes"));
  if (leftOut.controllers != 0)
    parts.push_back(Counted(leftOut.controllers, "controller change", "controller changes") +
                    " (other than the pedals)");
  if (leftOut.pitchBends != 0)
    parts.push_back(Counted(leftOut.pitchBends, "pitch bend", "pitch bends"));
  if (leftOut.pressures != 0)
    parts.push_back(Counted(leftOut.pressures, "pressure message", "pressure messages"));
  std::string text;
  // The empty text marks the first part, which gets the heading; later ones get a comma. 12 drum
  // notes and 1 pitch bend, without the hint, give "left out: 12 drum notes, 1 pitch bend".
  for (const std::string& part : parts) text += (text.empty() ? "left out: " : ", ") + part;
  return text;
}

namespace song_file {

std::optional<std::string> FreeSongFileName(const Directory& directory,
                                            const std::function<bool(const std::string&)>& exists) {
  const int count = static_cast<int>(directory.Count());
  // With 3 entries the first pass tries 4 to 99 and the second 1 to 3, so gaps among the low
  // numbers are used only once the high ones run out. With an empty directory the second pass has
  // nothing to try.
  for (int pass = 0; pass < 2; ++pass) {
    const int first = pass == 0 ? count + 1 : 1;
    const int last = pass == 0 ? kHighestSongNumber : count;
    for (int n = first; n <= last; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "PIANO%03d.FIL", n);
      // Both tests are needed: a file may lie in the folder unlisted, and an entry may name a file
      // that is gone. Either one makes the number taken.
      if (!exists(name) && !directory.Names(name)) return std::string(name);
    }
  }
  return std::nullopt;
}

}  // namespace song_file
