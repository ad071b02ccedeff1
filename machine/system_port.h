// System port 0x42 (read): bit 5 tells the timer's input clock (set: 1.9968 MHz, clear:
// 2.4576 MHz).
#pragma once

#include <cstdint>

class Bus;

class SystemPort {
 public:
  explicit SystemPort(Bus& bus);
  void Reset(bool clock19968) { clock19968_ = clock19968; }
  static constexpr uint16_t kPort = 0x42;
  static constexpr uint8_t kClock19968Bit = 0x20;

 private:
  bool clock19968_ = false;
};
