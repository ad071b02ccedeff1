// The PC-98 keyboard's code table: the scan code and character code each key gives, by the key's
// name (as key scripts and the README name them), by the character it types, and for UTF-8
// text. Key scripts, the window's keys and the mouse take their codes from here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The character codes of the PC-98 keys that have one besides their scan code.
constexpr uint8_t kCharEsc = 0x1B;
constexpr uint8_t kCharReturn = 0x0D;
constexpr uint8_t kCharBackspace = 0x08;
constexpr uint8_t kCharTab = 0x09;
constexpr uint8_t kCharDelete = 0x7F;
constexpr uint8_t kCharYen = 0x5C;  // the yen sign's code in JIS X 0201

struct KeyCodes {
  uint8_t scanCode = 0;
  uint8_t charCode = 0;
};

// A key by its name (ESC RET SPACE BS DEL ROLLUP ROLLDOWN UP DOWN LEFT RIGHT F1..F10 SHIFT, in
// any case), or one character that a key types.
std::optional<KeyCodes> KeyByName(const std::string& name);
// The key that types a character code (ASCII, or a half-width katakana byte 0xA1..0xDF).
std::optional<KeyCodes> KeyForCharacter(uint8_t code);

// UTF-8 text to the single-byte codes of the PC-98 keyboard (ASCII, and U+FF61..U+FF9F as
// 0xA1..0xDF). nullopt when a character has no key.
std::optional<std::vector<uint8_t>> KeyboardBytes(const std::string& utf8);
