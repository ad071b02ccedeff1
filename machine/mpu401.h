// MIDI interface board: an MPU-401 in UART mode at data port 0xE0D0 and command/status port
// 0xE0D2, IRQ 6. Reset (0xFF) and UART mode (0x3F) are acknowledged with 0xFE; status bit 0x40
// set = cannot accept a byte, bit 0x80 clear = a byte waits.
#pragma once

#include <cstdint>
#include <deque>

#include "machine/host_interfaces.h"
#include "machine/midi_in_queue.h"
#include "machine/pic.h"

class Bus;
class MachineClock;

class Mpu401 {
 public:
  Mpu401(Bus& bus, Pic& pic, MachineClock& clock);
  // present false: no board in the machine (its ports read 0xFF). neverAcknowledgeUart: the
  // board answers the reset but enters UART mode without an acknowledge (a test hook).
  void Reset(bool present, bool neverAcknowledgeUart, MidiSink* out, MidiInQueue* in);
  // Takes what the instrument's queue holds (in UART mode) onto the wire: a burst reaches the
  // data port at the cable's pace, one byte every kWireByte_us.
  void TakeInput(uint64_t now_us);
  // Moves the bytes the wire has delivered by now_us into the data port; raises IRQ 6 while one
  // waits there.
  void Update(uint64_t now_us) {
    if (!wire_.empty() && wire_.front().at_us <= now_us) Deliver(now_us);
    if (!incoming_.empty()) pic_.Raise(kIrq);
  }
  // When the next byte on the wire reaches the data port, or UINT64_MAX.
  uint64_t NextArrival_us() const { return wire_.empty() ? UINT64_MAX : wire_.front().at_us; }
  // A byte waits in the data port: Update raises IRQ 6 for it at every call.
  bool RequestsIrq() const { return !incoming_.empty(); }
  // In UART mode the board takes the instrument's waiting bytes (TakeInput).
  bool TakesInput() const { return present_ && uartMode_ && in_ != nullptr; }
  // A MIDI cable carries 31250 bits a second, 10 bits a byte.
  static constexpr uint64_t kWireByte_us = 320;
  bool uartMode() const { return uartMode_; }
  // Reads of the status port since the reset (tests count the driver's polls with it).
  uint64_t statusReads() const { return statusReads_; }
  // Command bytes written since the reset, oldest first (the last kLogLength).
  const std::deque<uint8_t>& commandLog() const { return commandLog_; }
  static constexpr size_t kLogLength = 64;

  static constexpr uint16_t kDataPort = 0xE0D0;
  static constexpr uint16_t kCommandPort = 0xE0D2;
  static constexpr int kIrq = 6;
  static constexpr uint8_t kCommandReset = 0xFF;
  static constexpr uint8_t kCommandUartMode = 0x3F;
  static constexpr uint8_t kAcknowledge = 0xFE;
  static constexpr uint8_t kStatusCannotAccept = 0x40;
  static constexpr uint8_t kStatusNothingWaiting = 0x80;

 private:
  uint8_t ReadStatus();
  uint8_t ReadData();
  void WriteCommand(uint8_t command);
  void WriteData(uint8_t byte);

  Bus& bus_;
  Pic& pic_;
  MachineClock& clock_;
  bool present_ = true;
  bool neverAckUart_ = false;
  bool uartMode_ = false;
  MidiSink* out_ = nullptr;
  MidiInQueue* in_ = nullptr;
  void Deliver(uint64_t now_us);
  struct OnWire {
    uint64_t at_us;  // when its last bit has arrived
    uint8_t byte;
  };
  std::deque<OnWire> wire_;       // bytes on their way down the cable, oldest first
  uint64_t wireFree_us_ = 0;      // the earliest time the next byte can have come down the cable
  std::deque<uint8_t> incoming_;  // what waits in the data port, oldest first
  uint8_t lastData_ = 0xFF;
  uint64_t statusReads_ = 0;
  std::deque<uint8_t> commandLog_;
};
