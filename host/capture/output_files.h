// The files a run writes for the user (MIDI log, MIDI file, WAV, screenshot): a path that cannot
// be created is found before the program starts, and one that could not be written whole is
// never left looking like a good file.
#pragma once

#include <string>

// Empty when a file can be made at path (its folder exists and path is no folder), else the one
// line that says why not. what: "the screenshot", "the MIDI log" ...
std::string OutputPathProblem(const std::string& path, const char* what);

// The one line for an output that could not be written whole (errorNumber: the first errno seen,
// 0 when unknown). A regular file is removed, so a half file never passes as good; anything else
// (a device, a pipe) is left alone. The line says which.
std::string DiscardHalfOutput(const std::string& path, const char* what, int errorNumber);
