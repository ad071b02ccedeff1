/*
 * Runs an SDL window on its own thread and passes data between it and the main line through one
 * mutex-guarded struct. Open starts the thread and blocks until the window exists or has failed;
 * from then on the thread loops over host events, turns them into key events and draws the newest
 * frame. Pump, on the main line, takes those keys, delivers them to the emulated keyboard and
 * leaves a freshly rendered frame when the picture has changed. Titles travel the same way as
 * frames, and the destructor raises the stop flag and joins the thread.
 */
#include "host/sdl_window.h"

#include <SDL.h>

#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <optional>

#include "host/app_icon.h"
#include "host/key_script.h"
#include "host/mouse_keys.h"
#include "host/png_writer.h"
#include "host/shown_song.h"
#include "machine/keyboard_bios.h"
#include "machine/machine.h"

namespace {

// The monitor's picture: 640 x 400 pixels filling a 4:3 screen.
constexpr int kLogicalWidth = 640;
constexpr int kLogicalHeight = 480;
constexpr int kDefaultScale = 2;
constexpr uint64_t kFramePeriod_us = 16667;
constexpr uint64_t kTitlePeriod_us = 250000;
// Also bounds how long the window thread sleeps before it looks at Shared again, so a new frame, a
// title or the stop flag waits about this long at most when no host event comes.
constexpr int kEventWait_ms = 4;
constexpr int kIconSize = 64;

constexpr uint8_t kCharEsc = 0x1B;
constexpr uint8_t kCharReturn = 0x0D;
constexpr uint8_t kCharBackspace = 0x08;
constexpr uint8_t kCharTab = 0x09;
constexpr uint8_t kCharDelete = 0x7F;
constexpr uint8_t kCharYen = 0x5C;  // the yen sign's code in JIS X 0201

// Host time from a steady clock, so setting the wall clock can't stall or rush the frame and title
// timing. It is not comparable with Machine::Now_us, which stamps the keys.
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
  // Stays 0 for the keys that make no character, such as the page and function keys.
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
  // SDL numbers F1 to F10 consecutively, and the addition relies on the scan codes doing so too:
  // F3 gives kScanF1 + 2.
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
  // The number of continuation bytes that the lead byte announces; -1 is a continuation byte found
  // where a character should start.
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (more < 0) return 0xFFFD;
  // The mask keeps the lead byte's payload bits. For the yen sign, C2 A5, more is 1 and the mask
  // 0x1F, which leaves 2; the loop then makes (2 << 6) | 0x25 = 0xA5.
  char32_t code = lead & (0x3F >> more);
  for (; more > 0; --more) {
    const auto next = static_cast<unsigned char>(*text);
    // The offending byte is not consumed, so it is read as the next lead byte. The terminating
    // zero fails this test too, which keeps a cut-off sequence from running past the end of the
    // text.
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
      // The 63 half-width forms map in order onto 0xA1 to 0xDF: U+FF71 is 0x10 past the first and
      // becomes 0xB1.
      character = static_cast<uint8_t>(code - U'\uFF61' + 0xA1);  // half-width katakana
    } else {
      continue;  // no key of the machine types it
    }
    if (const std::optional<ScriptKey> key = KeyForCharacter(character)) {
      keys.push_back({KeyEvent::Type::kPress, key->scanCode, key->charCode});
    }
  }
}

}  // namespace

// Every field is read and written under the mutex once the thread runs. Keys queue up until Pump
// takes them, while frame and title are single slots: a newer one replaces one not yet taken.
struct SdlWindow::Shared {
  std::mutex mutex;
  // From the window thread to the main line.
  std::deque<KeyEvent> keys;
  // Stays set once raised; nothing here clears it.
  bool closeRequested = false;
  // From the main line to the window thread.
  Frame frame;
  bool frameReady = false;
  std::string title = "tavik";
  bool titleChanged = false;
  bool stop = false;
};

namespace {

// Everything SDL: made, run and destroyed on the window thread.
class WindowThread {
 public:
  WindowThread(SdlWindow::Shared& shared, const MouseLayout& mouse) : shared_(shared), mouse_(mouse) {}
  // Destroys in reverse order of creation. Open can fail at any step, so each handle is checked
  // before it is released.
  ~WindowThread() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Empty on success, else the reason.
  std::string Open(int scale, bool fullscreen) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      return std::string("cannot start the display: ") + SDL_GetError();
    }
    videoStarted_ = true;
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // Needs the video subsystem started above, since it asks SDL for the display's bounds.
    scale = ScaleThatFits(scale);
    window_ = SDL_CreateWindow("tavik", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               scale * kLogicalWidth, scale * kLogicalHeight, flags);
    if (window_ == nullptr) return std::string("cannot open a window: ") + SDL_GetError();
    SDL_SetWindowMinimumSize(window_, kLogicalWidth / 2, kLogicalHeight / 2);
    SetIcon();
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) return std::string("cannot draw in the window: ") + SDL_GetError();
    // SDL reads this hint when a texture is created, so it has to be set before SDL_CreateTexture
    // for the scaling to be unsmoothed.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // SDL then scales drawing to any window size with bars where the shape differs, and reports
    // mouse positions in these 640 x 480 units, which Handle relies on.
    SDL_RenderSetLogicalSize(renderer_, kLogicalWidth, kLogicalHeight);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                 Frame::kWidth, Frame::kHeight);
    if (texture_ == nullptr) return std::string("cannot make the screen texture: ") + SDL_GetError();
    SDL_StartTextInput();
    Present();  // black until the first frame comes
    return {};
  }

  void Run() {
    std::deque<KeyEvent> keys;
    for (;;) {
      bool redraw = false;
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, kEventWait_ms) != 0) {
        // Drains all pending events before the lock is taken, so a burst of them costs one
        // exchange with the main line and at most one redraw.
        do {
          redraw |= Handle(event, keys);
        } while (SDL_PollEvent(&event) != 0);
      }
      std::string title;
      bool newTitle = false, newFrame = false;
      {
        // Only the exchange happens under the lock. The SDL calls that can be slow come after it,
        // so Pump never waits for an upload or a present.
        std::lock_guard lock(shared_.mutex);
        if (shared_.stop) return;
        shared_.keys.insert(shared_.keys.end(), keys.begin(), keys.end());
        shared_.closeRequested |= closeRequested_;
        if (shared_.frameReady) {
          // Swapping leaves the window's old buffer in the shared slot, from where the main line
          // gets it back at its next handover.
          std::swap(frame_.rgb, shared_.frame.rgb);
          shared_.frameReady = false;
          newFrame = true;
        }
        if (shared_.titleChanged) {
          title = shared_.title;
          shared_.titleChanged = false;
          newTitle = true;
        }
      }
      keys.clear();
      if (newTitle) SDL_SetWindowTitle(window_, title.c_str());
      if (newFrame) SDL_UpdateTexture(texture_, nullptr, frame_.rgb.data(), Frame::kWidth * 3);
      if (newFrame || redraw) Present();
    }
  }

 private:
  // Returns true when the window needs drawing again.
  bool Handle(const SDL_Event& event, std::deque<KeyEvent>& keys) {
    switch (event.type) {
      case SDL_QUIT:
        closeRequested_ = true;
        return false;
      // Printable keys match neither table and are dropped here; they arrive as SDL_TEXTINPUT, and
      // taking them in both places would type them twice.
      case SDL_KEYDOWN: {
        const SDL_Keycode key = event.key.keysym.sym;
        if (key == SDLK_F11) {
          if (event.key.repeat == 0) ToggleFullscreen();
          return false;
        }
        uint8_t scanCode = 0, charCode = 0;
        if (HeldKeyScan(key, scanCode)) {
          // Host repeats are dropped because the key counts as held until its kUp, and the BIOS
          // does the repeating.
          if (event.key.repeat == 0) keys.push_back({KeyEvent::Type::kDown, scanCode, 0});
        } else if (PressedKeyCodes(key, scanCode, charCode)) {
          keys.push_back({KeyEvent::Type::kPress, scanCode, charCode});
        }
        return false;
      }
      case SDL_KEYUP: {
        uint8_t scanCode = 0;
        if (HeldKeyScan(event.key.keysym.sym, scanCode)) {
          keys.push_back({KeyEvent::Type::kUp, scanCode, 0});
        }
        return false;
      }
      case SDL_TEXTINPUT:
        TypedKeys(event.text.text, keys);
        return false;
      case SDL_MOUSEMOTION:
        pointer_ = ScreenPointOf(event.motion.x, event.motion.y, kLogicalWidth, kLogicalHeight);
        return false;
      case SDL_MOUSEBUTTONDOWN:
        // Updated here as well, so a click counts at its own position even when no motion event
        // came before it.
        pointer_ = ScreenPointOf(event.button.x, event.button.y, kLogicalWidth, kLogicalHeight);
        if (event.button.button == SDL_BUTTON_LEFT && pointer_) mouse_.ButtonDown(pointer_->x, pointer_->y, keys);
        return false;
      case SDL_MOUSEBUTTONUP:
        // Done without looking at the position, so a button pressed over the picture is released
        // even when the pointer has left it.
        if (event.button.button == SDL_BUTTON_LEFT) mouse_.ButtonUp(keys);
        return false;
      case SDL_MOUSEWHEEL:
        if (pointer_) {
          // A flipped wheel reports the opposite sign, so y = 1 becomes -1 and both settings give
          // the same direction.
          const int steps = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
          mouse_.Wheel(pointer_->x, pointer_->y, steps, keys);
        }
        return false;
      case SDL_WINDOWEVENT:
        // A seek button held when the window loses the pointer must not stay held.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) mouse_.ButtonUp(keys);
        // The texture still holds the last frame, so these need a new Present but no upload.
        return event.window.event == SDL_WINDOWEVENT_EXPOSED ||
               event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED;
      default:
        return false;
    }
  }

  // The largest scale up to the one asked for whose window fits the desktop's usable area, as
  // a desktop program opens no window larger than the screen it opens on.
  static int ScaleThatFits(int scale) {
    // With 1920 x 1040 usable, scale 3 needs 1920 x 1440 and is too tall; scale 2 needs 1280 x 960
    // and is taken. Scale 1 is kept even if it does not fit, and the requested scale stands when
    // the bounds can't be had.
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return scale;
    while (scale > 1 && (scale * kLogicalWidth > usable.w || scale * kLogicalHeight > usable.h)) --scale;
    return scale;
  }

  void ToggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }

  void SetIcon() {
    std::vector<uint8_t> pixels = AppIconRgba(kIconSize);
    // The surface borrows the pixels without copying them, so the vector must outlive it. A
    // failure just leaves the window with its default icon.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kIconSize, kIconSize, 32,
                                                           kIconSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
  }

  void Present() {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // Clears on every present, since the back buffer's content is undefined after the last one and
    // the copy does not cover the bars around the picture.
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  SdlWindow::Shared& shared_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool videoStarted_ = false;
  bool closeRequested_ = false;
  Frame frame_;
  MouseKeys mouse_;
  std::optional<ScreenPoint> pointer_;  // where the mouse was last seen over the picture
};

}  // namespace

SdlWindow::SdlWindow() : shared_(std::make_unique<Shared>()) {}

std::unique_ptr<SdlWindow> SdlWindow::Open(int scale, bool fullscreen, const MouseLayout& mouse,
                                           std::string& error) {
  if (scale < 1) scale = kDefaultScale;
  std::unique_ptr<SdlWindow> window(new SdlWindow());
  // Carries the outcome of WindowThread::Open back, since the SDL objects must be made on the
  // thread that uses them. An empty string means success.
  std::promise<std::string> opened;
  std::future<std::string> openResult = opened.get_future();
  Shared& shared = *window->shared_;
  // The reference to Shared stays valid because the SdlWindow owns it on the heap and joins the
  // thread before freeing it. The lambda is mutable because setting the captured promise changes
  // it.
  window->thread_ = std::thread([&shared, scale, fullscreen, mouse, opened = std::move(opened)]() mutable {
    WindowThread thread(shared, mouse);
    const std::string failure = thread.Open(scale, fullscreen);
    opened.set_value(failure);
    if (failure.empty()) thread.Run();
  });
  error = openResult.get();
  if (!error.empty()) return nullptr;  // the destructor joins the thread, which has ended
  return window;
}

SdlWindow::~SdlWindow() {
  {
    // The lock must be released before the join: Run needs the mutex to see the flag, and joining
    // while holding it would deadlock.
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
  }
  if (thread_.joinable()) thread_.join();
}

void SdlWindow::Pump(Machine& machine) {
  std::deque<KeyEvent> keys;
  bool close = false;
  {
    std::lock_guard lock(shared_->mutex);
    // Taking the whole queue by swap keeps the lock short; the keys are delivered in order after
    // it is released.
    keys.swap(shared_->keys);
    close = shared_->closeRequested;
  }
  if (close) machine.EndRun(0);
  for (const KeyEvent& key : keys) {
    switch (key.type) {
      case KeyEvent::Type::kPress:
        machine.keyboard.Press(key.scanCode, key.charCode, machine.Now_us());
        break;
      case KeyEvent::Type::kDown:
        machine.keyboard.Down(key.scanCode, key.charCode, machine.Now_us());
        break;
      case KeyEvent::Type::kUp:
        machine.keyboard.Up(key.scanCode, machine.Now_us());
        break;
    }
  }

  const uint64_t now_us = HostNow_us();
  if (now_us < nextFrame_us_) return;
  // Advancing from the due time keeps the average rate when Pump comes a little late: due at
  // 100000 and called at 103000, the next is due at 116667. Called at 120000 that would already be
  // past, so the schedule restarts from now, at 136667, without a burst of catch-up frames.
  nextFrame_us_ += kFramePeriod_us;
  if (nextFrame_us_ <= now_us) nextFrame_us_ = now_us + kFramePeriod_us;
  machine.graphics.Render(machine.textLayer, machine.config().fonts, frame_);
  if (frame_.rgb == lastFrame_.rgb) {
    if (now_us >= nextTitle_us_) UpdateTitle(machine, now_us);
    return;
  }
  // Copied before the swap below gives this buffer away, so the next picture has something to be
  // compared with.
  lastFrame_.rgb = frame_.rgb;
  {
    std::lock_guard lock(shared_->mutex);
    std::swap(frame_.rgb, shared_->frame.rgb);
    shared_->frameReady = true;
  }
  if (now_us >= nextTitle_us_) UpdateTitle(machine, now_us);
}

void SdlWindow::UpdateTitle(Machine& machine, uint64_t now_us) {
  nextTitle_us_ = now_us + kTitlePeriod_us;
  // Made at the first update, because the fonts it reads the screen with come from the machine,
  // which Open does not have.
  if (!songReader_) songReader_ = std::make_unique<ShownSongReader>(machine.config().fonts);
  // A screen without a readable song (a dialog, the folder browser) keeps the song last shown.
  if (std::optional<std::string> song = songReader_->Read(machine.graphics))
    ShowTitle("tavik - " + *song);
}

void SdlWindow::SetTitle(const std::string& utf8) {
  ShowTitle(utf8);
}

void SdlWindow::ShowTitle(const std::string& utf8) {
  // shownTitle_ belongs to the main line alone, so an unchanged title is turned away without
  // taking the lock.
  if (utf8 == shownTitle_) return;
  shownTitle_ = utf8;
  std::lock_guard lock(shared_->mutex);
  shared_->title = utf8;
  shared_->titleChanged = true;
}

// Renders afresh and leaves frame_ and lastFrame_ alone, so taking a screenshot does not affect
// which frames Pump sends.
Frame SdlWindow::CurrentFrame(Machine& machine) { return RenderScreen(machine); }
