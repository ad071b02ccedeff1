#include "machine/machine_clock.h"

#include <algorithm>

void MachineClock::Reset(ClockMode mode, uint64_t maxLag_us, uint64_t lead_us) {
  mode_ = mode;
  maxLag_us_ = maxLag_us;
  lead_us_ = lead_us;
  now_us_ = 0;
  lastHost_us_ = 0;
  sleeps_ = 0;
  lateDeadlines_ = 0;
  lateness_us_ = 0;
  hostStart_ns_ = MonotonicNow_ns();
  if (mode_ == ClockMode::kReal) ClockWait::AskPreciseWakeups();
  wait_.Clear();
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
    // time then stands where the host clock is, or its lead ahead (at wake_us, not past it).
    if (wake_us > host_us + lead_us_) SleepUntil(wake_us);
    host_us = HostNow_us();
    lastHost_us_ = host_us;
    now_us_ = std::max(now_us_, std::min(host_us + lead_us_, wake_us));
    return;
  }
  // Machine time follows the host clock when the program works long between calls; the small
  // lag a late wake-up leaves is kept, so that a counting loop takes just its cost.
  FollowHost(host_us, wake_us);
  if (before_us < wake_us && now_us_ >= wake_us && host_us + lead_us_ < wake_us) {
    // Polls would run past a deadline that the host clock has not reached (by more than the
    // lead): hold machine time just before it and wait, so that the timer and scripted actions
    // happen at their real time. A Wake() ends the wait early without passing the deadline.
    now_us_ = wake_us - 1;
    if (SleepUntil(wake_us)) now_us_ = std::max(now_us_, wake_us);
  } else if (now_us_ >= host_us + kMaxAhead_us + lead_us_) {
    // Wake-ups come late by a fairly steady amount; aiming that much early lets the host clock
    // arrive at machine time rather than past it.
    SleepUntil(now_us_ - std::min<uint64_t>(lateness_us_, now_us_ - host_us));
  }
}

bool MachineClock::SleepUntil(uint64_t target_us) {
  ++sleeps_;
  // The deadline is absolute (UINT64_MAX: none, a wake-up ends the sleep). A deadline that has
  // passed ends it as a full sleep, a wake-up that came meanwhile stays for the next one.
  const bool woken = wait_.WaitUntil(target_us == UINT64_MAX
                                         ? ClockWait::kForever
                                         : hostStart_ns_ + static_cast<int64_t>(target_us) * 1000);
  uint64_t host_us = HostNow_us();
  lastHost_us_ = host_us;
  if (!woken && target_us != UINT64_MAX) {
    // Tracks the median lateness of full sleeps in small steps: the tail of late wake-ups
    // (scheduling delays of milliseconds) does not pull it.
    uint64_t late_us = host_us > target_us ? host_us - target_us : 0;
    if (late_us > lateness_us_ && lateness_us_ < kMaxLatenessAim_us) lateness_us_ += 2;
    if (late_us < lateness_us_ && lateness_us_ >= 2) lateness_us_ -= 2;
  }
  FollowHost(host_us, target_us);
  return !woken;
}

void MachineClock::FollowHost(uint64_t host_us, uint64_t due_us) {
  if (host_us <= now_us_ + maxLag_us_) return;
  now_us_ = host_us - maxLag_us_;
  if (due_us < now_us_) ++lateDeadlines_;
}

void MachineClock::Wake() { wait_.Wake(); }
