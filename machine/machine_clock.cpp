#include "machine/machine_clock.h"

#include <linux/futex.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

int64_t MonotonicNow_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The futex calls on the wake-up word (FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC
// time). A futex is the cheapest sleep that a wake-up can end without a race: the kernel sleeps
// only while the word is still 0, so a Wake() between the look at the word and the sleep is
// not lost. It costs about what a bare clock_nanosleep costs a tick; a poll on an eventfd
// cost a tenth more.
uint32_t* WordOf(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

void FutexWaitUntil(std::atomic<uint32_t>& word, const timespec* at) {
  syscall(SYS_futex, WordOf(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, 0u, at, nullptr,
          FUTEX_BITSET_MATCH_ANY);
}

void FutexWake(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, WordOf(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr, nullptr, 0);
}

}  // namespace

void MachineClock::Reset(ClockMode mode) {
  mode_ = mode;
  now_us_ = 0;
  lastHost_us_ = 0;
  sleeps_ = 0;
  lateness_us_ = 0;
  hostStart_ns_ = MonotonicNow_ns();
  if (mode_ == ClockMode::kReal) {
    // Precise wake-ups: the default slack of 50 us would make every sleep late by that much.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  }
  wakeWord_.store(0);
}

uint64_t MachineClock::HostNow_us() const {
  if (mode_ != ClockMode::kReal) return 0;
  int64_t elapsed = MonotonicNow_ns() - hostStart_ns_;
  return elapsed < 0 ? 0 : static_cast<uint64_t>(elapsed) / 1000;
}

void MachineClock::Spend(uint32_t cost_us, uint64_t wake_us, bool idle) {
  uint64_t before_us = now_us_;
  now_us_ += cost_us;
  if (mode_ != ClockMode::kReal) return;

  uint64_t host_us = HostNow_us();
  lastHost_us_ = host_us;
  if (idle && wake_us > now_us_) {
    // Nothing to do until wake_us or a wake-up: one sleep instead of a poll every 30 us. Machine
    // time then stands where the host clock is (or at wake_us, not past it).
    if (wake_us > host_us) SleepUntil(wake_us);
    host_us = HostNow_us();
    lastHost_us_ = host_us;
    now_us_ = std::max(now_us_, std::min(host_us, wake_us));
    return;
  }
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
  // The deadline is absolute (UINT64_MAX: none, a wake-up ends the sleep). A deadline that has
  // passed ends it as a full sleep, a wake-up that came meanwhile stays for the next one.
  const int64_t target_ns = hostStart_ns_ + static_cast<int64_t>(target_us) * 1000;
  const timespec at{static_cast<time_t>(target_ns / 1'000'000'000),
                    static_cast<long>(target_ns % 1'000'000'000)};
  const timespec* until = target_us == UINT64_MAX ? nullptr : &at;
  bool woken = false;
  for (;;) {
    if (until != nullptr && MonotonicNow_ns() >= target_ns) break;
    if (wakeWord_.exchange(0) != 0) {
      woken = true;
      break;
    }
    // Returns at the deadline, at a wake-up, at a signal (whose handler wakes us if it wants
    // to), or at once when a wake-up came since the look at the word: each is looked at again.
    FutexWaitUntil(wakeWord_, until);
  }
  uint64_t host_us = HostNow_us();
  lastHost_us_ = host_us;
  if (!woken && target_us != UINT64_MAX) {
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
  // Async-signal-safe: a lock-free store and a system call, and errno as it was.
  const int savedErrno = errno;
  wakeWord_.store(1);
  FutexWake(wakeWord_);
  errno = savedErrno;
}
