// 8253 interval timer: control port 0x77, counter 0 at 0x71 (paces IRQ 0), counter 2 at 0x75
// (the USART's baud clock). The input clock is 2.4576 MHz or 1.9968 MHz (port 0x42 bit 5).
// Counter 0 runs as a rate generator from the moment its count is complete: deadline n lies at
// load time + n * count / clock (5205 / 2.4576 MHz = 2117.9 us), whatever the mode written.
#pragma once

#include <cstdint>

class Bus;
class MachineClock;

class Pit {
 public:
  Pit(Bus& bus, MachineClock& clock);
  void Reset(bool clock19968);

  // Counts the deadlines of counter 0 at or before now_us (absolute deadlines: no drift) and
  // returns how many passed since the last call. Raising IRQ 0 for them is the machine's part:
  // it knows when the CPU can take a tick.
  uint64_t TakeDeadlines(uint64_t now_us) {
    return now_us < nextDeadline_us_ ? 0 : CountDeadlines(now_us);
  }
  // The first microsecond at or after the next deadline, or UINT64_MAX while counter 0 is not
  // running. Kept, not computed: the machine asks at every call.
  uint64_t NextDeadline_us() const { return nextDeadline_us_; }

  uint16_t counter0() const { return count0_; }
  uint16_t counter2() const { return count2_; }
  bool counter0Running() const { return running0_; }
  // Period of counter 0 in nanoseconds (count / input clock).
  uint64_t Period0_ns() const;
  uint32_t InputClock_hz() const { return clock19968_ ? 1996800u : 2457600u; }

  static constexpr uint16_t kCounter0Port = 0x71;
  static constexpr uint16_t kCounter2Port = 0x75;
  static constexpr uint16_t kControlPort = 0x77;

 private:
  Bus& bus_;
  MachineClock& clock_;
  bool clock19968_ = false;
  uint16_t count0_ = 0, count2_ = 0;
  bool running0_ = false;
  int byteState0_ = 0, byteState2_ = 0;  // 0: next write is the low byte
  uint16_t latch0_ = 0, latch2_ = 0;
  uint8_t access0_ = 0x30, access2_ = 0x30;  // control word access bits (low then high)
  uint64_t start_ns_ = 0;   // machine time counter 0 was loaded
  uint64_t ticks_ = 0;      // deadlines passed since start
  uint64_t nextDeadline_us_ = UINT64_MAX;

  uint64_t CountDeadlines(uint64_t now_us);
  void KeepNextDeadline();

  // Takes one byte of a count; true when the count is complete.
  static bool WriteCountByte(uint8_t access, int& byteState, uint16_t& latch, uint8_t value);
  uint64_t Deadline_ns(uint64_t n) const;  // deadline n of counter 0 (n >= 1)
};
