#include "host/sdl_window.h"

#include <SDL.h>

#include <chrono>
#include <optional>

#include "host/key_script.h"
#include "host/png_writer.h"
#include "machine/keyboard_bios.h"
#include "machine/machine.h"

namespace {

// The monitor's picture: 640 x 400 pixels filling a 4:3 screen.
constexpr int kLogicalWidth = 640;
constexpr int kLogicalHeight = 480;
constexpr int kDefaultScale = 2;
constexpr uint64_t kFramePeriod_us = 16667;

constexpr uint8_t kCharEsc = 0x1B;
constexpr uint8_t kCharReturn = 0x0D;
constexpr uint8_t kCharBackspace = 0x08;
constexpr uint8_t kCharTab = 0x09;
constexpr uint8_t kCharDelete = 0x7F;
constexpr uint8_t kScanDelete = 0x39;
constexpr uint8_t kCharYen = 0x5C;  // the yen sign's code in JIS X 0201

uint64_t HostNow_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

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

void TypeText(const char* text, Machine& machine) {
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
    if (const std::optional<ScriptKey> key = KeyForCharacter(character)) {
      machine.keyboard.Press(key->scanCode, key->charCode, machine.Now_us());
    }
  }
}

}  // namespace


std::unique_ptr<SdlWindow> SdlWindow::Open(int scale, bool fullscreen, std::string& error) {
  if (scale < 1) scale = kDefaultScale;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("cannot start the display: ") + SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<SdlWindow> window(new SdlWindow());
  Uint32 flags = SDL_WINDOW_RESIZABLE;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window->window_ = SDL_CreateWindow("tavik", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     scale * kLogicalWidth, scale * kLogicalHeight, flags);
  if (window->window_ == nullptr) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  // No vsync: presenting must never hold up the machine's main line.
  window->renderer_ = SDL_CreateRenderer(window->window_, -1, 0);
  if (window->renderer_ == nullptr) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_RenderSetLogicalSize(window->renderer_, kLogicalWidth, kLogicalHeight);
  window->texture_ = SDL_CreateTexture(window->renderer_, SDL_PIXELFORMAT_RGB24,
                                       SDL_TEXTUREACCESS_STREAMING, Frame::kWidth, Frame::kHeight);
  if (window->texture_ == nullptr) {
    error = std::string("cannot make the screen texture: ") + SDL_GetError();
    return nullptr;
  }
  SDL_StartTextInput();
  return window;
}

SdlWindow::~SdlWindow() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlWindow::Pump(Machine& machine) {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT:
        machine.EndRun(0);
      case SDL_KEYDOWN: {
        const SDL_Keycode key = event.key.keysym.sym;
        uint8_t scanCode = 0, charCode = 0;
        if (HeldKeyScan(key, scanCode)) {
          if (event.key.repeat == 0) machine.keyboard.Down(scanCode, 0, machine.Now_us());
        } else if (PressedKeyCodes(key, scanCode, charCode)) {
          machine.keyboard.Press(scanCode, charCode, machine.Now_us());
        }
        break;
      }
      case SDL_KEYUP: {
        uint8_t scanCode = 0;
        if (HeldKeyScan(event.key.keysym.sym, scanCode)) machine.keyboard.Up(scanCode, machine.Now_us());
        break;
      }
      case SDL_TEXTINPUT:
        TypeText(event.text.text, machine);
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) presentedOnce_ = false;
        break;
      default:
        break;
    }
  }
  const uint64_t now_us = HostNow_us();
  if (!presentedOnce_ || now_us >= nextPresent_us_) {
    Present(machine);
    presentedOnce_ = true;
    nextPresent_us_ += kFramePeriod_us;
    if (nextPresent_us_ <= now_us) nextPresent_us_ = now_us + kFramePeriod_us;
  }
}

void SdlWindow::SetTitle(const std::string& utf8) { SDL_SetWindowTitle(window_, utf8.c_str()); }

Frame SdlWindow::CurrentFrame(Machine& machine) { return RenderScreen(machine); }

void SdlWindow::Present(Machine& machine) {
  machine.graphics.Render(machine.textLayer, machine.config().fonts, frame_);
  SDL_UpdateTexture(texture_, nullptr, frame_.rgb.data(), Frame::kWidth * 3);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}
