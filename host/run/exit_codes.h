// The exit codes of a run and of the commands, in one place. The program's own are 0 and 1; what
// the host adds keeps clear of them except where a run's result is plainly a failure.
#pragma once

inline constexpr int kExitSuccess = 0;
// A command's work failed in part (a song refused, a file not written), or an output file of a
// run could not be written whole.
inline constexpr int kExitFailed = 1;
// A host-level error: a bad command line, a port, window or file that cannot be had.
inline constexpr int kExitHostError = 2;
// The run's time is up: --timeout, or a headless run in which nothing can happen any more.
inline constexpr int kExitTimeUp = 124;
// A run ended by signal n ends with 128 + n, as a shell reports it.
inline constexpr int kExitSignalBase = 128;
constexpr int SignalExit(int signalNumber) { return kExitSignalBase + signalNumber; }
