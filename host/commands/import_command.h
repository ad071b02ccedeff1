// tavik import [--title T] [--subtitle S] [--drums] FILE.mid... DEST
#pragma once

#include <string>
#include <vector>

// Makes a song of each MIDI file in the song folder DEST and enters it in its directory; each
// song's line says what it left out of its file. A file cut short becomes a song of what is
// whole in it, with a line on standard error saying what was cut (that alone is no failure).
// Exit code: 0, 1 when any file was refused or the directory is full, 2 for a bad command line.
int RunImportCommand(const std::vector<std::string>& arguments);
