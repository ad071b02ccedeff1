// The SDL2 window: shows the machine's screen as the monitor showed it and turns host keys into
// PC-98 keyboard events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine/host_interfaces.h"

class Machine;
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

class SdlWindow {
 public:
  // scale N: a window of N * 640 x N * 480 (default 2); fullscreen: desktop fullscreen. nullptr
  // with the reason in error when no window can be made.
  static std::unique_ptr<SdlWindow> Open(int scale, bool fullscreen, std::string& error);
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Called at interruptible points: hands host keys to the keyboard BIOS and presents a frame
  // when one is due (about 60 a second). Closing the window ends the run (machine.EndRun(0)).
  void Pump(Machine& machine);
  void SetTitle(const std::string& utf8);
  // The visible screen, as a screenshot takes it.
  Frame CurrentFrame(Machine& machine);

 private:
  SdlWindow() = default;
  void Present(Machine& machine);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  Frame frame_;
  uint64_t nextPresent_us_ = 0;  // host time
  bool presentedOnce_ = false;
};
