// The small interfaces through which the machine reaches this computer. host/ implements them;
// tests implement fakes. Nothing here includes a host library.
#pragma once

#include <cstdint>
#include <memory>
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

// Bytes that arrive from the instrument. Host threads may push at any time; the machine drains
// on the main thread at interruptible points. Wake() is called by the source after a push so a
// sleeping real-time clock returns early.
class MidiSource {
 public:
  virtual ~MidiSource() = default;
  // Moves every byte waiting into out; returns false when nothing waited.
  virtual bool Drain(std::vector<uint8_t>& out) = 0;
  // The same, told the machine time the bytes are taken at (a MIDI log stamps them with it).
  virtual bool DrainAt(uint64_t now_us, std::vector<uint8_t>& out) {
    (void)now_us;
    return Drain(out);
  }
};

// A serial line (tty or pty): raw bytes both ways.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual void Write(uint8_t byte) = 0;
  virtual bool Drain(std::vector<uint8_t>& out) = 0;
  // The same, told the machine time (a MIDI log stamps the bytes with it).
  virtual void WriteAt(uint64_t now_us, uint8_t byte) {
    (void)now_us;
    Write(byte);
  }
  virtual bool DrainAt(uint64_t now_us, std::vector<uint8_t>& out) {
    (void)now_us;
    return Drain(out);
  }
};

// An RGB picture of the visible screen: 640 x 400, 3 bytes a pixel, rows top to bottom.
struct Frame {
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 400;
  std::vector<uint8_t> rgb = std::vector<uint8_t>(kWidth * kHeight * 3);
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void Present(const Frame& frame) = 0;
};

// One key event for the keyboard BIOS.
struct KeyEvent {
  enum class Type { kPress, kDown, kUp } type = Type::kPress;
  uint8_t scanCode = 0;
  uint8_t charCode = 0;
};

// A timed source of input (a key script, a window). Polled on the main thread at interruptible
// points with the machine time reached.
class Machine;
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Acts on everything due at or before now_us (pushes keys, MIDI input, screenshots).
  virtual void Poll(uint64_t now_us, Machine& machine) = 0;
  // Machine time of the next scripted action, or UINT64_MAX.
  virtual uint64_t NextDue_us() const { return UINT64_MAX; }
};

// Glyph patterns by code. 16-dot JIS X 0208 (16 x 16) for the kanji BIOS; JIS X 0201 (8 x 16) for
// the text layer. false when the font has no such glyph (the pattern is then blank).
class FontSource {
 public:
  virtual ~FontSource() = default;
  virtual bool Kanji16(uint16_t jisCode, uint8_t pattern[32]) = 0;
  virtual bool Half16(uint8_t code, uint8_t pattern[16]) = 0;
};
