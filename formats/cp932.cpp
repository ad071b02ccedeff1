/*
 * Converts text between CP932 and UTF-8 one character at a time, through the lookup tables of
 * cp932_table.inc. ToUtf8 groups bytes into codes and passes each through Decode and AppendUtf8;
 * FromUtf8 goes the other way through NextUtf8 and Encode. Both build the result in a local string
 * and stop at the first failure.
 */
#include "formats/cp932.h"

#include <algorithm>
#include <iterator>

namespace {

#include "cp932_table.inc"

// Row of a lead byte in kDoubleByte, the second range following straight on the first: 0x9F gives
// 30, 0xE0 gives 31. ToUtf8 also takes -1 to mean that the byte stands alone.
constexpr int LeadIndex(uint8_t lead) {
  if (lead >= 0x81 && lead <= 0x9F) return lead - 0x81;
  if (lead >= 0xE0 && lead <= 0xFC) return lead - 0xE0 + (0x9F - 0x81 + 1);
  return -1;
}

// 0x7F is no trail byte and has no column, so 0x7E and 0x80 are neighbours.
constexpr int TrailIndex(uint8_t trail) {
  if (trail < kFirstTrail || trail > 0xFC || trail == 0x7F) return -1;
  return trail - kFirstTrail - (trail > 0x7F ? 1 : 0);
}

// There is no four-byte form, so c must not exceed 0xFFFF.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The next character of UTF-8 text from i; nullopt for a malformed or cut-off sequence.
std::optional<char32_t> NextUtf8(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  const int more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2
                 : (lead & 0xF8) == 0xF0 ? 3 : -1;
  // i moves only on success; the caller must pass i below text.size(), since the lead is read
  // unchecked.
  if (more < 0 || i + static_cast<size_t>(more) >= text.size()) return std::nullopt;
  char32_t c = more == 0 ? lead : lead & (0x3F >> more);
  for (int k = 1; k <= more; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms (C0 80 would give 0, below the 0x80 that two bytes start at),
  // surrogates and values past Unicode's end.
  if (c < kLeast[more] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return std::nullopt;
  i += static_cast<size_t>(more) + 1;
  return c;
}

}  // namespace

namespace cp932 {

std::optional<char32_t> Decode(uint16_t code) {
  if (code < 0x100) {
    if (code < 0x80) return code;
    // Zero marks an unassigned code in both decoding tables; code 0 itself has already returned
    // above.
    if (kSingleByte[code] == 0) return std::nullopt;
    return kSingleByte[code];
  }
  const int lead = LeadIndex(static_cast<uint8_t>(code >> 8));
  const int trail = TrailIndex(static_cast<uint8_t>(code & 0xFF));
  if (lead < 0 || trail < 0 || kDoubleByte[lead][trail] == 0) return std::nullopt;
  return kDoubleByte[lead][trail];
}

std::optional<uint16_t> Encode(char32_t character) {
  if (character > 0xFFFF) return std::nullopt;
  // The binary search needs kEncode sorted by its first column, the character; the second is the
  // code.
  const auto* found = std::lower_bound(std::begin(kEncode), std::end(kEncode), character,
                                       [](const uint16_t (&entry)[2], char32_t c) { return entry[0] < c; });
  if (found == std::end(kEncode) || (*found)[0] != character) return std::nullopt;
  return (*found)[1];
}

bool ToUtf8(std::string_view cp932Text, std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < cp932Text.size(); ++i) {
    uint16_t code = static_cast<uint8_t>(cp932Text[i]);
    if (LeadIndex(static_cast<uint8_t>(code)) >= 0) {
      if (i + 1 >= cp932Text.size()) return false;
      // Takes the trail byte too, so the loop's own step lands on the next character: 82 A0
      // becomes 0x82A0.
      code = static_cast<uint16_t>(code << 8 | static_cast<uint8_t>(cp932Text[++i]));
    }
    const std::optional<char32_t> character = Decode(code);
    if (!character) return false;
    AppendUtf8(*character, out);
  }
  utf8 = std::move(out);
  return true;
}

bool FromUtf8(std::string_view utf8, std::string& cp932Text) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const std::optional<char32_t> character = NextUtf8(utf8, i);
    if (!character) return false;
    const std::optional<uint16_t> code = Encode(*character);
    if (!code) return false;
    if (*code >= 0x100) out += static_cast<char>(*code >> 8);
    out += static_cast<char>(*code & 0xFF);
  }
  cp932Text = std::move(out);
  return true;
}

}  // namespace cp932
