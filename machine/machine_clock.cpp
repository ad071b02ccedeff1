#include "machine/machine_clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

int64_t MonotonicNow_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

// A wake-up that another thread can give while the main thread sleeps. The condition variable
// waits on the monotonic clock (steady_clock), so the deadline is absolute and does not drift.
struct MachineClock::Waker {
  std::mutex mutex;
  std::condition_variable wake;
  bool woken = false;
};

MachineClock::MachineClock() : waker_(std::make_unique<Waker>()) {}
MachineClock::~MachineClock() = default;

void MachineClock::Reset(ClockMode mode) {
  mode_ = mode;
  now_us_ = 0;
  sleeps_ = 0;
  lateness_us_ = 0;
  hostStart_ns_ = MonotonicNow_ns();
  if (mode_ == ClockMode::kReal) {
    // Precise wake-ups: the default slack of 50 us would make every sleep late by that much.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  }
  std::lock_guard<std::mutex> lock(waker_->mutex);
  waker_->woken = false;
}

uint64_t MachineClock::HostNow_us() const {
  if (mode_ != ClockMode::kReal) return 0;
  int64_t elapsed = MonotonicNow_ns() - hostStart_ns_;
  return elapsed < 0 ? 0 : static_cast<uint64_t>(elapsed) / 1000;
}

void MachineClock::Spend(uint32_t cost_us, uint64_t wake_us) {
  uint64_t before_us = now_us_;
  now_us_ += cost_us;
  if (mode_ != ClockMode::kReal) return;

  uint64_t host_us = HostNow_us();
  // Machine time follows the host clock when the program works long between calls; the small
  // lag a late wake-up leaves is kept, so that a counting loop takes just its cost.
  if (host_us > now_us_ + kMaxLag_us) now_us_ = host_us - kMaxLag_us;
  if (before_us < wake_us && now_us_ >= wake_us && host_us < wake_us) {
    // Polls would run past a deadline that the host clock has not reached: hold machine time
    // just before it and wait, so that the timer and scripted actions happen at their real
    // time. A Wake() ends the wait early without passing the deadline.
    now_us_ = wake_us - 1;
    if (SleepUntil(wake_us)) now_us_ = std::max(now_us_, wake_us);
  } else if (now_us_ >= host_us + kMaxAhead_us) {
    // Wake-ups come late by a fairly steady amount; aiming that much early lets the host clock
    // arrive at machine time rather than past it.
    SleepUntil(now_us_ - std::min<uint64_t>(lateness_us_, now_us_ - host_us));
  }
}

bool MachineClock::SleepUntil(uint64_t target_us) {
  ++sleeps_;
  auto deadline = std::chrono::steady_clock::time_point(
      std::chrono::nanoseconds(hostStart_ns_ + static_cast<int64_t>(target_us) * 1000));
  std::unique_lock<std::mutex> lock(waker_->mutex);
  bool woken = waker_->wake.wait_until(lock, deadline, [this] { return waker_->woken; });
  waker_->woken = false;
  lock.unlock();
  uint64_t host_us = HostNow_us();
  if (!woken) {
    // Tracks the median lateness of full sleeps in small steps: the tail of late wake-ups
    // (scheduling delays of milliseconds) does not pull it.
    uint64_t late_us = host_us > target_us ? host_us - target_us : 0;
    if (late_us > lateness_us_ && lateness_us_ < kMaxLatenessAim_us) lateness_us_ += 2;
    if (late_us < lateness_us_ && lateness_us_ >= 2) lateness_us_ -= 2;
  }
  if (host_us > now_us_ + kMaxLag_us) now_us_ = host_us - kMaxLag_us;
  return !woken;
}

void MachineClock::Wake() {
  {
    std::lock_guard<std::mutex> lock(waker_->mutex);
    waker_->woken = true;
  }
  waker_->wake.notify_one();
}
