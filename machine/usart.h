// RS-232C: 8251A USART at 0x30 (data) and 0x32 (mode/command, status), receive-interrupt enable
// at port 0x35 bit 0, IRQ 4; its baud clock is 8253 counter 2.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "machine/host_interfaces.h"

class Bus;
class Pic;
class Pit;
class MachineClock;

class Usart {
 public:
  Usart(Bus& bus, Pic& pic, Pit& pit, MachineClock& clock);
  // With serial set the line goes to it; otherwise to the same MIDI output and input as the board.
  void Reset(ByteStream* serial, MidiSink* out, MidiSource* in);
  void Update(uint64_t now_us);

  static constexpr uint16_t kDataPort = 0x30;
  static constexpr uint16_t kControlPort = 0x32;
  static constexpr uint16_t kSystemPortC = 0x35;
  static constexpr int kIrq = 4;

 private:
  Bus& bus_;
  Pic& pic_;
  Pit& pit_;
  MachineClock& clock_;
  ByteStream* serial_ = nullptr;
  MidiSink* out_ = nullptr;
  MidiSource* in_ = nullptr;
  std::deque<uint8_t> incoming_;
  std::vector<uint8_t> scratch_;
  uint8_t port35_ = 0;
  int resetState_ = 0;  // 0: expect mode byte; 1: expect command bytes
  bool txEnabled_ = false, rxEnabled_ = false;
};
