/*
 * Holds browser input until the machine polls for it, and passes the machine's pictures and MIDI
 * bytes on to callbacks of the page's Module, each skipped when the page has not set it. Pictures
 * take two steps: TakeFrame keeps the newest and signals the page, then Render draws it and clears
 * waiting_, which lets a later change signal again. Outgoing MIDI bytes gather in the assembler,
 * and a call goes out for each message it yields.
 */
#include "web/page_edge.h"

#include <emscripten.h>

#include <algorithm>


EM_JS(void, TavikFrameWaiting, (), {
  if (Module.onFrameWaiting) Module.onFrameWaiting();
});

// The slice copies the bytes out of the module's heap, because the sender's vector is gone soon
// after the call returns. Microseconds become milliseconds: 1500 goes out as 1.5.
EM_JS(void, TavikMidiMessage, (double time_us, const uint8_t* bytes, int count), {
  if (Module.onMidiOut) Module.onMidiOut(time_us / 1000, HEAPU8.slice(bytes, bytes + count));
});

EM_JS(void, TavikMidiClosed, (double time_us), {
  if (Module.onMidiClosed) Module.onMidiClosed(time_us / 1000);
});

void PageInput::Midi(uint64_t time_us, std::span<const uint8_t> bytes) {
  midi_.push_back({time_us, {bytes.begin(), bytes.end()}});
}

void PageInput::MouseMove(int x, int y) {
  std::deque<KeyEvent> moved;
  mouse_.Motion(x, y, moved);
  for (const KeyEvent& key : moved) QueueKey(keys_, key);
}

void PageInput::Poll(uint64_t now_us, InputSink& machine) {
  // In the order they came; a press that finds the key buffer full waits, and so does all that
  // came after it.
  while (!keys_.empty()) {
    if (keys_.front().type == KeyEvent::Type::kPress && machine.KeyBufferFull()) break;
    machine.Key(keys_.front());
    keys_.pop_front();
  }
  for (Bytes& bytes : midi_) {
    // Late bytes still go in with their own due time; only the counters note it. Three bytes due
    // at 1000 and polled at 1300 add 3 to lateBytes_ and make mostLate_us_ at least 300.
    if (bytes.time_us < now_us) {
      lateBytes_ += bytes.bytes.size();
      mostLate_us_ = std::max(mostLate_us_, now_us - bytes.time_us);
    }
    machine.MidiIn(bytes.time_us, bytes.bytes);
  }
  midi_.clear();
}

void CanvasFrames::TakeFrame(uint64_t, const ScreenSnapshot& screen) {
  screen_ = screen;
  // While a signal is pending, newer pictures just replace screen_. Until the first Render, shown_
  // is no picture on the canvas, so drawn_ keeps it out of the comparison.
  if (waiting_ || (drawn_ && ChangedRows(shown_, screen_).empty())) return;
  waiting_ = true;
  TavikFrameWaiting();
}

std::vector<RowBand> CanvasFrames::Render() {
  if (!waiting_) return {};
  waiting_ = false;
  std::vector<RowBand> bands;
  if (!drawn_) {
    RenderSnapshot(screen_, fonts_, frame_);
    bands = {{0, Frame::kHeight}};
  } else {
    bands = ChangedRows(shown_, screen_);  // none when it changed back meanwhile
    for (const RowBand& band : bands) RenderSnapshotRows(screen_, fonts_, frame_, band.firstRow, band.endRow);
  }
  drawn_ = true;
  shown_ = screen_;
  for (const RowBand& band : bands) {
    const uint8_t* rgb = frame_.rgb.data() + band.firstRow * Frame::kWidth * 3;
    uint8_t* rgba = rgba_.data() + band.firstRow * Frame::kWidth * 4;
    // Widens three bytes a pixel to four. The alpha byte is skipped, as it has been 0xFF since
    // rgba_ was made.
    for (int pixel = band.firstRow * Frame::kWidth; pixel < band.endRow * Frame::kWidth; ++pixel, rgb += 3, rgba += 4) {
      rgba[0] = rgb[0];
      rgba[1] = rgb[1];
      rgba[2] = rgb[2];
    }
  }
  return bands;
}

void PageMidiOut::SendByte(uint64_t time_us, uint8_t byte) {
  assembler_.Push(byte, [&](const MidiMessage& message) {
    const std::vector<uint8_t> full = message.Full();
    TavikMidiMessage(static_cast<double>(time_us), full.data(), static_cast<int>(full.size()));
  });
}

void PageMidiOut::Close(uint64_t time_us) {
  assembler_.Flush([&](const MidiMessage& message) {
    const std::vector<uint8_t> full = message.Full();
    TavikMidiMessage(static_cast<double>(time_us), full.data(), static_cast<int>(full.size()));
  });
  TavikMidiClosed(static_cast<double>(time_us));
}
