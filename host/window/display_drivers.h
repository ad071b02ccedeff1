// Which of SDL's video drivers a window may use: only those of the display servers this session
// names (DISPLAY, WAYLAND_DISPLAY), so that a display that does not answer is an error and never
// a quiet run on an off-screen driver. SDL_VIDEODRIVER, when set, is the user's own choice.
#pragma once

#include <optional>
#include <string>

struct DisplayEnvironment {
  std::string videoDriver;     // SDL_VIDEODRIVER
  std::string x11Display;      // DISPLAY
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string runtimeFolder;   // XDG_RUNTIME_DIR, where a relative Wayland socket name lives
};

DisplayEnvironment CurrentDisplayEnvironment();

// The driver list for SDL's video driver hint ("x11", "wayland", "x11,wayland"), "" when the
// user chose with SDL_VIDEODRIVER, or nullopt with error set when no display named can answer
// (a Wayland socket that does not exist and no DISPLAY).
std::optional<std::string> DisplayDriverList(const DisplayEnvironment& environment,
                                             std::string& error);

// The line for a display that was named but could not be opened: which variable names it.
std::string NoDisplayAnswers(const DisplayEnvironment& environment, const std::string& detail);
