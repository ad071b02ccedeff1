#include "host/window/sdl_keys.h"

#include <optional>

#include "host/input/pc98_keys.h"
#include "machine/services.h"

namespace {

// Keys held down through Down/Up so key groups and the BIOS's own repeat work.
bool HeldKeyScan(SDL_Keycode key, uint8_t& scanCode) {
  switch (key) {
    case SDLK_UP: scanCode = kScanUp; return true;
    case SDLK_LEFT: scanCode = kScanLeft; return true;
    case SDLK_RIGHT: scanCode = kScanRight; return true;
    case SDLK_DOWN: scanCode = kScanDown; return true;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: scanCode = kScanShift; return true;
    default: return false;
  }
}

// Keys without a printable character, pressed once per host key event (host repeats included).
bool PressedKeyCodes(SDL_Keycode key, uint8_t& scanCode, uint8_t& charCode) {
  charCode = 0;
  switch (key) {
    case SDLK_ESCAPE: scanCode = kScanEsc; charCode = kCharEsc; return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: scanCode = kScanReturn; charCode = kCharReturn; return true;
    case SDLK_BACKSPACE: scanCode = kScanBackspace; charCode = kCharBackspace; return true;
    case SDLK_TAB: scanCode = kScanTab; charCode = kCharTab; return true;
    case SDLK_DELETE: scanCode = kScanDelete; charCode = kCharDelete; return true;
    case SDLK_PAGEUP: scanCode = kScanRollUp; return true;
    case SDLK_PAGEDOWN: scanCode = kScanRollDown; return true;
    default: break;
  }
  if (key >= SDLK_F1 && key <= SDLK_F10) {
    scanCode = static_cast<uint8_t>(kScanF1 + (key - SDLK_F1));
    return true;
  }
  return false;
}

// Next code point of UTF-8 text; advances text. Malformed bytes give U+FFFD.
char32_t NextCodePoint(const char*& text) {
  const auto lead = static_cast<unsigned char>(*text++);
  if (lead < 0x80) return lead;
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (more < 0) return 0xFFFD;
  char32_t code = lead & (0x3F >> more);
  for (; more > 0; --more) {
    const auto next = static_cast<unsigned char>(*text);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    code = (code << 6) | (next & 0x3F);
    ++text;
  }
  return code;
}

// The characters the host layout made, as the PC-98 keys that type them. The character comes
// from the text, not from the key, so a US and a Japanese host layout both give the right one.
void TypedKeys(const char* text, std::deque<KeyEvent>& keys) {
  while (*text != 0) {
    const char32_t code = NextCodePoint(text);
    uint8_t character = 0;
    if (code >= 0x20 && code < 0x7F) {
      character = static_cast<uint8_t>(code);
    } else if (code == U'\u00A5') {
      character = kCharYen;  // the yen key of a Japanese host layout
    } else if (code >= U'\uFF61' && code <= U'\uFF9F') {
      character = static_cast<uint8_t>(code - U'\uFF61' + 0xA1);  // half-width katakana
    } else {
      continue;  // no key of the machine types it
    }
    if (const std::optional<KeyCodes> key = KeyForCharacter(character)) {
      keys.push_back({KeyEvent::Type::kPress, key->scanCode, key->charCode});
    }
  }
}

}  // namespace

bool KeyEventsFor(const SDL_Event& event, std::deque<KeyEvent>& keys) {
  switch (event.type) {
    case SDL_KEYDOWN: {
      const SDL_Keycode key = event.key.keysym.sym;
      uint8_t scanCode = 0, charCode = 0;
      if (HeldKeyScan(key, scanCode)) {
        if (event.key.repeat == 0) keys.push_back({KeyEvent::Type::kDown, scanCode, 0});
      } else if (PressedKeyCodes(key, scanCode, charCode)) {
        keys.push_back({KeyEvent::Type::kPress, scanCode, charCode});
      }
      return true;
    }
    case SDL_KEYUP: {
      uint8_t scanCode = 0;
      if (HeldKeyScan(event.key.keysym.sym, scanCode)) {
        keys.push_back({KeyEvent::Type::kUp, scanCode, 0});
      }
      return true;
    }
    case SDL_TEXTINPUT:
      TypedKeys(event.text.text, keys);
      return true;
    default:
      return false;
  }
}
