// The machine's edge to this computer: one door each way. host/ implements these; tests
// implement fakes. Nothing here includes a host library.
//
//   out: MidiSink (the instrument's bytes), ByteStream (the serial line), FrameSink (pictures
//        of the screen for a window), ScreenshotSink (a picture on request)
//   in:  InputSource (keys, bytes from the instrument, screenshot requests and the end of the
//        run, from a key script, a window or a MIDI port), ByteStream (the serial line)
//
// Every byte and every call carries the machine time it happens at.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Bytes the instrument receives, each stamped with machine time. Called on the main thread.
class MidiSink {
 public:
  virtual ~MidiSink() = default;
  virtual void SendByte(uint64_t time_us, uint8_t byte) = 0;
  // The run ends: flush writers, silence the instrument.
  virtual void Close(uint64_t time_us) { (void)time_us; }
};

// A serial line (tty or pty): raw bytes both ways, with machine time.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual void WriteAt(uint64_t now_us, uint8_t byte) = 0;
  virtual bool DrainAt(uint64_t now_us, std::vector<uint8_t>& out) = 0;
};

// An RGB picture of the visible screen: 640 x 400, 3 bytes a pixel, rows top to bottom.
struct Frame {
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 400;
  std::vector<uint8_t> rgb = std::vector<uint8_t>(kWidth * kHeight * 3);
};

// What the monitor shows at one moment, copied out of the machine: the shown page's four planes,
// the colours and the text layer's cells. Rendering it into a Frame (RenderSnapshot in
// machine/graphics.h) can then happen on any thread.
struct ScreenSnapshot {
  static constexpr int kPlaneBytes = 32000;
  static constexpr int kTextCells = 80 * 25;
  std::array<std::array<uint8_t, kPlaneBytes>, 4> planes{};
  std::array<std::array<uint8_t, 3>, 16> palette{};  // analog entries, 0..15 each
  bool analog = false;
  bool displayOn = false;
  std::array<uint16_t, kTextCells> text{};
  bool textVisible = true;
  bool operator==(const ScreenSnapshot&) const = default;
};

// A window's pictures. The machine hands one over only at a point where the interrupt flag is
// set and no handler runs, and only when the screen may have changed since the last one, so a
// frame never takes the clock interrupt's time.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void TakeFrame(uint64_t now_us, const ScreenSnapshot& screen) = 0;
};

// Writes the visible screen to a file when an input source asks for it.
class ScreenshotSink {
 public:
  virtual ~ScreenshotSink() = default;
  virtual void Save(const std::string& file, const Frame& frame) = 0;
};

// One key event for the keyboard BIOS.
struct KeyEvent {
  enum class Type { kPress, kDown, kUp } type = Type::kPress;
  uint8_t scanCode = 0;
  uint8_t charCode = 0;
  // The pointer's key (kScanPointer) carries where the pointer is, in pixels of the 640 x 400
  // screen: the machine keeps it for ReadPointer. A kDown of the key while it is held moves it.
  int16_t x = 0;
  int16_t y = 0;
};

// What the machine has been doing, for a host that decides when a run can end by itself.
struct MachineActivity {
  // The program's last keyboard call found the buffer empty, and every call since the one
  // that last took a key (or since the start) did too: it waits for a key since waitingSince_us.
  bool waitingForKey = false;
  uint64_t waitingSince_us = 0;
  // Counts the screen's changes (drawing, page and palette writes, console text): a count that
  // did not move means the picture did not change; one that moved may still show the same.
  uint64_t screenChanges = 0;
  // Clock interrupts (IRQ 0) whose handler ran, since the start. A count that moves means the
  // program's clock runs (counter 0 ticking, the line unmasked, a handler installed): a song
  // plays or records, and its handler may still send a note or end the song however long
  // nothing shows.
  uint64_t clockInterrupts = 0;
  // A held key repeats: the keyboard itself still gives keys.
  bool keyRepeating = false;
  // The program asked DOS to ignore the break key.
  bool breakIgnored = false;
};

// What an input source may do at its poll: the machine implements it.
class InputSink {
 public:
  virtual ~InputSink() = default;
  virtual void Key(const KeyEvent& key) = 0;
  // Bytes from the instrument, come at time_us (a source gives them at its poll, stamped with
  // its now_us). They wait in the machine for the MIDI board in UART mode or the RS-232C
  // receiver, whichever the program uses, and reach it at the cable's pace, one byte every
  // 320 us, each raising its interrupt. A time still to come holds them until then.
  virtual void MidiIn(uint64_t time_us, std::span<const uint8_t> bytes) = 0;
  // The 16-entry key buffer is full: a press given now would be lost.
  virtual bool KeyBufferFull() const = 0;
  // The visible screen as it is now, written by the run's ScreenshotSink.
  virtual void Screenshot(const std::string& file) = 0;
  // Ends the run from outside the program: all notes off to the instrument, then RunEnded.
  [[noreturn]] virtual void EndRun(int code, const char* reason) = 0;
  virtual MachineActivity Activity() const = 0;
  // What the monitor shows now.
  virtual void Screen(ScreenSnapshot& screen) const = 0;
};

// A timed source of input (a key script, a window, a MIDI port, the host's own policies). The
// machine polls it on the main thread at interruptible points: when machine time reaches
// NextDue_us(), and whenever the machine was woken from another thread (Machine::Wake) since the
// last poll. A source fed by another thread (a port's bytes, a window's keys) wakes the machine
// after each arrival.
class InputSource {
 public:
  virtual ~InputSource() = default;
  // Acts on everything due at or before now_us.
  virtual void Poll(uint64_t now_us, InputSink& machine) = 0;
  // Machine time of the next timed action, or UINT64_MAX.
  virtual uint64_t NextDue_us() const { return UINT64_MAX; }
  // false once this source can give nothing more (a key script that is done).
  virtual bool Live() const { return NextDue_us() != UINT64_MAX; }
};

// Glyph patterns by code. 16-dot JIS X 0208 (16 x 16) for the kanji BIOS; JIS X 0201 (8 x 16) for
// the text layer. false when the font has no such glyph (the pattern is then blank). A window
// renders on its own thread: an implementation must allow calls from two threads.
class FontSource {
 public:
  virtual ~FontSource() = default;
  virtual bool Kanji16(uint16_t jisCode, uint8_t pattern[32]) = 0;
  virtual bool Half16(uint8_t code, uint8_t pattern[16]) = 0;
};
