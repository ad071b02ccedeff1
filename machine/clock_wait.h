// The machine clock's one blocking wait: until a host time comes or something wakes it. One
// backend a file, chosen by the build: a futex on Linux (clock_wait_linux.cpp); on the page
// (clock_wait_web.cpp) the wait gives the browser its turn, the program's loop suspended by
// asyncify until a timer or a wake-up resumes it.
#pragma once

#include <atomic>
#include <cstdint>

// The host's monotonic clock, in nanoseconds.
int64_t MonotonicNow_ns();

class ClockWait {
 public:
  static constexpr int64_t kForever = INT64_MAX;

  ClockWait() = default;
  ClockWait(const ClockWait&) = delete;
  ClockWait& operator=(const ClockWait&) = delete;

  // Waits until MonotonicNow_ns() reaches deadline_ns (kForever: until a wake-up); true when a
  // wake-up ended it. A deadline that has passed ends it as a full wait; a wake-up that came
  // since the last wait then stays for the next one.
  bool WaitUntil(int64_t deadline_ns);
  // From any thread, and from a signal handler on Linux.
  void Wake();
  // Forgets the wake-ups that came so far.
  void Clear();
  // Wake-ups on time to the microsecond, where the system lets the process ask for it (a real-time
  // clock's sleeps would otherwise come late by the default timer slack).
  static void AskPreciseWakeups();

 private:
  // Linux: Wake() sets it to 1 and wakes the futex a wait waits on; the wait takes it back to 0.
  std::atomic<uint32_t> word_{0};
  static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(word_) == 4);
};
