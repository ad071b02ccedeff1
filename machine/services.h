// The PC-98 and MS-DOS services that the program calls.
//
// This is the whole surface the program (app/ midi/ sequencer/ library/ screen/) sees of the
// machine. Every call here is an interruptible point: it costs a little machine time and, when the
// interrupt flag is set, delivers a pending unmasked request before it returns (on the main
// thread, never nested inside a handler). Graphics plane access through GraphicsPlane() is plain
// memory and is not an interruptible point.
#pragma once

#include <cstdint>

// ---- I/O ports ---------------------------------------------------------------------------------
uint8_t InPort(uint16_t port);
void OutPort(uint16_t port, uint8_t value);

// ---- CPU: interrupt vectors and the interrupt flag ---------------------------------------------
using InterruptHandler = void (*)();
// A vector that was never set reads as nullptr ("zero").
void SetVector(uint8_t number, InterruptHandler handler);
InterruptHandler GetVector(uint8_t number);
void DisableInterrupts();  // cli
void EnableInterrupts();   // sti (also an interruptible point)

// ---- BIOS, INT 18h (keyboard and CRT) ----------------------------------------------------------
struct BiosRegisters {
  uint8_t ah = 0, al = 0, bh = 0, bl = 0, ch = 0, cl = 0, dh = 0, dl = 0;
  uint8_t* buffer = nullptr;  // BX:CX where a function takes a far buffer (AH=14h)
};
// AH=00h: take a key: AH = scan code, AL = character code (waits when the buffer is empty).
// AH=01h: sense: BH = 1 and AX = the next key (left in the buffer) when one waits, else BH = 0.
// AH=04h: AL = key group: AH = its state byte (bit n set = the key with scan code 8 * group + n
//         is held down).
// AH=14h: DH:DL = JIS code; writes 2 header bytes (0x02, 0x02) and the 32 bytes of the 16 x 16
//         pattern (16 rows of 2 bytes, left byte first) to buffer.
void CallKeyboardBios(BiosRegisters& registers);

// PC-98 scan codes of the keys the program and the host act on (AH of a key read). A key in
// group g, bit n has scan code 8g + n; the arrows and SHIFT are read as held keys through AH=04h.
constexpr uint8_t kScanEsc = 0x00;
constexpr uint8_t kScanBackspace = 0x0E;
constexpr uint8_t kScanTab = 0x0F;
constexpr uint8_t kScanReturn = 0x1C;
constexpr uint8_t kScanSpace = 0x34;
constexpr uint8_t kScanRollUp = 0x36;
constexpr uint8_t kScanRollDown = 0x37;
constexpr uint8_t kScanDelete = 0x39;
constexpr uint8_t kScanUp = 0x3A;
constexpr uint8_t kScanLeft = 0x3B;
constexpr uint8_t kScanRight = 0x3C;
constexpr uint8_t kScanDown = 0x3D;
constexpr uint8_t kScanF1 = 0x62;  // f1..f10 are 0x62..0x6B in order
constexpr uint8_t kScanF2 = 0x63;
constexpr uint8_t kScanF3 = 0x64;
constexpr uint8_t kScanF4 = 0x65;
constexpr uint8_t kScanF5 = 0x66;
constexpr uint8_t kScanF6 = 0x67;
constexpr uint8_t kScanF7 = 0x68;
constexpr uint8_t kScanF8 = 0x69;
constexpr uint8_t kScanF9 = 0x6A;
constexpr uint8_t kScanF10 = 0x6B;
constexpr uint8_t kScanShift = 0x70;  // group 0x0E, bit 0
constexpr uint8_t kShiftGroup = kScanShift >> 3;
constexpr uint8_t kShiftBit = 1u << (kScanShift & 7);

// ---- The pointer (the window's mouse) ----------------------------------------------------------
// No key of the PC-98 keyboard sends this scan code: a window gives it for its mouse on a place
// of the screen the program reads (the progress bar), held down (group 0x0F, bit 7) while the
// mouse button is. ReadPointer tells where the pointer was at the key's last event, in pixels of
// the screen (x 0..639, y 0..399).
constexpr uint8_t kScanPointer = 0x7F;
constexpr uint8_t kPointerGroup = kScanPointer >> 3;
constexpr uint8_t kPointerBit = 1u << (kScanPointer & 7);
void ReadPointer(int16_t& x, int16_t& y);

// ---- Graphics planes ----------------------------------------------------------------------------
// The 32,000-byte plane at segment 0xA800, 0xB000, 0xB800 or 0xE000 of the page selected for
// access at port 0xA6. Any other segment returns nullptr.
uint8_t* GraphicsPlane(uint16_t segment);

// ---- Console (DOS standard output) --------------------------------------------------------------
// Shift-JIS bytes, zero-terminated. Escape sequences ESC[2J, ESC[r;cH, ESC[>1h/l, ESC[>5h/l are
// understood; once the graphics screen is up the text also lands on the text layer.
void ConsoleWrite(const char* text);

// ---- MS-DOS: files, folders, drives ------------------------------------------------------------
// Results are 0 or an MS-DOS error code (2 file not found, 3 path not found, 4 too many open
// files, 5 access denied, 6 invalid handle, 15 invalid drive, 18 no more files, 29 write fault,
// 30 read fault, 19 write-protected disk).
constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosTooManyFiles = 4;
constexpr int kDosAccessDenied = 5;
constexpr int kDosInvalidHandle = 6;
constexpr int kDosInvalidDrive = 15;
constexpr int kDosNoMoreFiles = 18;
constexpr int kDosWriteProtected = 19;
constexpr int kDosWriteFault = 29;
constexpr int kDosReadFault = 30;

constexpr uint16_t kDosAttributeNormal = 0x00;
constexpr uint16_t kDosAttributeDirectory = 0x10;

int DosOpen(const char* path, uint8_t accessMode, int16_t& handle);  // mode 0 = read
int DosCreate(const char* path, uint16_t attributes, int16_t& handle);  // truncates
int DosRead(int16_t handle, void* buffer, uint16_t count, uint16_t& bytesRead);
// Handle 2 is the standard error device: its Shift-JIS bytes reach the host's standard error.
constexpr int16_t kDosStandardError = 2;
int DosWrite(int16_t handle, const void* buffer, uint16_t count, uint16_t& bytesWritten);
// A created file replaces the old one only here, when it is closed complete.
int DosClose(int16_t handle);
// Removes a file (not a folder); 0, or 2, 3, 5, 19 as above.
int DosDelete(const char* path);

struct DosFindData {
  uint8_t attributes = 0;
  uint32_t size = 0;
  char name[13] = {};  // 8.3 name with dot, as DOS shows it (upper case)
  // search state, owned by the machine
  uint32_t searchId = 0;
  uint32_t nextIndex = 0;
};
// Attribute 0x10 returns folders and ordinary files; 0 returns ordinary files only. Matches come
// in one stable order (by name). "." and ".." are returned for folders other than a root.
int DosFindFirst(const char* pattern, uint16_t attributes, DosFindData& found);
int DosFindNext(DosFindData& found);

uint8_t DosGetDrive();            // 1 = A:
void DosSelectDrive(uint8_t drive);  // 1 = A:; a drive that does not exist leaves the current one
// The current folder of a drive (0 = current drive, 1 = A:), without drive and leading
// backslash, up to 64 characters. Returns 0 or kDosInvalidDrive.
int DosGetCurrentFolder(uint8_t drive, char* buffer);
int DosChangeFolder(const char* path);

// Saves that belong together, such as a song and the directory entry that names it: from
// DosBeginSaves() on, what DosClose and DosDelete commit on a disk image (which the machine writes
// back whole) waits in memory, and DosEndSaves() writes each such disk once, with all of it: 0,
// or the MS-DOS error code, a disk error asked about through the critical-error vector first
// (retry writes it all again). When it fails none of it is on the disk and the drive is as the
// disk is. A host folder's files are on the disk at their close; there DosEndSaves() returns 0.
void DosBeginSaves();
int DosEndSaves();

// Critical-error vector (INT 24h). Entered with the device error word and the error code (the
// DOS error code the operation would fail with); answers kCriticalRetry or kCriticalFail.
constexpr int kCriticalIgnore = 0;
constexpr int kCriticalRetry = 1;
constexpr int kCriticalAbort = 2;
constexpr int kCriticalFail = 3;
using CriticalErrorHandler = int (*)(uint16_t deviceError, uint16_t errorCode);
void SetCriticalErrorVector(CriticalErrorHandler handler);
CriticalErrorHandler GetCriticalErrorVector();

// ---- MS-DOS: memory, exit, break ----------------------------------------------------------------
// Far memory: a plain byte array whose addresses run straight across 64 KB boundaries.
// nullptr when the pool (--memory KB) has no block that large.
uint8_t* DosAllocateFar(uint32_t bytes);
void DosFreeFar(uint8_t* block);

void DosAtExit(void (*handler)());
// Runs the exit handlers in reverse order of registration and ends the program with code.
[[noreturn]] void DosExit(int code);
// Ignore the break key and the abort signal.
void DosIgnoreBreak();

// The executable's own path as DOS sees it (for example C:\TAVIK).
const char* DosProgramPath();
// The value of an environment variable (the program's environment block holds NAME=value
// strings; names match exactly), or nullptr when it is not set.
const char* DosGetEnvironment(const char* name);
