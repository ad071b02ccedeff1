// The tavik command: host options, the machine and this computer's backends for one run of the
// program.
#pragma once

#include "host/window/mouse_keys.h"
#include "host/window/shown_song.h"

// Parses the host options, builds the machine and its connections, runs entry (the program's
// main, taking the DOS command line) on it, and returns the exit code: the program's own (0, 1),
// 124 for a timeout, 128 + n for signal n (129 SIGHUP, 130 SIGINT, 143 SIGTERM), 2 for a host-level
// error, 1 when an output file could not be written whole. mouse: where the program's screen has
// the places a click or the wheel acts on (none: the mouse does nothing).
// songOnShow: the program's song on show, for the window's title bar (none: read off the screen).
int RunTavikCommand(int argc, char** argv, void (*entry)(int, char**), const MouseLayout& mouse = {},
                    SongOnShowSource songOnShow = nullptr);
