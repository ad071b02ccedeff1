// tavik [HOST OPTIONS] PATH-OR-SONG-FILE [/OPTIONS]: the program run on a machine connected to
// this computer, with the host options (host/commands/play_options.h) choosing the connections.
#pragma once

#include <string>
#include <vector>

#include "host/input/mouse_keys.h"
#include "host/window/window_title.h"

// What the play command runs: the program's main and what the window may know of its screen.
struct TavikProgram {
  void (*entry)(int, char**) = nullptr;  // the program's main, taking the DOS command line
  // Where the program's screen has the places a click or the wheel acts on (none: the mouse
  // does nothing).
  MouseLayout mouse;
  SongOnShowSource songOnShow = nullptr;  // the program's song on show, for the title bar
  // The program's screen about the current folder that waits for the user (0 none, 1 the
  // missing-directory question, 2 Data Error), for the hint that tavik import makes songs of
  // MIDI files there (none: no hint).
  int (*waitingScreen)() = nullptr;
  const char* version = "";  // the program's own version, as its banner shows it
};

// Parses the host options (the arguments after the command's name), builds the machine and its
// connections, runs the program on it, and returns the exit code: the program's own (0, 1), 124
// for a timeout, 128 + n for signal n (129 SIGHUP, 130 SIGINT, 143 SIGTERM), 2 for a host-level
// error, 1 when an output file could not be written whole.
int RunPlayCommand(const std::vector<std::string>& arguments, const TavikProgram& program);
