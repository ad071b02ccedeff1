#include "machine/keyboard_bios.h"

#include <cstring>

namespace {

constexpr uint64_t kRepeatDelay_us = 500'000;
constexpr uint64_t kRepeatInterval_us = 50'000;

// Shift, CAPS, kana, GRPH and CTRL (0x70..0x74) only change a key group; they give no entry.
bool IsModifier(uint8_t scanCode) { return scanCode >= 0x70 && scanCode <= 0x74; }

// INT 18h functions.
constexpr uint8_t kReadKey = 0x00;
constexpr uint8_t kSenseKey = 0x01;
constexpr uint8_t kKeyGroup = 0x04;
constexpr uint8_t kFontPattern = 0x14;

}  // namespace

KeyboardBios::KeyboardBios() = default;

void KeyboardBios::Reset(FontSource* fonts) {
  fonts_ = fonts;
  buffer_.clear();
  std::memset(groups_, 0, sizeof groups_);
  held_ = {};
}

void KeyboardBios::Push(uint8_t scanCode, uint8_t charCode) {
  if (IsModifier(scanCode)) return;
  if (buffer_.size() >= kBufferSize) return;  // a full buffer loses the key, as the BIOS does
  buffer_.push_back(static_cast<uint16_t>(scanCode << 8 | charCode));
}

void KeyboardBios::Press(uint8_t scanCode, uint8_t charCode, uint64_t now_us) {
  Push(scanCode, charCode);
}

void KeyboardBios::Down(uint8_t scanCode, uint8_t charCode, uint64_t now_us) {
  if (scanCode >= 0x80) return;
  bool alreadyDown = groups_[scanCode >> 3] & (1u << (scanCode & 7));
  groups_[scanCode >> 3] |= static_cast<uint8_t>(1u << (scanCode & 7));
  if (alreadyDown || IsModifier(scanCode)) return;
  Push(scanCode, charCode);
  // The last key that went down is the one that repeats.
  held_ = {scanCode, charCode, now_us + kRepeatDelay_us, true};
}

void KeyboardBios::Up(uint8_t scanCode, uint64_t now_us) {
  if (scanCode >= 0x80) return;
  groups_[scanCode >> 3] &= static_cast<uint8_t>(~(1u << (scanCode & 7)));
  if (held_.active && held_.scan == scanCode) held_.active = false;
}

uint64_t KeyboardBios::Advance(uint64_t now_us) {
  if (!held_.active) return UINT64_MAX;
  while (held_.nextRepeat_us <= now_us) {
    Push(held_.scan, held_.chr);
    held_.nextRepeat_us += kRepeatInterval_us;
  }
  return held_.nextRepeat_us;
}

uint64_t KeyboardBios::NextRepeat_us() const {
  return held_.active ? held_.nextRepeat_us : UINT64_MAX;
}

bool KeyboardBios::Call(BiosRegisters& r) {
  switch (r.ah) {
    case kReadKey:
      if (buffer_.empty()) {  // the caller waits before it asks; nothing to give
        r.ah = r.al = 0;
        return true;
      }
      r.ah = static_cast<uint8_t>(buffer_.front() >> 8);
      r.al = static_cast<uint8_t>(buffer_.front());
      buffer_.pop_front();
      return false;
    case kSenseKey:
      Sense(r);
      return buffer_.empty();
    case kKeyGroup:
      r.ah = GroupState(r.al);
      return false;
    case kFontPattern:
      ReadFontPattern(r);
      return false;
    default:
      return false;  // CRT functions: the screen modes are the graphics device's business
  }
}

void KeyboardBios::ReadFontPattern(BiosRegisters& r) {
  if (r.buffer == nullptr) return;
  if (r.dh == 0) {
    // A half-width character: 8 x 16, header 0x01, 0x02.
    r.buffer[0] = 0x01;
    r.buffer[1] = 0x02;
    uint8_t pattern[16] = {};
    if (fonts_ == nullptr || !fonts_->Half16(r.dl, pattern)) std::memset(pattern, 0, sizeof pattern);
    std::memcpy(r.buffer + 2, pattern, sizeof pattern);
    return;
  }
  // A JIS X 0208 character: 16 x 16, header 0x02, 0x02; a missing font or glyph is blank.
  r.buffer[0] = 0x02;
  r.buffer[1] = 0x02;
  uint8_t pattern[32] = {};
  uint16_t jis = static_cast<uint16_t>(r.dh << 8 | r.dl);
  if (fonts_ == nullptr || !fonts_->Kanji16(jis, pattern)) std::memset(pattern, 0, sizeof pattern);
  std::memcpy(r.buffer + 2, pattern, sizeof pattern);
}
