// Start-up, command line and shutdown.
#pragma once

#include <cstdint>

// The program's entry point: argv holds the program name and the DOS command-line arguments.
// Ends through DosExit (ProgramExit is thrown to the host).
[[noreturn]] void TavikMain(int argc, char** argv);

// Parses the command line into AppState (prints the option error or usage and exits 1).
void ParseCommandLine(int argc, char** argv);

void ProgramIntervalTimer();

// The shutdown that ends the main menu: vector 0x08 back, silent disk errors, exit code 0, or 1
// with a line on standard error after a save that failed.
[[noreturn]] void Shutdown();

// The connection field text set at start-up ("MIDI" or " RS ").
extern const char* connectionText;

int SilentDiskErrorHandler(uint16_t deviceError, uint16_t errorCode);
int DiskErrorDialog(uint16_t deviceError, uint16_t errorCode);

// Puts this module's static state back as at load (part of ResetProgramState).
void ResetStartupState();
