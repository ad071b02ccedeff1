// The SDL2 window: shows the machine's screen as the monitor showed it and turns host keys and
// mouse clicks into PC-98 keyboard events.
//
// The window lives on a thread of its own: uploading and scaling a frame can take several
// milliseconds with a software renderer, longer than a timer tick, and the main line must not
// stall for it. That thread touches no machine state; the main line hands it rendered frames and
// takes the keys it collected, both at Pump.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "host/mouse_keys.h"
#include "machine/host_interfaces.h"

class Machine;
class ShownSongReader;

class SdlWindow {
 public:
  // scale N: a window of N * 640 x N * 480 (below 1: the default 2, 1280 x 960); fullscreen:
  // desktop fullscreen. nullptr with the reason in error when no window can be made.
  // F11 toggles desktop fullscreen; mouse: where the main screen's buttons and boxes are.
  static std::unique_ptr<SdlWindow> Open(int scale, bool fullscreen, const MouseLayout& mouse,
                                         std::string& error);
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Called on the main line at interruptible points: hands the keys typed since the last call to
  // the keyboard BIOS and, about 60 times a second, a new frame to the window. A closed window
  // ends the run (machine.EndRun(0)).
  void Pump(Machine& machine);
  // The title bar: "tavik - " and the song on show, read from the screen's file-name and title
  // fields a few times a second; utf8 when no song is on show.
  void SetTitle(const std::string& utf8);
  // The visible screen, as a screenshot takes it.
  Frame CurrentFrame(Machine& machine);

  struct Shared;  // between the main line and the window thread

 private:
  SdlWindow();
  void ShowTitle(const std::string& utf8);
  void UpdateTitle(Machine& machine, uint64_t now_us);

  std::unique_ptr<Shared> shared_;
  std::thread thread_;
  Frame frame_;                  // the main line's render target, swapped with the window's
  Frame lastFrame_;              // the picture last handed over: an unchanged screen is not sent
  uint64_t nextFrame_us_ = 0;    // host time
  std::unique_ptr<ShownSongReader> songReader_;
  std::string shownTitle_;
  uint64_t nextTitle_us_ = 0;    // host time
};
