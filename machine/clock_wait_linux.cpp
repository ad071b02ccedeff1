#include "machine/clock_wait.h"

#include <linux/futex.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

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

int64_t MonotonicNow_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool ClockWait::WaitUntil(int64_t deadline_ns) {
  const timespec at{static_cast<time_t>(deadline_ns / 1'000'000'000),
                    static_cast<long>(deadline_ns % 1'000'000'000)};
  const timespec* until = deadline_ns == kForever ? nullptr : &at;
  for (;;) {
    if (until != nullptr && MonotonicNow_ns() >= deadline_ns) return false;
    if (word_.exchange(0) != 0) return true;
    // Returns at the deadline, at a wake-up, at a signal (whose handler wakes us if it wants
    // to), or at once when a wake-up came since the look at the word: each is looked at again.
    FutexWaitUntil(word_, until);
  }
}

void ClockWait::Wake() {
  // Async-signal-safe: a lock-free store and a system call, and errno as it was.
  const int savedErrno = errno;
  word_.store(1);
  FutexWake(word_);
  errno = savedErrno;
}

void ClockWait::Clear() { word_.store(0); }

void ClockWait::AskPreciseWakeups() {
  // The default slack of 50 us would make every sleep late by that much.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}
