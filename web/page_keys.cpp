/*
 * Turns one browser key name into at most one machine key event, trying the held keys, then the
 * pressed keys, then a single UTF-8 character. The result says whether the name was recognised,
 * not whether an event was queued: an ignored repeat or the keyup of a pressed key still gives
 * true.
 */
#include "web/page_keys.h"

#include <optional>

#include "host/input/pc98_keys.h"
#include "machine/services.h"

namespace {

struct NamedKey {
  std::string_view name;
  uint8_t scanCode;
  uint8_t charCode;
};

// Held through down and up.
constexpr NamedKey kHeldKeys[] = {
    {"ArrowUp", kScanUp, 0},     {"ArrowDown", kScanDown, 0}, {"ArrowLeft", kScanLeft, 0},
    {"ArrowRight", kScanRight, 0}, {"Shift", kScanShift, 0},
};

// Pressed once for each keydown, the browser's repeats included.
constexpr NamedKey kPressedKeys[] = {
    {"Escape", kScanEsc, kCharEsc},       {"Enter", kScanReturn, kCharReturn},
    {"Backspace", kScanBackspace, kCharBackspace}, {"Tab", kScanTab, kCharTab},
    {"Delete", kScanDelete, kCharDelete}, {"PageUp", kScanRollUp, 0},
    {"PageDown", kScanRollDown, 0},       {"F1", kScanF1, 0},
    {"F2", kScanF2, 0},                   {"F3", kScanF3, 0},
    {"F4", kScanF4, 0},                   {"F5", kScanF5, 0},
    {"F6", kScanF6, 0},                   {"F7", kScanF7, 0},
    {"F8", kScanF8, 0},                   {"F9", kScanF9, 0},
    {"F10", kScanF10, 0},
};

const NamedKey* Find(std::string_view name, const auto& table) {
  for (const NamedKey& key : table)
    if (key.name == name) return &key;
  return nullptr;
}

// The one character of a key's text, as the PC-98 code that types it: ASCII, the yen sign and
// the half-width katakana. nullopt for anything else.
std::optional<uint8_t> CharacterCode(std::string_view text) {
  // The casts matter where char is signed: bytes from 0x80 up would otherwise compare as negative.
  if (text.size() == 1 && static_cast<uint8_t>(text[0]) >= 0x20 && static_cast<uint8_t>(text[0]) < 0x7F)
    return static_cast<uint8_t>(text[0]);
  if (text == "\u00A5") return kCharYen;
  if (text.size() == 3) {  // U+FF61..U+FF9F: EF BD A1..BF, EF BE 80..9F
    const auto b = [&](int i) { return static_cast<uint8_t>(text[i]); };
    // Puts the three UTF-8 bytes back together: EF BD B1 gives U+FF71, which becomes 0xB1. Key
    // names such as "End" are three bytes long too, and the check for a first byte of 0xEF keeps
    // them out.
    const char32_t code = (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    if (b(0) == 0xEF && code >= 0xFF61 && code <= 0xFF9F) return static_cast<uint8_t>(code - 0xFF61 + 0xA1);
  }
  return std::nullopt;
}

}  // namespace

bool PageKeyEvents(std::string_view key, bool down, bool repeat, std::deque<KeyEvent>& keys) {
  if (const NamedKey* held = Find(key, kHeldKeys)) {
    // An up is queued even when no down came before it here, while a repeated down is dropped, so
    // holding a key gives one down.
    if (!down) {
      keys.push_back({KeyEvent::Type::kUp, held->scanCode, 0});
    } else if (!repeat) {
      keys.push_back({KeyEvent::Type::kDown, held->scanCode, 0});
    }
    return true;
  }
  if (const NamedKey* pressed = Find(key, kPressedKeys)) {
    if (down) keys.push_back({KeyEvent::Type::kPress, pressed->scanCode, pressed->charCode});
    return true;
  }
  const std::optional<uint8_t> character = CharacterCode(key);
  if (!character) return false;
  // A press stands for the whole keystroke, so the keyup is claimed but queues nothing.
  if (!down) return true;
  // A character that KeyForCharacter has no key for is claimed as well, without an event.
  if (const std::optional<KeyCodes> typed = KeyForCharacter(*character))
    keys.push_back({KeyEvent::Type::kPress, typed->scanCode, typed->charCode});
  return true;
}
