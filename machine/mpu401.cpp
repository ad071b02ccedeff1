#include "machine/mpu401.h"

#include <algorithm>

#include "machine/bus.h"
#include "machine/machine_clock.h"

namespace {
constexpr uint8_t kAbsent = 0xFF;  // an empty slot of the bus
}  // namespace

Mpu401::Mpu401(Bus& bus, Pic& pic, MachineClock& clock) : bus_(bus), pic_(pic), clock_(clock) {
  bus_.OnRead(kCommandPort, [this] { return ReadStatus(); });
  bus_.OnRead(kDataPort, [this] { return ReadData(); });
  bus_.OnWrite(kCommandPort, [this](uint8_t value) { WriteCommand(value); });
  bus_.OnWrite(kDataPort, [this](uint8_t value) { WriteData(value); });
}

void Mpu401::Reset(bool present, bool neverAcknowledgeUart, MidiSink* out, MidiInQueue* in) {
  present_ = present;
  neverAckUart_ = neverAcknowledgeUart;
  uartMode_ = false;
  out_ = out;
  in_ = in;
  incoming_.clear();
  wire_.clear();
  wireFree_us_ = 0;
  lastData_ = 0xFF;
  statusReads_ = 0;
  commandLog_.clear();
}

uint8_t Mpu401::ReadStatus() {
  ++statusReads_;
  if (!present_) return kAbsent;
  // Always ready to take a byte: the board passes bytes on at once.
  return incoming_.empty() ? kStatusNothingWaiting : uint8_t{0};
}

uint8_t Mpu401::ReadData() {
  if (!present_) return kAbsent;
  if (!incoming_.empty()) {
    lastData_ = incoming_.front();
    incoming_.pop_front();
  }
  return lastData_;  // with nothing waiting the data latch still holds the last byte
}

void Mpu401::WriteCommand(uint8_t command) {
  if (!present_) return;
  commandLog_.push_back(command);
  if (commandLog_.size() > kLogLength) commandLog_.pop_front();
  if (command == kCommandReset) {
    // Leaves UART mode and forgets whatever waited; the reset is acknowledged in either mode.
    uartMode_ = false;
    incoming_.clear();
    incoming_.push_back(kAcknowledge);
    return;
  }
  if (uartMode_) return;  // in UART mode only the reset is a command
  if (command == kCommandUartMode) {
    uartMode_ = true;
    if (!neverAckUart_) incoming_.push_back(kAcknowledge);
    return;
  }
  incoming_.push_back(kAcknowledge);  // other commands of the intelligent mode: acknowledged only
}

void Mpu401::WriteData(uint8_t byte) {
  if (!present_ || !uartMode_) return;  // outside UART mode data bytes are command parameters
  if (out_) out_->SendByte(clock_.Now_us(), byte);
}

void Mpu401::TakeInput(uint64_t now_us) {
  if (!present_ || !uartMode_ || in_ == nullptr) return;
  in_->TakeDue(now_us, [&](uint8_t byte) {
    const uint64_t at_us = std::max(wireFree_us_, now_us);
    wire_.push_back({at_us, byte});
    wireFree_us_ = at_us + kWireByte_us;
  });
}

void Mpu401::Deliver(uint64_t now_us) {
  while (!wire_.empty() && wire_.front().at_us <= now_us) {
    incoming_.push_back(wire_.front().byte);
    wire_.pop_front();
  }
}
