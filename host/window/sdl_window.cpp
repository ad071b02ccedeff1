#include "host/window/sdl_window.h"

#include <SDL.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <optional>

#include "host/window/app_icon.h"
#include "host/window/display_drivers.h"
#include "host/window/host_panel_keys.h"
#include "host/window/sdl_keys.h"
#include "machine/graphics.h"

namespace {

// The monitor's picture: 640 x 400 pixels filling a 4:3 screen.
constexpr int kLogicalWidth = 640;
constexpr int kLogicalHeight = 480;
constexpr int kDefaultScale = 2;
constexpr int kIconSize = 64;
constexpr uint64_t kKeySpacing_us = 20'000;
constexpr Uint32 kPanelRefresh_ms = 1000;  // the host panel asks again for the ports
}  // namespace

struct SdlWindow::Shared {
  std::mutex mutex;
  // From the window thread to the main line.
  std::deque<KeyEvent> keys;
  bool closeRequested = false;
  std::function<void()> wake;
  // From the main line to the window thread; each change is followed by a wake-up event.
  ScreenSnapshot screen;
  bool screenReady = false;
  std::string title = "tavik";
  bool titleChanged = false;
  bool stop = false;
  HostPanelSource* panelSource = nullptr;
  Uint32 wakeEvent = 0;  // SDL's user event that ends the window thread's wait
  std::atomic<uint64_t> framesShown{0};

  // Ends the window thread's wait (SDL_PushEvent may be called from any thread).
  void WakeWindow() const {
    SDL_Event event{};
    event.type = wakeEvent;
    SDL_PushEvent(&event);
  }
};

namespace {

// Everything SDL: made, run and destroyed on the window thread.
class WindowThread {
 public:
  WindowThread(SdlWindow::Shared& shared, FontSource* fonts, const MouseLayout& mouse)
      : shared_(shared), fonts_(fonts), mouse_(mouse) {}
  ~WindowThread() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Empty on success, else the reason.
  std::string Open(int scale, bool fullscreen) {
    const DisplayEnvironment environment = CurrentDisplayEnvironment();
    std::string failure;
    const std::optional<std::string> drivers = DisplayDriverList(environment, failure);
    if (!drivers) return failure;
    if (!drivers->empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers->c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      if (!drivers->empty()) return NoDisplayAnswers(environment, SDL_GetError());
      return std::string("cannot start the display: ") + SDL_GetError();
    }
    videoStarted_ = true;
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    scale = ScaleThatFits(scale);
    window_ = SDL_CreateWindow("tavik", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               scale * kLogicalWidth, scale * kLogicalHeight, flags);
    if (window_ == nullptr) return std::string("cannot open a window: ") + SDL_GetError();
    SDL_SetWindowMinimumSize(window_, kLogicalWidth / 2, kLogicalHeight / 2);
    SetIcon();
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) return std::string("cannot draw in the window: ") + SDL_GetError();
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_RenderSetLogicalSize(renderer_, kLogicalWidth, kLogicalHeight);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                 Frame::kWidth, Frame::kHeight);
    if (texture_ == nullptr) return std::string("cannot make the screen texture: ") + SDL_GetError();
    shared_.wakeEvent = SDL_RegisterEvents(1);
    if (shared_.wakeEvent == static_cast<Uint32>(-1)) return "cannot register the window's wake-up event";
    SDL_StartTextInput();
    Present();  // black until the first frame comes
    return {};
  }

  void Run() {
    std::deque<KeyEvent> keys;
    for (;;) {
      // Asleep until the user does something or the main line hands over a picture or a title.
      SDL_Event event;
      const bool panelOpen = panel_ && panel_->open();
      const bool got = panelOpen ? SDL_WaitEventTimeout(&event, kPanelRefresh_ms) != 0 : SDL_WaitEvent(&event) != 0;
      if (!got && !panelOpen) continue;
      bool redraw = false;
      if (got) {
        do {
          redraw |= Handle(event, keys);
        } while (SDL_PollEvent(&event) != 0);
      }
      redraw |= RefreshPanel();
      std::string title;
      bool newTitle = false, newScreen = false, wakeMachine = false;
      std::function<void()> wake;
      {
        std::lock_guard lock(shared_.mutex);
        if (shared_.stop) return;
        wakeMachine = !keys.empty() || (closeRequested_ && !shared_.closeRequested);
        shared_.keys.insert(shared_.keys.end(), keys.begin(), keys.end());
        shared_.closeRequested |= closeRequested_;
        if (shared_.screenReady) {
          std::swap(screen_, shared_.screen);
          shared_.screenReady = false;
          newScreen = true;
        }
        if (shared_.titleChanged) {
          title = shared_.title;
          shared_.titleChanged = false;
          newTitle = true;
        }
        wake = shared_.wake;
      }
      keys.clear();
      if (wakeMachine && wake) wake();
      if (newTitle) SDL_SetWindowTitle(window_, title.c_str());
      if (newScreen) RenderSnapshot(screen_, fonts_, frame_);
      if (newScreen || panelChanged_) Upload();
      if (newScreen || redraw) Present();
      if (newScreen) shared_.framesShown.fetch_add(1);
    }
  }

 private:
  // Returns true when the window needs drawing again.
  bool Handle(const SDL_Event& event, std::deque<KeyEvent>& keys) {
    if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F12) {
      if (event.key.repeat == 0) TogglePanel();
      return true;
    }
    if (panel_ && panel_->open() && PanelEvent(*panel_, event, kLogicalWidth, kLogicalHeight)) {
      panelChanged_ = true;
      return true;
    }
    if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F11) {
      if (event.key.repeat == 0) ToggleFullscreen();
      return false;
    }
    if (KeyEventsFor(event, keys)) return false;
    switch (event.type) {
      case SDL_QUIT:
        closeRequested_ = true;
        return false;
      case SDL_MOUSEMOTION:
        pointer_ = ScreenPointOf(event.motion.x, event.motion.y, kLogicalWidth, kLogicalHeight);
        DragPointer(event.motion.x, event.motion.y, keys);
        return false;
      case SDL_MOUSEBUTTONDOWN:
        pointer_ = ScreenPointOf(event.button.x, event.button.y, kLogicalWidth, kLogicalHeight);
        if (event.button.button == SDL_BUTTON_LEFT && pointer_) mouse_.ButtonDown(pointer_->x, pointer_->y, keys);
        return false;
      case SDL_MOUSEBUTTONUP:
        if (event.button.button != SDL_BUTTON_LEFT) return false;
        DragPointer(event.button.x, event.button.y, keys);
        mouse_.ButtonUp(keys);
        return false;
      case SDL_MOUSEWHEEL:
        if (pointer_) {
          const int steps = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
          mouse_.Wheel(pointer_->x, pointer_->y, steps, keys);
        }
        return false;
      case SDL_WINDOWEVENT:
        // A seek button held when the window loses the pointer must not stay held.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) mouse_.ButtonUp(keys);
        return event.window.event == SDL_WINDOWEVENT_EXPOSED ||
               event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED;
      default:
        return false;
    }
  }

  // The pointer held on the progress bar follows the mouse, to the picture's edge when the drag
  // goes past it (the window keeps the mouse while its button is down).
  void DragPointer(int logicalX, int logicalY, std::deque<KeyEvent>& keys) {
    if (!mouse_.PointerHeld()) return;
    const ScreenPoint at = NearestScreenPointOf(logicalX, logicalY, kLogicalWidth, kLogicalHeight);
    mouse_.Motion(at.x, at.y, keys);
  }

  // The largest scale up to the one asked for whose window fits the desktop's usable area, as
  // a desktop program opens no window larger than the screen it opens on.
  static int ScaleThatFits(int scale) {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return scale;
    while (scale > 1 && (scale * kLogicalWidth > usable.w || scale * kLogicalHeight > usable.h)) --scale;
    return scale;
  }

  void ToggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }

  void TogglePanel() {
    if (!panel_) {
      std::lock_guard lock(shared_.mutex);
      if (shared_.panelSource != nullptr) panel_ = std::make_unique<HostPanel>(*shared_.panelSource);
    }
    if (!panel_) return;
    if (panel_->open()) {
      panel_->Close();
    } else {
      panel_->Open();
      lastRefresh_ms_ = SDL_GetTicks();
    }
    panelChanged_ = true;
  }

  // While the panel is open it asks for the ports again about once a second.
  bool RefreshPanel() {
    if (!panel_ || !panel_->open() || SDL_GetTicks() - lastRefresh_ms_ < kPanelRefresh_ms) return false;
    lastRefresh_ms_ = SDL_GetTicks();
    panel_->Refresh();
    panelChanged_ = true;
    return true;
  }

  // The machine's picture, with the panel over it while it is open.
  void Upload() {
    panelChanged_ = false;
    const Frame* shown = &frame_;
    if (panel_ && panel_->open()) {
      withPanel_ = frame_;
      panel_->Draw(withPanel_, fonts_);
      shown = &withPanel_;
    }
    SDL_UpdateTexture(texture_, nullptr, shown->rgb.data(), Frame::kWidth * 3);
  }

  void SetIcon() {
    std::vector<uint8_t> pixels = AppIconRgba(kIconSize);
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kIconSize, kIconSize, 32,
                                                           kIconSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
  }

  void Present() {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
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
  FontSource* fonts_ = nullptr;
  ScreenSnapshot screen_;
  Frame frame_;
  std::unique_ptr<HostPanel> panel_;
  Frame withPanel_;
  bool panelChanged_ = false;
  Uint32 lastRefresh_ms_ = 0;
  MouseKeys mouse_;
  std::optional<ScreenPoint> pointer_;  // where the mouse was last seen over the picture
};

}  // namespace

SdlWindow::SdlWindow() : shared_(std::make_unique<Shared>()) {}

std::unique_ptr<SdlWindow> SdlWindow::Open(int scale, bool fullscreen, FontSource* fonts,
                                           const MouseLayout& mouse, std::string& error) {
  if (scale < 1) scale = kDefaultScale;
  std::unique_ptr<SdlWindow> window(new SdlWindow());
  std::promise<std::string> opened;
  std::future<std::string> openResult = opened.get_future();
  Shared& shared = *window->shared_;
  window->thread_ =
      std::thread([&shared, scale, fullscreen, fonts, mouse, opened = std::move(opened)]() mutable {
        WindowThread thread(shared, fonts, mouse);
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
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
  }
  if (shared_->wakeEvent != 0) shared_->WakeWindow();
  if (thread_.joinable()) thread_.join();
}

void SdlWindow::SetWake(std::function<void()> wake) {
  std::lock_guard lock(shared_->mutex);
  shared_->wake = std::move(wake);
}

void SdlWindow::Poll(uint64_t now_us, InputSink& machine) {
  bool close = false;
  {
    std::lock_guard lock(shared_->mutex);
    for (const KeyEvent& key : shared_->keys) QueueKey(keys_, key);
    shared_->keys.clear();
    close = shared_->closeRequested;
  }
  if (close) machine.EndRun(0, nullptr);
  // One key event at a time, kKeySpacing_us apart: keys that came in one batch (two wheel
  // steps, a fast xdotool) reach the program as a keyboard gives them, one after the other,
  // not together where its "empty the keyboard" after each command would drop the second.
  if (!keys_.empty() && now_us >= nextKey_us_) {
    machine.Key(keys_.front());
    keys_.pop_front();
    nextKey_us_ = now_us + kKeySpacing_us;
  }
}

uint64_t SdlWindow::NextDue_us() const { return keys_.empty() ? UINT64_MAX : nextKey_us_; }

void SdlWindow::TakeFrame(uint64_t now_us, const ScreenSnapshot& screen) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->screen = screen;
    shared_->screenReady = true;
  }
  shared_->WakeWindow();
  // The title follows the song on show, made again only when the song or its title changed; a
  // song without a name (none drawn yet) keeps the title as it is.
  if (!songSource_) return;
  std::optional<SongOnShow> song = songSource_();
  if (!song || song == titleSong_) return;
  titleSong_ = song;
  if (std::optional<std::string> title = WindowTitleOf(*song)) ShowTitle(*title);
}

void SdlWindow::SetTitle(const std::string& utf8) { ShowTitle(utf8); }

void SdlWindow::ShowTitle(const std::string& utf8) {
  if (utf8 == shownTitle_) return;
  shownTitle_ = utf8;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->title = utf8;
    shared_->titleChanged = true;
  }
  if (shared_->wakeEvent != 0) shared_->WakeWindow();
}

uint64_t SdlWindow::framesShown() const { return shared_->framesShown.load(); }

void SdlWindow::SetHostPanel(HostPanelSource* source) {
  std::lock_guard lock(shared_->mutex);
  shared_->panelSource = source;
}
