// A folder of MIDI files, or one MIDI file, as a song folder: a write-protected drive whose
// songs are the MIDI files made into songs by the import's rules (host/commands/midi_import.h),
// kept in memory, beside the folder's own song files, with a directory that lists them all.
// Nothing is written into the folder.
//
// The folder's own songs come first, as its PIANODIR.FIL lists them (without one, as the
// directory builder would take them: every song file, by name); then its MIDI files by file
// name, each numbered and titled as `tavik import` of them into the folder would (the next free
// PIANOnnn.FIL; the file's sequence or track name, else its file name). A MIDI file the import
// refuses is left out with a line on standard error that says why.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "host/run/path_translation.h"

// A MIDI file (by its name: .mid, .midi, .kar), or a folder that holds one or more.
bool IsMidiFileOrFolder(const std::filesystem::path& path);

// The drive of a MIDI file or a folder of them (read-only, its volume made here; the letter is
// the caller's), every file converted now; the path on it is "" for a folder, the song's file
// name for one MIDI file. `command` begins the lines on standard error ("tavik"). nullopt for a
// path that is neither, or with `error` set when the one MIDI file asked for makes no song.
std::optional<MadeDrive> MakeMidiDrive(const std::filesystem::path& path, const char* command,
                                       std::string& error);
