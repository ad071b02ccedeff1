// Machine time in microseconds from 0 at the start of the run, real or virtual.
#pragma once

#include <cstdint>

#include "machine/clock_wait.h"

enum class ClockMode { kVirtual, kReal };

class MachineClock {
 public:
  MachineClock() = default;
  MachineClock(const MachineClock&) = delete;
  MachineClock& operator=(const MachineClock&) = delete;

  // maxLag_us: how far machine time may fall behind the host clock before it jumps ahead.
  // lead_us: how far it may run ahead of the host clock before it waits (besides the polls'
  // kMaxAhead_us): 0, a deadline is met at its real time; an edge that sends every byte a fixed
  // lead ahead of its machine time lets the machine meet many deadlines in one turn.
  void Reset(ClockMode mode, uint64_t maxLag_us = kMaxLag_us, uint64_t lead_us = 0);
  uint64_t Now_us() const { return now_us_; }
  ClockMode mode() const { return mode_; }

  // Virtual: now += cost. Real: now += cost (never more than maxLag_us behind the host's
  // monotonic clock), then, once calls have run kMaxAhead_us ahead of it, or machine time has
  // reached wake_us (a timer deadline, a scripted action, a byte due on a wire) before the host
  // clock has, sleeps until the host clock catches up, returning early when Wake() is called.
  // idle: the program only waits for a key; in real time the clock sleeps until wake_us (for
  // ever when nothing is due) or a Wake(), and machine time then follows the host clock.
  void Spend(uint32_t cost_us, uint64_t wake_us, bool idle = false);
  // A call that the machine knows changes nothing but machine time: now += cost, no look at the
  // host clock. The machine keeps such calls below RunAheadLimit_us(), so in real time they never
  // run further ahead of the host clock than Spend lets calls run before it sleeps.
  void Pass(uint32_t cost_us) { now_us_ += cost_us; }
  // Real time: the machine time at which Spend would sleep because calls ran too far ahead of the
  // host clock as last read. Virtual time: never (UINT64_MAX).
  uint64_t RunAheadLimit_us() const {
    return mode_ == ClockMode::kReal ? lastHost_us_ + kMaxAhead_us + lead_us_ : UINT64_MAX;
  }
  // From any thread or a signal handler (ClockWait::Wake: on Linux a store and a futex
  // wake-up): something arrived; a sleep in Spend returns early.
  void Wake();

  // Real time: host monotonic time since Reset, in microseconds (0 in virtual time).
  uint64_t HostNow_us() const;
  // Real time: how many times Spend slept (for the benchmarks).
  uint64_t sleeps() const { return sleeps_; }
  // Real time: how many times machine time fell more than maxLag_us behind the host clock past a
  // deadline and jumped: that deadline was met late (two clock ticks may have come as one).
  uint64_t lateDeadlines() const { return lateDeadlines_; }

  // How far polls may run ahead of the host clock before the machine sleeps: a little more than
  // one clock interrupt (2118 us), so that while a song plays the machine sleeps once a tick, to
  // the tick's deadline, rather than once a millisecond.
  static constexpr uint64_t kMaxAhead_us = 2500;
  // How far machine time may fall behind the host clock before it jumps: more than a wake-up is
  // usually late, so the lateness of sleeps does not add up in machine time. (The page, which
  // sends every byte a fixed lead ahead of its machine time, allows far more.)
  static constexpr uint64_t kMaxLag_us = 500;

 private:
  // Sleeps until host time target_us; false when Wake() ended the sleep early.
  bool SleepUntil(uint64_t target_us);
  // Machine time moved up to maxLag_us behind the host clock when it fell further (counted when
  // that passes due_us, the deadline it was waiting for).
  void FollowHost(uint64_t host_us, uint64_t due_us);

  ClockMode mode_ = ClockMode::kVirtual;
  uint64_t now_us_ = 0;
  uint64_t lastHost_us_ = 0;  // the host clock when Spend or a sleep last read it
  int64_t hostStart_ns_ = 0;
  uint64_t sleeps_ = 0;
  uint64_t lateDeadlines_ = 0;
  uint64_t lateness_us_ = 0;  // how late a sleep usually wakes (its median)
  static constexpr uint64_t kMaxLatenessAim_us = 300;
  uint64_t maxLag_us_ = kMaxLag_us;
  uint64_t lead_us_ = 0;
  ClockWait wait_;
};
