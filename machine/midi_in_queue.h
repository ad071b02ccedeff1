// Bytes from the instrument that the machine has been handed (InputSink::MidiIn) and no device
// has taken yet: the MPU-401 takes them in UART mode, else the 8251A while its receiver is on.
// Each byte keeps the machine time it came at, and none overtakes an earlier one.
#pragma once

#include <cstdint>
#include <deque>
#include <span>

class MidiInQueue {
 public:
  // While no device listens (before the board's UART mode, with the USART's receiver off) an
  // instrument that keeps sending (clock, active sensing) would fill the queue for ever: past
  // this many waiting bytes, what comes is lost, as on a receiver that is full.
  static constexpr size_t kMaxWaiting = 65'536;

  void Clear() { bytes_.clear(); }
  void Push(uint64_t time_us, std::span<const uint8_t> bytes) {
    for (uint8_t byte : bytes) {
      if (bytes_.size() >= kMaxWaiting) return;
      bytes_.push_back({time_us, byte});
    }
  }
  // A byte has come by now_us.
  bool HasDue(uint64_t now_us) const { return !bytes_.empty() && bytes_.front().at_us <= now_us; }
  // Hands every byte that has come by now_us to take(byte), oldest first.
  template <typename Take>
  void TakeDue(uint64_t now_us, Take take) {
    while (HasDue(now_us)) {
      take(bytes_.front().byte);
      bytes_.pop_front();
    }
  }
  // When the next byte given for a later time comes, or UINT64_MAX (also when one has come and
  // waits for a device to listen: that is no deadline).
  uint64_t NextComing_us(uint64_t now_us) const {
    return !bytes_.empty() && bytes_.front().at_us > now_us ? bytes_.front().at_us : UINT64_MAX;
  }
  size_t size() const { return bytes_.size(); }

 private:
  struct Byte {
    uint64_t at_us;
    uint8_t byte;
  };
  std::deque<Byte> bytes_;
};
