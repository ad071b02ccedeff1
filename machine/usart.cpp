/*
 * Gives the emulated program a serial port whose state is worked out on demand. Each data or
 * control access and each Update first calls Advance, which settles what is due at the clock's
 * current time. Received bytes go from TakeLine or TakeInput into incoming_, then one at a time
 * into rxData_ for ReadData. Sent bytes reach the host at once; the character times kept for them
 * show only in the status bits.
 */
#include "machine/usart.h"

#include <algorithm>

#include "machine/bus.h"
#include "machine/machine_clock.h"
#include "machine/pic.h"
#include "machine/pit.h"

namespace {

// Mode byte fields (asynchronous when the factor bits are not 00).
constexpr uint8_t kModeFactorMask = 0x03;  // 00 synchronous, 01 x1, 10 x16, 11 x64
constexpr uint8_t kModeLengthMask = 0x0C;  // 00 5 bits ... 11 8 bits
constexpr uint8_t kModeParityEnable = 0x10;
constexpr uint8_t kModeStopMask = 0xC0;    // 01 1, 10 1.5, 11 2 stop bits
constexpr uint8_t kModeSingleSync = 0x80;  // synchronous mode: one sync character

}  // namespace

// The handlers capture this, so the object must stay at its address for as long as the bus can
// call them.
Usart::Usart(Bus& bus, Pic& pic, Pit& pit, MachineClock& clock)
    : bus_(bus), pic_(pic), pit_(pit), clock_(clock) {
  bus_.OnRead(kDataPort, [this] { return ReadData(); });
  bus_.OnRead(kControlPort, [this] { return ReadStatus(); });
  bus_.OnWrite(kDataPort, [this](uint8_t value) { WriteData(value); });
  bus_.OnWrite(kControlPort, [this](uint8_t value) { WriteControl(value); });
  bus_.OnRead(kSystemPortC, [this] { return port35_; });
  bus_.OnWrite(kSystemPortC, [this](uint8_t value) { port35_ = value; });
}

void Usart::Reset(ByteStream* serial, MidiSink* out, MidiInQueue* in) {
  serial_ = serial;
  out_ = out;
  in_ = in;
  incoming_.clear();
  port35_ = 0;
  state_ = ControlState::kMode;
  mode_ = 0;
  command_ = 0;
  controlLog_.clear();
  txHolding_ = false;
  txShiftEnd_ns_ = 0;
  rxHolding_ = false;
  rxData_ = 0;
  rxNext_ns_ = 0;
}

uint32_t Usart::BitRate() const {
  uint32_t factor = 0;
  switch (mode_ & kModeFactorMask) {
    case 0x01: factor = 1; break;
    case 0x02: factor = 16; break;
    case 0x03: factor = 64; break;
    default: return 0;  // no asynchronous mode programmed
  }
  uint32_t divisor = pit_.counter2();
  if (divisor == 0) return 0;  // the baud clock was never loaded
  return pit_.InputClock_hz() / (divisor * factor);
}

// Mode 0x4E gives 2 + 16 + 2 = 20 half bits; at 31200 bit/s that is 320512 ns. Without a rate the
// result is 0, and characters then take no time to send.
uint64_t Usart::CharacterTime_ns() const {
  uint32_t rate = BitRate();
  if (rate == 0) return 0;
  // In half bits: start bit, data bits, parity bit, stop bits (1, 1.5 or 2).
  uint32_t halfBits = 2 + 2 * (5 + ((mode_ & kModeLengthMask) >> 2));
  if (mode_ & kModeParityEnable) halfBits += 2;
  switch (mode_ & kModeStopMask) {
    case 0x80: halfBits += 3; break;
    case 0xC0: halfBits += 4; break;
    default: halfBits += 2; break;
  }
  return uint64_t{halfBits} * 500'000'000u / rate;
}

void Usart::WriteControl(uint8_t value) {
  Advance(clock_.Now_us());
  controlLog_.push_back(value);
  if (controlLog_.size() > kLogLength) controlLog_.pop_front();
  switch (state_) {
    case ControlState::kMode:
      mode_ = value;
      // Three zero bytes after a reset pass through kMode, kSync1 and kSync2 to kCommand, so a
      // following 0x40 is taken as the internal reset.
      if ((value & kModeFactorMask) != 0) {
        state_ = ControlState::kCommand;
      } else {
        state_ = (value & kModeSingleSync) ? ControlState::kSync2 : ControlState::kSync1;
      }
      return;
    case ControlState::kSync1:
      state_ = ControlState::kSync2;
      return;
    case ControlState::kSync2:
      state_ = ControlState::kCommand;
      return;
    case ControlState::kCommand:
      if (value & kCommandInternalReset) {
        state_ = ControlState::kMode;
        command_ = 0;
        return;
      }
      command_ = value;
      // Only the byte in the data register is dropped; those in incoming_ stay queued until the
      // receiver is on again.
      if (!receiverOn()) rxHolding_ = false;
      return;
  }
}

void Usart::WriteData(uint8_t byte) {
  uint64_t now_us = clock_.Now_us();
  Advance(now_us);
  if (state_ != ControlState::kCommand || !transmitterOn()) return;  // nothing leaves the line
  uint64_t now_ns = now_us * 1000;
  uint64_t character_ns = CharacterTime_ns();
  if (now_ns >= txShiftEnd_ns_) {
    txShiftEnd_ns_ = now_ns + character_ns;  // straight into the shift register
  } else if (!txHolding_) {
    txHolding_ = true;  // waits behind the character going out
  } else {
    // Written while the transmitter showed not ready: the byte still goes, one character later.
    txShiftEnd_ns_ += character_ns;
  }
  // The byte is stamped with the time of the write, not the time its character ends.
  if (serial_) {
    serial_->WriteAt(now_us, byte);
  } else if (out_) {
    out_->SendByte(now_us, byte);
  }
}

uint8_t Usart::ReadStatus() {
  Advance(clock_.Now_us());
  uint8_t status = 0;
  if (!txHolding_) status |= kStatusTxReady;
  if (!txHolding_ && clock_.Now_us() * 1000 >= txShiftEnd_ns_) status |= kStatusTxEmpty;
  if (rxHolding_) status |= kStatusRxReady;
  return status;
}

uint8_t Usart::ReadData() {
  Advance(clock_.Now_us());
  // Cleared after Advance: the other way round, Advance could overwrite the unread byte with the
  // next one. With nothing waiting, the last byte is returned again.
  rxHolding_ = false;
  return rxData_;
}

void Usart::Advance(uint64_t now_us) {
  uint64_t now_ns = now_us * 1000;
  if (txHolding_ && now_ns >= txShiftEnd_ns_) {
    txHolding_ = false;  // the held character moves into the shift register
    // Counts from the old end, not from now, so a late call does not stretch the line's timing.
    txShiftEnd_ns_ += CharacterTime_ns();
  }
  // An unread byte holds back the next, so a slow reader delays input and loses none.
  if (!rxHolding_ && !incoming_.empty() && now_ns >= rxNext_ns_ && receiverOn()) {
    rxData_ = incoming_.front();
    incoming_.pop_front();
    rxHolding_ = true;
    // Counts from now, so bytes overdue after a late call do not arrive in a burst. At 31200 bit/s
    // the gap is 320512 ns; without a rate it is kWireByte_ns.
    rxNext_ns_ = now_ns + std::max(CharacterTime_ns(), kWireByte_ns);
  }
}

bool Usart::Listening() const { return state_ == ControlState::kCommand && receiverOn(); }

void Usart::TakeLine(uint64_t now_us) {
  if (serial_ == nullptr) return;
  // The stream is drained before Listening is tested; swapping the two would keep bytes that
  // should be lost.
  scratch_.clear();
  // The line is the USART's alone: what comes while the receiver is off is lost.
  if (serial_->DrainAt(now_us, scratch_) && Listening())
    incoming_.insert(incoming_.end(), scratch_.begin(), scratch_.end());
}

void Usart::TakeInput(uint64_t now_us) {
  if (in_ == nullptr || !Listening()) return;
  in_->TakeDue(now_us, [&](uint8_t byte) { incoming_.push_back(byte); });
}

void Usart::Update(uint64_t now_us) {
  Advance(now_us);
  if (rxHolding_ && (port35_ & kRxInterruptEnable)) pic_.Raise(kIrq);
}

uint64_t Usart::NextArrival_us() const {
  if (rxHolding_ || incoming_.empty() || !receiverOn()) return UINT64_MAX;
  // Rounded up: 1320512 ns becomes 1321 us, since at 1320 us Advance would still find the byte not
  // due.
  return (rxNext_ns_ + 999) / 1000;
}

uint64_t Usart::NextChange_us() const {
  const uint64_t shifted_us = txHolding_ ? (txShiftEnd_ns_ + 999) / 1000 : UINT64_MAX;
  return std::min(NextArrival_us(), shifted_us);
}
