// MIDI interface board: an MPU-401 in UART mode at data port 0xE0D0 and command/status port
// 0xE0D2, IRQ 6. Reset (0xFF) and UART mode (0x3F) are acknowledged with 0xFE; status bit 0x40
// set = cannot accept a byte, bit 0x80 clear = a byte waits.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "machine/host_interfaces.h"

class Bus;
class Pic;
class MachineClock;

class Mpu401 {
 public:
  Mpu401(Bus& bus, Pic& pic, MachineClock& clock);
  void Reset(bool present, bool neverAcknowledgeUart, MidiSink* out, MidiSource* in);
  // Takes bytes from the MIDI input (when in UART mode) and raises IRQ 6 while one waits.
  void Update(uint64_t now_us);
  bool uartMode() const { return uartMode_; }

  static constexpr uint16_t kDataPort = 0xE0D0;
  static constexpr uint16_t kCommandPort = 0xE0D2;
  static constexpr int kIrq = 6;

 private:
  Bus& bus_;
  Pic& pic_;
  MachineClock& clock_;
  bool present_ = true;
  bool neverAckUart_ = false;
  bool uartMode_ = false;
  MidiSink* out_ = nullptr;
  MidiSource* in_ = nullptr;
  std::deque<uint8_t> incoming_;
  std::vector<uint8_t> scratch_;
};
