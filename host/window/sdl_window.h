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

#include "host/window/host_panel.h"
#include "host/input/mouse_keys.h"
#include "host/window/window_title.h"
#include "machine/host_interfaces.h"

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

  // FrameSink: a new picture of the screen; the title bar follows the song on show with it.
  void TakeFrame(uint64_t now_us, const ScreenSnapshot& screen) override;

  // The title bar: utf8 until a song is on show.
  void SetTitle(const std::string& utf8);
  // Where the title bar takes the song on show from (window_title.h), asked at each frame on the
  // machine's main line. nullptr: the title stays as set.
  void SetSongSource(SongOnShowSource source) { songSource_ = source; }

  // What F12's host panel shows and changes; without one F12 does nothing. Lives as long as the
  // window.
  void SetHostPanel(HostPanelSource* source);

  // How many frames the window thread has rendered and shown (for the benchmarks and tests).
  uint64_t framesShown() const;

  struct Shared;  // between the main line and the window thread

 private:
  SdlWindow();
  void ShowTitle(const std::string& utf8);

  std::unique_ptr<Shared> shared_;
  std::thread thread_;
  SongOnShowSource songSource_ = nullptr;
  std::optional<SongOnShow> titleSong_;  // the song the title was last made from
  std::string shownTitle_;
  std::deque<KeyEvent> keys_;                    // taken from the window thread, not yet given
  uint64_t nextKey_us_ = 0;
};
