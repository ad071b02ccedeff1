/*
 * Finds the scan code and character code of a key from a character, a key name or UTF-8 text,
 * using constant tables only, so calls may come in any order. KeyForCharacter is the base of the
 * other two. KeyboardBytes reduces text to single bytes and accepts it only if KeyForCharacter
 * knows them all. KeyByName tries the named keys, then the function keys, then a single character
 * by way of both.
 */
#include "host/input/pc98_keys.h"

#include "machine/services.h"

namespace {

// PC-98 scan codes of the printable ASCII characters, unshifted and shifted on the same key.
struct CharacterKey {
  char code;
  uint8_t scan;
};
// Letters are absent because KeyForCharacter settles them from kLetterScans first. Characters on
// one key share its scan code and differ only in the character code.
constexpr CharacterKey kAsciiKeys[] = {
    {'1', 0x01}, {'!', 0x01}, {'2', 0x02}, {'"', 0x02}, {'3', 0x03}, {'#', 0x03},
    {'4', 0x04}, {'$', 0x04}, {'5', 0x05}, {'%', 0x05}, {'6', 0x06}, {'&', 0x06},
    {'7', 0x07}, {'\'', 0x07}, {'8', 0x08}, {'(', 0x08}, {'9', 0x09}, {')', 0x09},
    {'0', 0x0A}, {'-', 0x0B}, {'=', 0x0B}, {'^', 0x0C}, {'`', 0x0C}, {'\\', 0x0D},
    {'|', 0x0D}, {'@', 0x1A}, {'~', 0x1A}, {'[', 0x1B}, {'{', 0x1B}, {';', 0x26},
    {'+', 0x26}, {':', 0x27}, {'*', 0x27}, {']', 0x28}, {'}', 0x28}, {',', 0x30},
    {'<', 0x30}, {'.', 0x31}, {'>', 0x31}, {'/', 0x32}, {'?', 0x32}, {'_', 0x33},
    {' ', 0x34},
};
// Letters by their place in the alphabet.
constexpr uint8_t kLetterScans[26] = {
    0x1D, 0x2D, 0x2B, 0x1F, 0x12, 0x20, 0x21, 0x22, 0x17, 0x23, 0x24, 0x25, 0x2F,  // A..M
    0x2E, 0x18, 0x19, 0x10, 0x13, 0x1E, 0x14, 0x16, 0x2C, 0x11, 0x2A, 0x15, 0x29,  // N..Z
};
// The kana keys for the half-width katakana 0xA1..0xDF (shifted small kana on the same key).
constexpr uint8_t kKanaScans[0xDF - 0xA1 + 1] = {
    0x31, 0x1B, 0x28, 0x30, 0x32, 0x0A, 0x03, 0x12, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,  // A1..AE
    0x29, 0x0D, 0x03, 0x12, 0x04, 0x05, 0x06, 0x14, 0x21, 0x22, 0x27, 0x2D, 0x2A, 0x1F,  // AF..BC
    0x13, 0x19, 0x2B, 0x10, 0x1D, 0x29, 0x11, 0x1E, 0x16, 0x17, 0x01, 0x30, 0x24, 0x20,  // BD..CA
    0x2C, 0x02, 0x0C, 0x0B, 0x23, 0x2E, 0x28, 0x32, 0x2F, 0x07, 0x08, 0x09, 0x18, 0x25,  // CB..D8
    0x31, 0x26, 0x33, 0x0A, 0x15, 0x1A, 0x1B,                                            // D9..DF
};

struct NamedKey {
  const char* name;
  KeyCodes key;
};
// Names must be in capitals here, since KeyByName compares them with the upper-cased input. A
// character code of 0 marks a key that types nothing.
constexpr NamedKey kNamedKeys[] = {
    {"ESC", {kScanEsc, kCharEsc}},      {"RET", {kScanReturn, kCharReturn}},  {"SPACE", {kScanSpace, 0x20}},
    {"BS", {kScanBackspace, kCharBackspace}}, {"ROLLUP", {kScanRollUp, 0}},  {"ROLLDOWN", {kScanRollDown, 0}},
    {"UP", {kScanUp, 0}},           {"DOWN", {kScanDown, 0}},      {"LEFT", {kScanLeft, 0}},
    {"RIGHT", {kScanRight, 0}},     {"SHIFT", {kScanShift, 0}},    {"DEL", {kScanDelete, 0x7F}},
};

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return text;
}

}  // namespace

std::optional<KeyCodes> KeyForCharacter(uint8_t code) {
  // Both cases give the same scan code but keep their own character code: 'b' is 0x2D with 0x62,
  // 'B' is 0x2D with 0x42.
  if (code >= 'a' && code <= 'z') return KeyCodes{kLetterScans[code - 'a'], code};
  if (code >= 'A' && code <= 'Z') return KeyCodes{kLetterScans[code - 'A'], code};
  // 0xB1 is entry 16, scan code 0x03, the same key as its small form 0xA7 at entry 6.
  if (code >= 0xA1 && code <= 0xDF) return KeyCodes{kKanaScans[code - 0xA1], code};
  for (const CharacterKey& key : kAsciiKeys)
    if (static_cast<uint8_t>(key.code) == code) return KeyCodes{key.scan, code};
  // Control codes such as 0x0D end here; Return is found by name only.
  return std::nullopt;
}

// All or nothing: one character without a key rejects the whole text, while empty text gives an
// empty list, not nullopt.
std::optional<std::vector<uint8_t>> KeyboardBytes(const std::string& utf8) {
  std::vector<uint8_t> codes;
  for (size_t i = 0; i < utf8.size();) {
    uint8_t lead = static_cast<uint8_t>(utf8[i]);
    if (lead < 0x80) {
      codes.push_back(lead);
      ++i;
      continue;
    }
    // Half-width katakana U+FF61..U+FF9F are EF BD A1..BF and EF BE 80..9F in UTF-8.
    if (lead == 0xEF && i + 2 < utf8.size()) {
      uint8_t second = static_cast<uint8_t>(utf8[i + 1]);
      uint8_t third = static_cast<uint8_t>(utf8[i + 2]);
      // The bytes EF BD B1 give 0xF000 | 0xF40 | 0x31 = 0xFF71, which becomes 0xFF71 - 0xFF61 +
      // 0xA1 = 0xB1 below.
      uint32_t codePoint = 0xF000 | ((second & 0x3F) << 6) | (third & 0x3F);
      if ((second & 0xC0) == 0x80 && (third & 0xC0) == 0x80 && codePoint >= 0xFF61 &&
          codePoint <= 0xFF9F) {
        codes.push_back(static_cast<uint8_t>(codePoint - 0xFF61 + 0xA1));
        i += 3;
        continue;
      }
    }
    return std::nullopt;
  }
  // Bytes below 0x80 were taken unchecked above, so control characters are turned away here.
  for (uint8_t code : codes)
    if (!KeyForCharacter(code)) return std::nullopt;
  return codes;
}

std::optional<KeyCodes> KeyByName(const std::string& name) {
  std::string upper = Upper(name);
  for (const NamedKey& named : kNamedKeys)
    if (upper == named.name) return named.key;
  // A lone "F" is left for the character lookup below.
  if (upper.size() >= 2 && upper[0] == 'F') {
    std::string digits = upper.substr(1);
    // Relies on the scan codes of F1 to F10 being consecutive; "F3" gives kScanF1 + 2.
    if (digits == "10") return KeyCodes{static_cast<uint8_t>(kScanF1 + 9), 0};
    if (digits.size() == 1 && digits[0] >= '1' && digits[0] <= '9')
      return KeyCodes{static_cast<uint8_t>(kScanF1 + digits[0] - '1'), 0};
  }
  // Takes the name as given, not the upper-cased copy, so that "a" keeps the character code 0x61.
  std::optional<std::vector<uint8_t>> codes = KeyboardBytes(name);
  if (codes && codes->size() == 1) return KeyForCharacter((*codes)[0]);
  return std::nullopt;
}
