// RS-232C: 8251A USART at 0x30 (data) and 0x32 (mode/command, status), receive-interrupt enable
// at port 0x35 bit 0, IRQ 4; its baud clock is 8253 counter 2.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "machine/host_interfaces.h"
#include "machine/midi_in_queue.h"

class Bus;
class Pic;
class Pit;
class MachineClock;

class Usart {
 public:
  Usart(Bus& bus, Pic& pic, Pit& pit, MachineClock& clock);
  // With serial set the line goes to it; otherwise to the same MIDI output as the board. The
  // instrument's bytes that the board does not take come from in either way.
  void Reset(ByteStream* serial, MidiSink* out, MidiInQueue* in);
  // Takes what the serial line holds: what comes while the receiver is off is lost, as on the
  // line. The bytes then reach the data register one character time apart, never faster than a
  // MIDI cable carries them.
  void TakeLine(uint64_t now_us);
  // Takes the instrument's bytes that have come (while the receiver is on; until then they
  // wait for the board or for the receiver), paced as the line's.
  void TakeInput(uint64_t now_us);
  // Moves the transmitter and receiver on to now_us and raises IRQ 4 while a byte waits and
  // port 0x35 bit 0 allows it.
  void Update(uint64_t now_us);
  // When the next received byte reaches the data register, or UINT64_MAX.
  uint64_t NextArrival_us() const;
  // When Update next changes something by itself: a received byte reaching the data register,
  // or the held character moving into the shift register; UINT64_MAX when neither waits.
  uint64_t NextChange_us() const;
  // A received byte waits and port 0x35 lets it interrupt: Update raises IRQ 4 at every call.
  bool RequestsIrq() const { return rxHolding_ && (port35_ & kRxInterruptEnable) != 0; }
  // The receiver is on: it takes the instrument's waiting bytes (TakeInput).
  bool TakesInput() const { return in_ != nullptr && Listening(); }
  // 10 bits at 31250 bit/s: the MIDI cable's pace, which a burst from the host keeps.
  static constexpr uint64_t kWireByte_ns = 320'000;

  // The line as programmed: bits a second (0 before a mode byte and a divisor), and the time one
  // character takes on it.
  uint32_t BitRate() const;
  uint64_t CharacterTime_ns() const;
  bool transmitterOn() const { return (command_ & kCommandTxEnable) != 0; }
  bool receiverOn() const { return (command_ & kCommandRxEnable) != 0; }
  uint8_t mode() const { return mode_; }
  // Mode, sync and command bytes written since the reset, oldest first (the last kLogLength).
  const std::deque<uint8_t>& controlLog() const { return controlLog_; }
  static constexpr size_t kLogLength = 64;

  static constexpr uint16_t kDataPort = 0x30;
  static constexpr uint16_t kControlPort = 0x32;
  static constexpr uint16_t kSystemPortC = 0x35;
  static constexpr int kIrq = 4;

  static constexpr uint8_t kStatusTxReady = 0x01;
  static constexpr uint8_t kStatusRxReady = 0x02;
  static constexpr uint8_t kStatusTxEmpty = 0x04;
  static constexpr uint8_t kStatusOverrun = 0x10;
  static constexpr uint8_t kStatusBreak = 0x40;
  static constexpr uint8_t kCommandTxEnable = 0x01;
  static constexpr uint8_t kCommandRxEnable = 0x04;
  static constexpr uint8_t kCommandErrorReset = 0x10;
  static constexpr uint8_t kCommandInternalReset = 0x40;
  static constexpr uint8_t kRxInterruptEnable = 0x01;  // port 0x35 bit 0

 private:
  enum class ControlState { kMode, kSync1, kSync2, kCommand };
  void WriteControl(uint8_t value);
  void WriteData(uint8_t byte);
  uint8_t ReadStatus();
  uint8_t ReadData();
  void Advance(uint64_t now_us);  // moves the transmitter and receiver on to now_us
  bool Listening() const;         // a command byte has turned the receiver on

  Bus& bus_;
  Pic& pic_;
  Pit& pit_;
  MachineClock& clock_;
  ByteStream* serial_ = nullptr;
  MidiSink* out_ = nullptr;
  MidiInQueue* in_ = nullptr;
  std::deque<uint8_t> incoming_;  // bytes on their way down the line, oldest first
  std::vector<uint8_t> scratch_;  // what the serial line gave
  uint8_t port35_ = 0;

  ControlState state_ = ControlState::kMode;
  uint8_t mode_ = 0;
  uint8_t command_ = 0;
  std::deque<uint8_t> controlLog_;

  // Transmitter: a holding register in front of the shift register.
  bool txHolding_ = false;
  uint64_t txShiftEnd_ns_ = 0;  // when the character in the shift register has gone out

  // Receiver: one character in the data register.
  bool rxHolding_ = false;
  uint8_t rxData_ = 0;
  uint64_t rxNext_ns_ = 0;  // the next character cannot be complete before this
};
