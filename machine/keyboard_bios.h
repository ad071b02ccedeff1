// The keyboard BIOS (INT 18h): the key buffer, key groups with typematic repeat, and the kanji
// pattern read (AH=14h) from a FontSource. The modifier keys (SHIFT 0x70 .. CTRL 0x74) only set
// their group bit; every other key gives one buffer entry when pressed or going down, and a
// held key repeats. A full buffer (16 entries) loses further keys.
#pragma once

#include <cstdint>
#include <deque>

#include "machine/host_interfaces.h"
#include "machine/services.h"

class KeyboardBios {
 public:
  KeyboardBios();
  void Reset(FontSource* fonts);

  // Host side: a key press (one buffer entry), or a held key going down / up (sets its group bit;
  // a held key repeats after 500 ms, then every 50 ms).
  void Press(uint8_t scanCode, uint8_t charCode, uint64_t now_us);
  void Down(uint8_t scanCode, uint8_t charCode, uint64_t now_us);
  void Up(uint8_t scanCode, uint64_t now_us);
  // Adds repeats due at or before now_us. Returns the next repeat time or UINT64_MAX.
  uint64_t Advance(uint64_t now_us);

  // INT 18h. Returns true when the call was an empty key sense (it costs a poll's time).
  bool Call(BiosRegisters& registers);
  // AH=01h, the key sense that the program's every key poll makes: BH = 0 when the buffer is
  // empty, else BH = 1 and AX = the next key, which stays in the buffer.
  void Sense(BiosRegisters& registers) const {
    if (buffer_.empty()) {
      registers.bh = 0;
      return;
    }
    registers.bh = 1;
    registers.ah = static_cast<uint8_t>(buffer_.front() >> 8);
    registers.al = static_cast<uint8_t>(buffer_.front());
  }

  bool HasKey() const { return !buffer_.empty(); }
  size_t KeyCount() const { return buffer_.size(); }
  // The next typematic repeat, or UINT64_MAX when no key repeats.
  uint64_t NextRepeat_us() const;
  uint8_t GroupState(uint8_t group) const { return group < 16 ? groups_[group] : 0; }

  static constexpr size_t kBufferSize = 16;

 private:
  void Push(uint8_t scanCode, uint8_t charCode);
  void ReadFontPattern(BiosRegisters& registers);

  FontSource* fonts_ = nullptr;
  std::deque<uint16_t> buffer_;  // scan << 8 | char
  uint8_t groups_[16] = {};
  struct Held {
    uint8_t scan = 0, chr = 0;
    uint64_t nextRepeat_us = 0;
    bool active = false;
  } held_;
};
