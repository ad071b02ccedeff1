// Machine time in microseconds from 0 at the start of the run, real or virtual.
#pragma once

#include <cstdint>

enum class ClockMode { kVirtual, kReal };

class MachineClock {
 public:
  void Reset(ClockMode mode);
  uint64_t Now_us() const { return now_us_; }
  ClockMode mode() const { return mode_; }

  // Virtual: now += cost. Real: now += cost, then, once calls have run about a millisecond
  // ahead of the host's monotonic clock, sleeps until it catches up, waking early at wake_us
  // (a timer deadline or a scripted action) or when Wake() is called from another thread.
  void Spend(uint32_t cost_us, uint64_t wake_us);
  // From any thread: a key or device request arrived; a sleep in Spend returns early.
  void Wake();

 private:
  ClockMode mode_ = ClockMode::kVirtual;
  uint64_t now_us_ = 0;
  int64_t hostStart_ns_ = 0;
  struct Waker;
  Waker* waker_ = nullptr;  // owned; see machine_clock.cpp
 public:
  MachineClock();
  ~MachineClock();
  MachineClock(const MachineClock&) = delete;
  MachineClock& operator=(const MachineClock&) = delete;
};
