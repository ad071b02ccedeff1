// The machine: one PC-98 with MS-DOS, built of one object a device. The program reaches it only
// through services.h; host/ and tests build one with a MachineConfig and run the program on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/bus.h"
#include "machine/console.h"
#include "machine/cpu.h"
#include "machine/dos_files.h"
#include "machine/exit_handlers.h"
#include "machine/far_memory.h"
#include "machine/graphics.h"
#include "machine/host_interfaces.h"
#include "machine/keyboard_bios.h"
#include "machine/machine_clock.h"
#include "machine/mpu401.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/system_port.h"
#include "machine/text_layer.h"
#include "machine/usart.h"

struct DriveMount {
  char letter = 'C';      // 'A'..'Z'
  std::string hostFolder;  // absolute host path
  bool readOnly = false;
};

struct MachineConfig {
  ClockMode clockMode = ClockMode::kVirtual;
  bool timerClock19968 = false;  // false: 2.4576 MHz (port 0x42 bit 5 clear); true: 1.9968 MHz
  uint32_t memoryKb = 512;       // far memory pool
  std::vector<DriveMount> drives;
  char currentDrive = 'C';
  std::string programPath = "C:\\TAVIK";  // what DosProgramPath() returns
  // The program's environment, "NAME=value" strings (DosGetEnvironment). The host puts the
  // language it chose here as LANG=ja or LANG=en.
  std::vector<std::string> environment;
  bool boardPresent = true;               // --no-board clears it
  bool boardNeverAcknowledgesUart = false;  // test hook: answers reset, never UART mode
  uint64_t timeout_us = 0;                  // 0 = none; else the run ends with code 124
  // 0 = never. Else, once no key source is left (the key script is done, no key is held), a
  // program that has only found the keyboard empty for this long, with no byte to or from the
  // instrument, waits for ever: the run ends with code 124 (a headless run in virtual time).
  uint64_t idleEnd_us = 0;
  bool consoleIsTerminal = false;           // pass clear/cursor sequences on to stdout

  // Connections to this computer; any may be null (then nothing is connected).
  MidiSink* midiOut = nullptr;
  MidiSource* midiIn = nullptr;
  ByteStream* serial = nullptr;  // when set, the USART talks to it instead of midiOut/midiIn
  KeySource* keys = nullptr;
  FontSource* fonts = nullptr;
  std::function<void(const std::string&)> consoleOut;  // UTF-8 text for the host's stdout
  // Called at interruptible points at least every 16 ms of machine time (window events, frames).
  std::function<void(Machine&)> pump;
};

// Thrown by DosExit after the exit handlers ran; host main catches it.
struct ProgramExit {
  int code;
};
// Thrown when the run ends from outside the program (timeout: 124; window close, SIGTERM).
struct RunEnded {
  int code;
  const char* reason = nullptr;  // a line for the host to show, or none
};

class Machine {
 public:
  explicit Machine(MachineConfig config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine the program's services act on. Exactly one is current at a time.
  static Machine& Current();
  static bool HasCurrent();
  void MakeCurrent();

  // Every service call passes here: advances machine time by cost_us, lets devices and the host
  // catch up (timer deadlines, received bytes, scripted keys, window events), and delivers a
  // pending unmasked interrupt when the flag is set and no handler is running.
  void InterruptiblePoint(uint32_t cost_us);

  // Ends the run from outside the program: all notes off to the instrument, then RunEnded.
  [[noreturn]] void EndRun(int code, const char* reason = nullptr);

  // The keyboard BIOS was asked for a key: empty = none waited. Ends an idle run (idleEnd_us).
  void NoteKeyPoll(bool empty);

  uint64_t Now_us() const { return clock.Now_us(); }
  const MachineConfig& config() const { return config_; }

  // Devices, in the order they are built and reset.
  MachineConfig config_;
  MachineClock clock;
  Bus bus;
  Pic pic;
  Cpu cpu;
  Pit pit;
  SystemPort systemPort;
  Graphics graphics;
  TextLayer textLayer;
  KeyboardBios keyboard;
  Console console;
  FarMemory farMemory;
  ExitHandlers exitHandlers;
  DosFiles dos;
  Mpu401 mpu;
  Usart usart;

 private:
  // Counts the timer's deadlines up to now_us and delivers their ticks.
  void AdvanceTimer(uint64_t now_us);
  uint64_t owedUntil_us_ = 0;  // while ticks passed in one jump are delivered

  uint64_t lastPump_us_ = 0;
  bool pumped_ = false;

  // Watches the instrument's bytes for idleEnd_us: each one is something happening.
  class ActivityWatch;
  std::unique_ptr<ActivityWatch> activity_;
  uint64_t lastActivity_us_ = 0;
};

// Machine-time costs of one call (both clocks).
constexpr uint32_t kPortCost_us = 1;
constexpr uint32_t kBiosCost_us = 1;
constexpr uint32_t kEmptyKeyPollCost_us = 30;
constexpr uint32_t kDosCost_us = 20;
constexpr uint32_t kCpuCost_us = 1;  // cli, sti
