#include "machine/pit.h"

#include <cstdint>

#include "machine/bus.h"
#include "machine/machine_clock.h"

namespace {

constexpr uint64_t kNsPerSecond = 1'000'000'000;

// Control word fields.
constexpr uint8_t kSelectMask = 0xC0;  // 00 counter 0, 01 counter 1, 10 counter 2
constexpr uint8_t kAccessMask = 0x30;  // 01 low byte, 10 high byte, 11 low then high, 00 latch
constexpr uint8_t kAccessLowHigh = 0x30;
constexpr uint8_t kAccessLow = 0x10;
constexpr uint8_t kAccessHigh = 0x20;

// A count of 0 counts 65536.
uint64_t EffectiveCount(uint16_t count) { return count == 0 ? 65536u : count; }

}  // namespace

Pit::Pit(Bus& bus, MachineClock& clock) : bus_(bus), clock_(clock) {
  bus_.OnWrite(kControlPort, [this](uint8_t value) {
    uint8_t access = value & kAccessMask;
    if (access == 0) return;  // counter latch: reads of the count are not modelled
    switch (value & kSelectMask) {
      case 0x00:
        access0_ = access;
        byteState0_ = 0;
        break;
      case 0x80:
        access2_ = access;
        byteState2_ = 0;
        break;
      default:
        break;  // counter 1 (the beeper) and read-back are not part of this machine
    }
  });
  bus_.OnWrite(kCounter0Port, [this](uint8_t value) {
    if (WriteCountByte(access0_, byteState0_, latch0_, value)) {
      count0_ = latch0_;
      running0_ = true;
      start_ns_ = clock_.Now_us() * 1000;
      ticks_ = 0;
      KeepNextDeadline();
    }
  });
  bus_.OnWrite(kCounter2Port, [this](uint8_t value) {
    if (WriteCountByte(access2_, byteState2_, latch2_, value)) count2_ = latch2_;
  });
}

bool Pit::WriteCountByte(uint8_t access, int& byteState, uint16_t& latch, uint8_t value) {
  switch (access) {
    case kAccessLow:
      latch = value;
      return true;
    case kAccessHigh:
      latch = static_cast<uint16_t>(value << 8);
      return true;
    case kAccessLowHigh:
      if (byteState == 0) {
        latch = value;
        byteState = 1;
        return false;
      }
      latch = static_cast<uint16_t>(latch | (value << 8));
      byteState = 0;
      return true;
    default:
      return false;
  }
}

void Pit::Reset(bool clock19968) {
  clock19968_ = clock19968;
  count0_ = count2_ = 0;
  running0_ = false;
  byteState0_ = byteState2_ = 0;
  access0_ = access2_ = kAccessLowHigh;
  latch0_ = latch2_ = 0;
  start_ns_ = 0;
  ticks_ = 0;
  nextDeadline_us_ = UINT64_MAX;
}

uint64_t Pit::Period0_ns() const {
  return EffectiveCount(count0_) * kNsPerSecond / InputClock_hz();
}

uint64_t Pit::Deadline_ns(uint64_t n) const {
  // start + n * count / clock, computed whole so that deadlines never drift.
  unsigned __int128 product = static_cast<unsigned __int128>(n) * EffectiveCount(count0_) *
                              kNsPerSecond;
  return start_ns_ + static_cast<uint64_t>(product / InputClock_hz());
}

void Pit::KeepNextDeadline() {
  if (!running0_) {
    nextDeadline_us_ = UINT64_MAX;
    return;
  }
  nextDeadline_us_ = (Deadline_ns(ticks_ + 1) + 999) / 1000;  // the first microsecond at or after
}

uint64_t Pit::CountDeadlines(uint64_t now_us) {
  if (!running0_) return 0;
  uint64_t now_ns = now_us * 1000;
  uint64_t before = ticks_;
  if (Deadline_ns(ticks_ + 2) > now_ns) {
    ++ticks_;  // the usual case: just the one deadline
  } else {
    uint64_t elapsed = now_ns - start_ns_;
    unsigned __int128 passed = static_cast<unsigned __int128>(elapsed) * InputClock_hz() /
                               (EffectiveCount(count0_) * kNsPerSecond);
    ticks_ = static_cast<uint64_t>(passed);
    while (Deadline_ns(ticks_ + 1) <= now_ns) ++ticks_;  // rounding of the division
  }
  KeepNextDeadline();
  return ticks_ - before;
}
