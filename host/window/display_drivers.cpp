/*
 * Turns the session's display variables into a list of SDL video drivers, or into an error line
 * when none qualifies. The environment is read once into a DisplayEnvironment, and the other
 * functions work from that copy. X11 qualifies by being named, while Wayland also needs its socket
 * to exist.
 */
#include "host/window/display_drivers.h"

#include <cstdlib>
#include <filesystem>

namespace {

// An unset variable and an empty one both come back as "", so the callers need only test for
// empty.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The Wayland socket WAYLAND_DISPLAY names is there to connect to. Checked beforehand because
// the Wayland client library reports a missing one on standard error in lines of its own.
bool WaylandSocketExists(const DisplayEnvironment& environment) {
  std::filesystem::path socket = environment.waylandDisplay;
  // A name such as "wayland-0" is looked up in the runtime folder, while an absolute path is used
  // as it stands.
  if (socket.is_relative()) {
    if (environment.runtimeFolder.empty()) return false;
    socket = std::filesystem::path(environment.runtimeFolder) / socket;
  }
  // With an error code, a path that cannot be examined counts as no socket and does not throw.
  std::error_code ignored;
  return std::filesystem::is_socket(socket, ignored);
}

}  // namespace

DisplayEnvironment CurrentDisplayEnvironment() {
  return {Variable("SDL_VIDEODRIVER"), Variable("DISPLAY"), Variable("WAYLAND_DISPLAY"),
          Variable("XDG_RUNTIME_DIR")};
}

std::optional<std::string> DisplayDriverList(const DisplayEnvironment& environment,
                                             std::string& error) {
  if (!environment.videoDriver.empty()) return std::string();
  std::string drivers;
  // X11 goes first in the list when both qualify, giving "x11,wayland".
  if (!environment.x11Display.empty()) drivers = "x11";
  if (!environment.waylandDisplay.empty() && WaylandSocketExists(environment))
    drivers += drivers.empty() ? "wayland" : ",wayland";
  if (drivers.empty()) {
    error = NoDisplayAnswers(environment, "no such socket");
    return std::nullopt;
  }
  return drivers;
}

std::string NoDisplayAnswers(const DisplayEnvironment& environment, const std::string& detail) {
  std::string named;
  if (!environment.x11Display.empty()) named = "DISPLAY=" + environment.x11Display;
  // With both variables set, this reads like "DISPLAY=:0 or WAYLAND_DISPLAY=wayland-0".
  if (!environment.waylandDisplay.empty())
    named += (named.empty() ? "WAYLAND_DISPLAY=" : " or WAYLAND_DISPLAY=") +
             environment.waylandDisplay;
  return "no display answers at " + named + " (" + detail +
         "); --headless plays without a window";
}
