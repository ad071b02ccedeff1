// The machine: one PC-98 with MS-DOS, built of one object a device. The program reaches it only
// through services.h; host/ and tests build one with a MachineConfig and run the program on it.
#pragma once

#include <array>
#include <atomic>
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
#include "machine/midi_in_queue.h"
#include "machine/mpu401.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/system_port.h"
#include "machine/text_layer.h"
#include "machine/usart.h"

class Volume;

struct DriveMount {
  DriveMount() = default;
  DriveMount(char letter, std::string hostFolder, bool readOnly = false)
      : letter(letter), hostFolder(std::move(hostFolder)), readOnly(readOnly) {}

  char letter = 'C';      // 'A'..'Z'
  std::string hostFolder;  // absolute host path
  bool readOnly = false;
  // A volume the host made (a drive of songs converted in memory), in place of hostFolder's;
  // called for each machine that mounts the drive.
  std::function<std::unique_ptr<Volume>()> madeVolume;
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
  // Empty key polls in a row that provably change nothing but machine time only move it (see
  // Machine::QuietUntil_us). false: each one is a whole interruptible point (the reference the
  // tests compare the quiet polls with).
  bool quietPolls = true;

  // Connections to this computer; any may be null (then nothing is connected).
  MidiSink* midiOut = nullptr;
  ByteStream* serial = nullptr;  // when set, the USART talks to it instead of midiOut
  InputSource* input = nullptr;  // keys, bytes from the instrument, screenshots, the run's end
  FrameSink* frames = nullptr;   // a window's pictures
  ScreenshotSink* screenshots = nullptr;
  FontSource* fonts = nullptr;
  std::function<void(const std::string&)> consoleOut;  // UTF-8 text for the host's stdout
  std::function<void(const std::string&)> errorOut;    // UTF-8 text for the host's stderr (handle 2)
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

// Machine-time costs of one call (both clocks).
constexpr uint32_t kPortCost_us = 1;
constexpr uint32_t kBiosCost_us = 1;
constexpr uint32_t kEmptyKeyPollCost_us = 30;
constexpr uint32_t kDosCost_us = 20;
constexpr uint32_t kCpuCost_us = 1;  // cli, sti

class Machine : public InputSink {
 public:
  explicit Machine(MachineConfig config);
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine the program's services act on. Exactly one is current at a time.
  static Machine& Current() {
    if (current_ == nullptr) NoneCurrent();
    return *current_;
  }
  static bool HasCurrent() { return current_ != nullptr; }
  void MakeCurrent() { current_ = this; }

  // Every service call passes here: advances machine time by cost_us, lets devices and the host
  // catch up (timer deadlines, received bytes, input due, frames), and delivers a pending
  // unmasked interrupt when the flag is set and no handler is running.
  void InterruptiblePoint(uint32_t cost_us);
  // Right after an instruction that may allow a request (a port write, sti): a pending,
  // unmasked request is taken there and then, as the CPU takes it before the next instruction.
  void AfterInstruction() {
    if (!ended_) cpu.DeliverPending();
  }

  // From any thread, and from a signal handler (it only stores flags and wakes a futex):
  // something for the machine came from the host (a key, MIDI bytes, a request to end). A
  // sleeping real-time clock returns, and the input source and the serial line are polled at
  // the next interruptible point.
  void Wake();

  // The keyboard BIOS was asked for a key: empty = none waited. Feeds Activity().
  void NoteKeyPoll(bool empty);
  // The interruptible point of a key poll that found the buffer empty (it costs a poll's time).
  // A long run of nothing else lets the real-time clock sleep until something is due. Before
  // quietUntil_us_ such a poll would change nothing but machine time (QuietUntil_us says why),
  // so it moves machine time alone: the program's loops of polls keep their count and their
  // length, at a few nanoseconds a poll.
  void EmptyKeyPoll() {
    if (!QuietEmptyKeyPoll()) EmptyKeyPollAtPoint();
  }
  // The key buffer is empty and the poll is quiet: machine time moved by the poll's cost, and
  // that was all. false: the poll was not made.
  bool QuietEmptyKeyPoll() {
    if (keyboard.HasKey() || clock.Now_us() + kEmptyKeyPollCost_us >= quietUntil_us_ ||
        woken_.load(std::memory_order_relaxed))
      return false;
    clock.Pass(kEmptyKeyPollCost_us);
    ++quietPollCount_;
    return true;
  }
  // Empty key polls that only moved machine time, since the machine was built.
  uint64_t quietPollCount() const { return quietPollCount_; }

  // InputSink: what input sources do at their poll.
  void Key(const KeyEvent& key) override;
  void MidiIn(uint64_t time_us, std::span<const uint8_t> bytes) override;
  bool KeyBufferFull() const override;
  void Screenshot(const std::string& file) override;
  // Ends the run from outside the program: all notes off to the instrument, then RunEnded.
  [[noreturn]] void EndRun(int code, const char* reason = nullptr) override;
  // After RunEnded: the program's exit handlers run, as DOS runs them when it ends a program (one
  // may still save, or say what was not saved), while nothing else happens in the machine: no
  // interrupt, input, frame or timeout. A handler that waits for a key is cut short there.
  // Returns code when it is not 0 (it tells how the run was ended), else the code a handler
  // ended the program with (DosExit), else 0.
  int RunExitHandlersAfterEnd(int code);
  MachineActivity Activity() const override;
  void Screen(ScreenSnapshot& screen) const override { graphics.Snapshot(textLayer, screen); }

  // The visible screen now: the shown graphics page with the text layer over it.
  Frame Picture() const;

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
  MidiInQueue midiIn;  // the instrument's bytes that no device has taken yet
  Mpu401 mpu;
  Usart usart;
  // Where the window's pointer was at its key's last event (kScanPointer), for ReadPointer.
  struct PointerPlace {
    int16_t x = 0, y = 0;
  } pointer;

 private:
  // Counts the timer's deadlines up to now_us and delivers their ticks.
  void AdvanceTimer(uint64_t now_us);
  // Raises IRQ 0 for one owed tick when the line is free: the 8259 latches one request, so the
  // rest wait here until the CPU has taken it.
  bool RaiseOwedTick();
  void PollInput(uint64_t now_us);
  void OfferFrame(uint64_t now_us);
  // The earliest machine time anything is due (timer, input, a key repeat, a byte on a wire,
  // a frame, the timeout): the real-time clock sleeps until then at most.
  uint64_t NextDue_us() const;
  void EmptyKeyPollAtPoint();
  // The exit handlers' last step: saves the program left held, written (DosFiles::WriteHeldAtEnd).
  int WriteHeldSavesAtEnd(int code);
  // Right after an empty key poll of the main line: the machine time before which a further
  // empty poll's interruptible point would change nothing but machine time; 0 when the next
  // one has work whatever the time.
  uint64_t QuietUntil_us() const;
  [[noreturn]] static void NoneCurrent();

  inline static Machine* current_ = nullptr;
  // Empty key polls whose cost ends before this only move machine time. Every whole
  // interruptible point sets it to 0, and so does whatever changes the machine between calls
  // (a key or bytes handed over, a key taken, the end of the run); an empty poll of the main
  // line sets it anew when it ends.
  uint64_t quietUntil_us_ = 0;
  uint64_t quietPollCount_ = 0;

  uint64_t ticksOwed_ = 0;      // deadlines passed that IRQ 0 has not been raised for yet
  uint64_t inputDue_us_ = 0;    // when the input source wants its next poll
  uint64_t nextLineCheck_us_ = 0;
  std::atomic<bool> woken_{false};
  uint64_t lastBusy_us_ = 0;    // the last call that was not an empty key poll
  bool keyPollInProgress_ = false;
  bool ended_ = false;          // the run ended; only the program's exit handlers still run

  uint64_t nextFrame_us_ = 0;
  uint64_t framedChanges_ = UINT64_MAX;  // graphics.changes() at the last frame
  bool trailingFrame_ = false;           // one frame more after the last change
  std::unique_ptr<ScreenSnapshot> snapshot_;
  std::array<uint16_t, ScreenSnapshot::kTextCells> framedText_{};
  bool framedTextVisible_ = true;

  // Activity(): the program's keyboard waits.
  bool waitingForKey_ = false;
  uint64_t waitingSince_us_ = 0;
};
