#include "machine/clock_wait.h"

#include <emscripten.h>

#include <cmath>
#include <ctime>

// The page runs the program on the browser's one thread, its loop suspended by asyncify while
// the machine waits: the wait returns to the browser, which runs its events (keys, MIDI, a
// frame) and resumes the program when the timer fires or Wake() is called. (A chain of timers
// is held to the browser's 4 ms floor; the page's machine works ahead of its clock by more, so
// the floor costs no timing.)
EM_ASYNC_JS(int, TavikClockWait, (double delay_ms), {
  return await new Promise((resolve) => {
    let timer = 0;
    const done = (woken) => {
      if (Module.tavikClockWaiter !== done) return;
      Module.tavikClockWaiter = null;
      clearTimeout(timer);
      resolve(woken ? 1 : 0);
    };
    Module.tavikClockWaiter = done;
    if (delay_ms >= 0) timer = setTimeout(() => done(false), delay_ms);  // else until a wake-up
  });
});

EM_JS(void, TavikClockWake, (), {
  if (Module.tavikClockWaiter) {
    Module.tavikClockWaiter(true);
  } else {
    Module.tavikClockWoken = true;
  }
});

EM_JS(int, TavikClockTakeWoken, (int clear), {
  const woken = Module.tavikClockWoken ? 1 : 0;
  Module.tavikClockWoken = false;
  return woken;
});

int64_t MonotonicNow_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool ClockWait::WaitUntil(int64_t deadline_ns) {
  const int64_t left_ns = deadline_ns == kForever ? 1 : deadline_ns - MonotonicNow_ns();
  if (left_ns <= 0) return false;
  if (TavikClockTakeWoken(1) != 0) return true;
  if (deadline_ns == kForever) return TavikClockWait(-1) != 0;
  // Whole milliseconds, rounded up: a timer never fires before its deadline.
  return TavikClockWait(std::ceil(static_cast<double>(left_ns) / 1e6)) != 0;
}

void ClockWait::Wake() { TavikClockWake(); }

void ClockWait::Clear() { TavikClockTakeWoken(1); }

// The browser's timers are as precise as it makes them.
void ClockWait::AskPreciseWakeups() {}
