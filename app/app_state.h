// The program-wide settings and state, in static storage.
#pragma once

#include <cstdint>

#include "machine/services.h"

struct AppStateRecord {
  int16_t portChoice = -1;     // -1 none given, 0 MIDI interface board, 3 RS-232C
  int16_t soundNumber = 0;     // 0..128
  int16_t channel = 0;         // 0..15
  int16_t tempoOffset = 0;     // -10..+8
  int16_t keyOffset = 0;       // -12..+12
  int16_t volumeOffset = 0;    // -10..+10
  int16_t screenMode = -1;     // -1 not given, 0 analog, 1 LCD, 2 digital
  int16_t recordMonitor = 0;
  int16_t autoMode = 1;        // 0..4
  uint8_t quitFlag = 0;
  int16_t songCount = 0;       // -1 no directory, -2 single-file mode
  int16_t currentSong = 0;
  uint32_t loadedSize = 0;
  uint8_t* songBuffer = nullptr;
  uint32_t songBufferSize = 0;
  uint8_t* directoryImage = nullptr;
  char songPath[80] = {};
  char currentFolderText[68] = {};
  char startFolder[68] = {};   // FolderRecord
  void (*savedTimerVector)() = nullptr;
  int16_t instrumentKind = 0;  // 0 Unknown, 1 Piano, 2 Organ, 3 Ensemble
  int16_t songLength = 0;
  int16_t extensionSound = 0;
  // The screen about the current folder's songs that waits for the user while it is up: 0 none,
  // 1 the missing-directory question, 2 Data Error. Shown as before; the host reads it to add
  // what else it can do with the folder.
  int16_t waitingScreen = 0;
  int16_t keepSettings = 0;    // 1 when "/K" was given: tempo, key and volume stay from song to song
};

extern AppStateRecord AppState;

// Names of sounds 0..128: up to 10 characters and a NUL each.
extern char ToneNameTable[129][11];

// Polls the keyboard once: -1 when no key waits, else the character code, or the scan code x 256
// for keys without one.
int ReadKey();
// Repeats ReadKey until a key comes, and returns it.
int WaitKey();

// Codes ReadKey returns for the keys the program acts on: the character code, or the scan code
// x 256 for keys without one.
constexpr int kKeyBackspace = 0x08;
constexpr int kKeyRet = 0x0D;
constexpr int kKeyEsc = 0x1B;
constexpr int kKeySpace = 0x20;
constexpr int kKeyDelete = 0x7F;
constexpr int kKeyRollUp = kScanRollUp << 8;
constexpr int kKeyRollDown = kScanRollDown << 8;
constexpr int kKeyUp = kScanUp << 8;
constexpr int kKeyLeft = kScanLeft << 8;
constexpr int kKeyRight = kScanRight << 8;
constexpr int kKeyDown = kScanDown << 8;
constexpr int kKeyF1 = kScanF1 << 8;
constexpr int kKeyF2 = kScanF2 << 8;
constexpr int kKeyF5 = kScanF5 << 8;
constexpr int kKeyF6 = kScanF6 << 8;
constexpr int kKeyF7 = kScanF7 << 8;
constexpr int kKeyF8 = kScanF8 << 8;
constexpr int kKeyF9 = kScanF9 << 8;
constexpr int kKeyF10 = kScanF10 << 8;
// The practice keys while a song plays: loop start, loop end, no loop; waiting for the player;
// the window's pointer on the progress bar (no key of the keyboard sends it; ReadPointer says
// where).
constexpr int kKeyLoopStart = '[';
constexpr int kKeyLoopEnd = ']';
constexpr int kKeyLoopClear = '\\';
constexpr int kKeyWait = 'W';
constexpr int kKeyPointer = kScanPointer << 8;
// The main menu takes every code of the key row from 0x6000 to 0x6F00 (STOP, COPY, f1..f10 and
// beyond) to its function-key handler, which acts on f1, f2 and f5..f10 and redraws the values.
constexpr bool IsFunctionKeyRow(int code) { return (code & 0xF000) == 0x6000; }

// Puts AppState and ToneNameTable back to their values at load.
void ResetAppState();
// Puts the program's whole static state back as at load, every module's: for tests and tools
// that run the program more than once in one process.
void ResetProgramState();
