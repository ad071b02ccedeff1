// The SDL2 window: shows the machine's screen as the monitor showed it and turns host keys and
// mouse clicks into PC-98 keyboard events.
//
// The window lives on a thread of its own, which sleeps in SDL's event wait until the user does
// something or the machine hands it a new picture. The machine hands over a snapshot of the
// screen only where no interrupt handler runs and only when the screen may have changed
// (FrameSink); the window thread renders, scales and shows it, so no frame takes the main
// line's time beyond a copy. Keys go the other way through the machine's one input door
// (InputSource): the window thread collects them and wakes the machine, which takes them at its
// next interruptible point.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "host/window/mouse_keys.h"
#include "host/window/shown_song.h"
#include "machine/host_interfaces.h"

class ShownSongReader;

class SdlWindow : public InputSource, public FrameSink {
 public:
  // scale N: a window of N * 640 x N * 480 (below 1: the default 2, 1280 x 960); fullscreen:
  // desktop fullscreen; F11 toggles it. fonts: the text layer's glyphs (used on the window's
  // thread). mouse: where the main screen's buttons and boxes are. nullptr with the reason in
  // error when no window can be made.
  static std::unique_ptr<SdlWindow> Open(int scale, bool fullscreen, FontSource* fonts,
                                         const MouseLayout& mouse, std::string& error);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Called on the window's thread when keys arrive or the window is closed (Machine::Wake).
  void SetWake(std::function<void()> wake);

  // InputSource: hands the keys typed since the last poll to the machine. A closed window ends
  // the run (machine.EndRun(0)).
  void Poll(uint64_t now_us, InputSink& machine) override;
  uint64_t NextDue_us() const override;
  bool Live() const override { return true; }  // a user may always type

  // FrameSink: a new picture of the screen; also names the song on show in the title bar.
  void TakeFrame(uint64_t now_us, const ScreenSnapshot& screen) override;

  // The title bar: "tavik - " and the song on show, read from the screen's file-name and title
  // fields whenever they change; utf8 until a song is on show.
  void SetTitle(const std::string& utf8);
  // Where the title bar takes the song on show from (its titles whole, kanji and kana too); the
  // screen's fields still say which song is on show. nullptr: the screen's reading alone.
  void SetSongSource(SongOnShowSource source) { songSource_ = source; }

  // How many frames the window thread has rendered and shown (for the benchmarks and tests).
  uint64_t framesShown() const;

  struct Shared;  // between the main line and the window thread

 private:
  SdlWindow();
  void ShowTitle(const std::string& utf8);

  std::unique_ptr<Shared> shared_;
  std::thread thread_;
  FontSource* fonts_ = nullptr;
  std::unique_ptr<ShownSongReader> songReader_;
  SongOnShowSource songSource_ = nullptr;
  std::string shownTitle_;
  std::unique_ptr<ScreenSnapshot> titleScreen_;  // the screen the title was last read from
  std::deque<KeyEvent> keys_;                    // taken from the window thread, not yet given
  uint64_t nextKey_us_ = 0;
};
