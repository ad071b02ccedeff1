#include "host/run/run_edge.h"

#include <algorithm>

#include "host/run/exit_codes.h"
#include "machine/machine.h"

namespace {

// How often the policy looks at the machine: the run ends at most this late.
constexpr uint64_t kLookAgain_us = 100'000;
// Within this long of a byte sent, a change of the screen is taken as it comes, without a look.
constexpr uint64_t kQuiet_us = 250'000;

}  // namespace

MidiSink* RunEdge::WatchOutput(MidiSink* out) {
  if (out == nullptr) return nullptr;
  watched_ = std::make_unique<WatchedSink>(*this, out);
  return watched_.get();
}

void RunEdge::RequestEnd(int code) {
  int none = -1;
  if (endCode_.compare_exchange_strong(none, code)) Wake();
}

void RunEdge::Wake() {
  if (machine_ != nullptr) machine_->Wake();
}

void RunEdge::Poll(uint64_t now_us, InputSink& machine) {
  const int code = endCode_.load();
  if (code >= 0) machine.EndRun(code, nullptr);
  Door door(machine, received_);
  for (InputSource* source : sources_) source->Poll(now_us, door);
  if (idle_us_ != 0 && now_us >= idleCheck_us_) CheckIdle(now_us, machine);
}

void RunEdge::CheckIdle(uint64_t now_us, InputSink& machine) {
  idleCheck_us_ = now_us + kLookAgain_us;
  const MachineActivity activity = machine.Activity();
  if (activity.clockInterrupts != seenClockInterrupts_) {
    seenClockInterrupts_ = activity.clockInterrupts;
    lastClock_us_ = now_us;
  }
  if (activity.screenChanges != seenScreenChanges_ && now_us < lastOutput_us_ + kQuiet_us) {
    // Drawn on while notes still go out: counted as a change, not compared (a song that plays
    // draws all the time, and its notes keep the run going anyway).
    seenScreenChanges_ = activity.screenChanges;
    lastScreen_us_ = now_us;
  } else if (activity.screenChanges != seenScreenChanges_) {
    // Drawn on: compare the picture itself, since a program may draw the same again.
    seenScreenChanges_ = activity.screenChanges;
    if (!seenScreen_) {
      seenScreen_ = std::make_unique<ScreenSnapshot>();
      screen_ = std::make_unique<ScreenSnapshot>();
    }
    machine.Screen(*screen_);
    if (!(*screen_ == *seenScreen_)) {
      std::swap(screen_, seenScreen_);
      lastScreen_us_ = now_us;
    }
  }
  if (Live() || !activity.waitingForKey || activity.keyRepeating) return;
  const uint64_t quiet_us = std::max({activity.waitingSince_us, lastOutput_us_, lastScreen_us_});
  const uint64_t end_us = std::min(std::max(quiet_us, lastClock_us_) + idle_us_,
                                   quiet_us + std::max(idle_us_, longestPlay_us_));
  if (now_us >= end_us) machine.EndRun(kExitTimeUp, kIdleReason);
  idleCheck_us_ = std::min(idleCheck_us_, end_us);
}

uint64_t RunEdge::NextDue_us() const {
  uint64_t due = idle_us_ != 0 ? idleCheck_us_ : UINT64_MAX;
  for (const InputSource* source : sources_) due = std::min(due, source->NextDue_us());
  return due;
}

bool RunEdge::Live() const {
  for (const InputSource* source : sources_) {
    if (source->Live()) return true;
  }
  return false;
}
