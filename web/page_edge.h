// The page's side of the machine's doors: keys, the mouse and the instrument's bytes in from the
// browser's events; pictures out to the canvas; the instrument's bytes out to Web MIDI or the
// synth. The browser's events come while the program waits (its loop suspended), so they only
// queue here and wake the machine; the machine takes them at its next poll.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "formats/midi_messages.h"
#include "host/input/mouse_keys.h"
#include "machine/graphics.h"
#include "machine/host_interfaces.h"

class PageInput : public InputSource {
 public:
  explicit PageInput(const MouseLayout& mouse) : mouse_(mouse) {}

  void Keys(std::deque<KeyEvent> keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }
  void MouseDown(int x, int y) { mouse_.ButtonDown(x, y, keys_); }
  void MouseUp() { mouse_.ButtonUp(keys_); }
  // The mouse moved (its button held): a drag on the progress bar goes with it.
  void MouseMove(int x, int y);
  void Wheel(int x, int y, int steps) { mouse_.Wheel(x, y, steps, keys_); }
  // Bytes from the instrument, due at machine time time_us.
  void Midi(uint64_t time_us, std::span<const uint8_t> bytes);

  void Poll(uint64_t now_us, InputSink& machine) override;
  bool Live() const override { return true; }  // a page can always give more

  // How late the instrument's bytes reached the machine: those whose time had passed when the
  // machine took them (it was busy, or their event came late), and the most any was late by.
  uint64_t lateBytes() const { return lateBytes_; }
  uint64_t mostLate_us() const { return mostLate_us_; }

 private:
  struct Bytes {
    uint64_t time_us;
    std::vector<uint8_t> bytes;
  };
  MouseKeys mouse_;
  std::deque<KeyEvent> keys_;
  std::deque<Bytes> midi_;
  uint64_t lateBytes_ = 0;
  uint64_t mostLate_us_ = 0;
};

// The canvas. A picture the machine hands over is kept, and the page told when it differs from
// the one on the canvas; the page has it rendered when it next draws (Render), so pictures that
// come faster than the page draws, or while it is hidden, cost nothing, and only the rows that
// changed are rendered and put on the canvas.
class CanvasFrames : public FrameSink {
 public:
  explicit CanvasFrames(FontSource* fonts) : fonts_(fonts) {}
  void TakeFrame(uint64_t now_us, const ScreenSnapshot& screen) override;
  // Renders the rows of the last picture handed over that differ from the canvas's into the
  // RGBA buffer and gives their bands; none when no row does.
  std::vector<RowBand> Render();
  const uint8_t* rgba() const { return rgba_.data(); }

 private:
  FontSource* fonts_;
  ScreenSnapshot screen_;  // the last picture handed over
  ScreenSnapshot shown_;   // the picture on the canvas
  bool waiting_ = false;
  bool drawn_ = false;
  Frame frame_;
  std::vector<uint8_t> rgba_ = std::vector<uint8_t>(Frame::kWidth * Frame::kHeight * 4, 0xFF);
};

// The instrument's bytes as whole messages, each handed to the page with its machine time: the
// page sends it that long after the run's start plus a fixed lead (Web MIDI's timestamps, the
// synth's sample clock), so the instrument hears the program's timing.
class PageMidiOut : public MidiSink {
 public:
  void SendByte(uint64_t time_us, uint8_t byte) override;
  void Close(uint64_t time_us) override;

 private:
  MidiAssembler assembler_;
};
