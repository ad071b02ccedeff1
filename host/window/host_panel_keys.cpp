/*
 * Turns SDL key, text, click and wheel events into calls on the open host panel, and tells the
 * caller whether the event stops there.
 */
#include "host/window/host_panel_keys.h"

#include <optional>

#include "host/input/mouse_keys.h"

namespace {

std::optional<PanelKey> PanelKeyOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_UP: return PanelKey::kUp;
    case SDLK_DOWN: return PanelKey::kDown;
    case SDLK_PAGEUP: return PanelKey::kPageUp;
    case SDLK_PAGEDOWN: return PanelKey::kPageDown;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return PanelKey::kEnter;
    case SDLK_ESCAPE: return PanelKey::kClose;
    case SDLK_BACKSPACE: return PanelKey::kBackspace;
    default: return std::nullopt;
  }
}

}  // namespace

bool PanelEvent(HostPanel& panel, const SDL_Event& event, int logicalWidth, int logicalHeight) {
  switch (event.type) {
    case SDL_KEYDOWN:
      if (std::optional<PanelKey> key = PanelKeyOf(event.key.keysym.sym)) panel.Key(*key);
      // Keys without a PanelKey count as taken too, so typing in the panel does not reach the
      // program.
      return event.key.keysym.sym != SDLK_F11;  // full screen stays the window's
    case SDL_TEXTINPUT:
      panel.Text(event.text.text);
      return true;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_LEFT) {
        // A click outside the picture gives no point: the panel hears nothing, yet the event is
        // still taken.
        if (std::optional<ScreenPoint> at = ScreenPointOf(event.button.x, event.button.y, logicalWidth, logicalHeight))
          panel.Click(at->x, at->y);
      }
      return true;
    case SDL_MOUSEWHEEL:
      // A flipped wheel reports the opposite sign; negating it gives the panel one direction on
      // every host.
      panel.Wheel(event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y);
      return true;
    default:
      return false;
  }
}
