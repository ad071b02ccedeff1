/*
 * Turns mouse presses, drags and wheel steps at screen pixels into key events appended to the
 * caller's queue. ButtonDown looks the pixel up in the layout; a seek button or the progress bar
 * leaves its scan code in held_, which Motion checks before moving the pointer and ButtonUp turns
 * into the matching kUp. The two free functions at the end scale places in the drawing area to
 * such screen pixels.
 */
#include "host/input/mouse_keys.h"

#include <algorithm>

#include "host/input/pc98_keys.h"
#include "machine/services.h"

namespace {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 400;

// Same order as MouseLayout::buttons, because ButtonDown compares the array index with these
// values.
enum Button { kRecord, kRewind, kPlay, kFastForward, kPause };

void PressCharacter(char c, std::deque<KeyEvent>& keys) {
  if (std::optional<KeyCodes> key = KeyForCharacter(static_cast<uint8_t>(c)))
    keys.push_back({KeyEvent::Type::kPress, key->scanCode, key->charCode});
}

void PressScan(uint8_t scanCode, std::deque<KeyEvent>& keys) {
  keys.push_back({KeyEvent::Type::kPress, scanCode, 0});
}

// The pointer's key at a screen pixel (screen pixels fit the key's 16 bits).
KeyEvent PointerKey(KeyEvent::Type type, ScreenPoint at) {
  return {type, kScanPointer, 0, static_cast<int16_t>(at.x), static_cast<int16_t>(at.y)};
}

// The keys that lower and raise each value, as the main menu reads them: f1/f2 channel, f5/f6
// tempo, f7/f8 key, f9/f10 volume, and the up and down arrows the sound number (down raises it).
constexpr uint8_t kValueKeys[5][2] = {
    {kScanF1, kScanF2}, {kScanF5, kScanF6}, {kScanF7, kScanF8}, {kScanF9, kScanF10}, {kScanUp, kScanDown},
};

}  // namespace

void MouseKeys::ButtonDown(int x, int y, std::deque<KeyEvent>& keys) {
  // Ends a hold that is still open; otherwise held_ would be overwritten and the earlier key would
  // never get its kUp.
  ButtonUp(keys);
  if (layout_.progressBar.Contains(x, y)) {
    held_ = kScanPointer;
    pointer_ = {x, y};
    QueueKey(keys, PointerKey(KeyEvent::Type::kDown, pointer_));
    return;
  }
  for (int b = 0; b < 5; ++b) {
    if (!layout_.buttons[b].Contains(x, y)) continue;
    switch (b) {
      case kRecord: PressCharacter('r', keys); break;
      case kPlay: PressCharacter('p', keys); break;
      case kPause: PressCharacter(' ', keys); break;
      case kRewind:
      case kFastForward:
        held_ = b == kRewind ? kScanLeft : kScanRight;
        keys.push_back({KeyEvent::Type::kDown, *held_, 0});
        break;
    }
    return;
  }
  const ScreenBox& song = layout_.songNumber;
  // With y 100 and h 15, h / 2 is 7: rows 100..106 are the upper half and 107..114 the lower.
  if (song.Contains(x, y)) PressScan(y < song.y + song.h / 2 ? kScanRollDown : kScanRollUp, keys);
}

void MouseKeys::ButtonUp(std::deque<KeyEvent>& keys) {
  if (!held_) return;
  if (PointerHeld()) {
    keys.push_back(PointerKey(KeyEvent::Type::kUp, pointer_));  // let go where it was last seen
  } else {
    keys.push_back({KeyEvent::Type::kUp, *held_, 0});
  }
  // Cleared last, because PointerHeld and *held_ above still read it.
  held_.reset();
}

void MouseKeys::Motion(int x, int y, std::deque<KeyEvent>& keys) {
  if (!PointerHeld() || (x == pointer_.x && y == pointer_.y)) return;
  pointer_ = {x, y};
  QueueKey(keys, PointerKey(KeyEvent::Type::kDown, pointer_));
}

void QueueKey(std::deque<KeyEvent>& queue, const KeyEvent& key) {
  const auto isPointerMove = [](const KeyEvent& k) {
    return k.scanCode == kScanPointer && k.type == KeyEvent::Type::kDown;
  };
  // Only the newest entry may be replaced, so order is kept: moves to 10 and 12 become one to 12,
  // but a kUp between them leaves all three events.
  if (isPointerMove(key) && !queue.empty() && isPointerMove(queue.back())) {
    queue.back().x = key.x;
    queue.back().y = key.y;
    return;
  }
  queue.push_back(key);
}

void MouseKeys::Wheel(int x, int y, int steps, std::deque<KeyEvent>& keys) {
  if (steps == 0) return;
  const int count = steps > 0 ? steps : -steps;
  std::optional<uint8_t> scanCode;
  if (layout_.songNumber.Contains(x, y)) scanCode = steps > 0 ? kScanRollDown : kScanRollUp;
  for (int v = 0; v < 5 && !scanCode; ++v) {
    // Two steps toward the user over the tempo box (steps -2, v 1) press f5 twice.
    if (layout_.values[v].Contains(x, y)) scanCode = kValueKeys[v][steps > 0 ? 1 : 0];
  }
  if (!scanCode) return;
  for (int i = 0; i < count; ++i) PressScan(*scanCode, keys);
}

std::optional<ScreenPoint> ScreenPointOf(int logicalX, int logicalY, int logicalWidth, int logicalHeight) {
  if (logicalWidth <= 0 || logicalHeight <= 0) return std::nullopt;
  if (logicalX < 0 || logicalY < 0 || logicalX >= logicalWidth || logicalY >= logicalHeight) return std::nullopt;
  // Multiplying first keeps the fraction until the end: row 479 of 480 gives 479 * 400 / 480 =
  // 399, the last screen row.
  return ScreenPoint{logicalX * kScreenWidth / logicalWidth, logicalY * kScreenHeight / logicalHeight};
}

ScreenPoint NearestScreenPointOf(int logicalX, int logicalY, int logicalWidth, int logicalHeight) {
  // Also keeps clamp from getting an upper limit below 0.
  if (logicalWidth <= 0 || logicalHeight <= 0) return {0, 0};
  const auto within = [](int value, int limit) { return std::clamp(value, 0, limit - 1); };
  // Clamped values lie inside the area, so the result is never nullopt here.
  return *ScreenPointOf(within(logicalX, logicalWidth), within(logicalY, logicalHeight),
                        logicalWidth, logicalHeight);
}
