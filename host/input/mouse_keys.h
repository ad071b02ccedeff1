// The mouse on the main screen, as the keys the program already reads: a click on a panel
// button presses its key (the two seek buttons hold theirs while the mouse button is down), a
// click on the song number steps the song, and the wheel over a value box steps that value.
// On the progress bar the button holds the pointer's own key (kScanPointer) with the pointer's
// place, which follows the mouse until the button is let go: the program moves the song there.
// The places come from the program's own screen layout (MouseLayoutOf), handed over by the
// entry file that joins the program and the edge.
#pragma once

#include <deque>
#include <optional>

#include "machine/host_interfaces.h"
#include "machine/services.h"

// A rectangle of the 640 x 400 screen, in pixels.
struct ScreenBox {
  int x = 0, y = 0, w = 0, h = 0;
  bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// A pixel of the 640 x 400 screen.
struct ScreenPoint {
  int x, y;
};

struct MouseLayout {
  ScreenBox buttons[5];   // record, rewind, play, fast-forward, pause
  ScreenBox songNumber;   // upper half: the next song, lower half: the one before
  ScreenBox values[5];    // channel, tempo, key, volume, sound
  ScreenBox progressBar;  // the bar's black bed, the loop's rows under the dots included
};

// The layout of the program's own record of its places (screen/main_screen.h's
// MousePlacesRecord, from FillMousePlaces), which the wings may not include: the entry files
// that join the program and an edge hand it here.
template <typename Places>
MouseLayout MouseLayoutOf(const Places& places) {
  auto box = [](const auto& place) { return ScreenBox{place.x, place.y, place.w, place.h}; };
  MouseLayout layout;
  for (int b = 0; b < 5; ++b) layout.buttons[b] = box(places.buttons[b]);
  layout.songNumber = box(places.songNumber);
  for (int v = 0; v < 5; ++v) layout.values[v] = box(places.values[v]);
  layout.progressBar = box(places.progressBar);
  return layout;
}

class MouseKeys {
 public:
  explicit MouseKeys(const MouseLayout& layout) : layout_(layout) {}

  // The left button went down or up at a screen pixel.
  void ButtonDown(int x, int y, std::deque<KeyEvent>& keys);
  void ButtonUp(std::deque<KeyEvent>& keys);
  // The mouse moved to a screen pixel: the held pointer goes with it.
  void Motion(int x, int y, std::deque<KeyEvent>& keys);
  bool PointerHeld() const { return held_ == kScanPointer; }
  // The wheel turned over a screen pixel: steps above 0 away from the user (the value grows).
  void Wheel(int x, int y, int steps, std::deque<KeyEvent>& keys);

 private:
  MouseLayout layout_;
  std::optional<uint8_t> held_;  // the scan code a seek button or the progress bar holds down
  ScreenPoint pointer_{};        // where the held pointer was last given
};

// Adds a key event to those not yet given to the machine: a move of the held pointer that follows
// another move not yet given takes its place, so a drag never falls behind the mouse.
void QueueKey(std::deque<KeyEvent>& queue, const KeyEvent& key);

// A pixel of the window's drawing area (its logical 640 x 480, the 4:3 shape the 640 x 400
// picture is stretched to) as a screen pixel; nullopt outside the picture.
std::optional<ScreenPoint> ScreenPointOf(int logicalX, int logicalY, int logicalWidth, int logicalHeight);
// The same, for a drag that leaves the picture: the screen pixel nearest it.
ScreenPoint NearestScreenPointOf(int logicalX, int logicalY, int logicalWidth, int logicalHeight);
