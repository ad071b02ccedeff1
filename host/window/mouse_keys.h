// The mouse on the main screen, as the keys the program already reads: a click on a panel
// button presses its key (the two seek buttons hold theirs while the mouse button is down), a
// click on the song number steps the song, and the wheel over a value box steps that value.
// The places come from the program's own screen layout, handed over by the executable.
#pragma once

#include <deque>
#include <optional>

#include "machine/host_interfaces.h"

// A rectangle of the 640 x 400 screen, in pixels.
struct ScreenBox {
  int x = 0, y = 0, w = 0, h = 0;
  bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

struct MouseLayout {
  ScreenBox buttons[5];  // record, rewind, play, fast-forward, pause
  ScreenBox songNumber;  // upper half: the next song, lower half: the one before
  ScreenBox values[5];   // channel, tempo, key, volume, sound
};

class MouseKeys {
 public:
  explicit MouseKeys(const MouseLayout& layout) : layout_(layout) {}

  // The left button went down or up at a screen pixel.
  void ButtonDown(int x, int y, std::deque<KeyEvent>& keys);
  void ButtonUp(std::deque<KeyEvent>& keys);
  // The wheel turned over a screen pixel: steps above 0 away from the user (the value grows).
  void Wheel(int x, int y, int steps, std::deque<KeyEvent>& keys);

 private:
  MouseLayout layout_;
  std::optional<uint8_t> held_;  // the scan code a seek button holds down
};

// A pixel of the window's drawing area (its logical 640 x 480, the 4:3 shape the 640 x 400
// picture is stretched to) as a screen pixel; nullopt outside the picture.
struct ScreenPoint {
  int x, y;
};
std::optional<ScreenPoint> ScreenPointOf(int logicalX, int logicalY, int logicalWidth, int logicalHeight);
