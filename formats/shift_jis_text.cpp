/*
 * Converts titles between UTF-8 and code page 932 one character at a time, so that a character
 * that fails costs one substitute and leaves its neighbours intact. ShiftJisOf first has
 * Characters part the text, and Utf8OfShiftJis parts its input by the lead-byte test.
 */
#include "formats/shift_jis_text.h"

#include <cstdint>
#include <vector>

#include "formats/text_converter.h"

namespace {

// Code points of UTF-8 text, each as its UTF-8 bytes; bytes that are not UTF-8 as Latin-1.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> characters;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  for (size_t i = 0; i < text.size();) {
    uint8_t lead = byte(i);
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                   : (lead & 0xF8) == 0xF0 ? 4 : 0;
    // The leads 0xC0 and 0xC1 could only spell ASCII in two bytes, which UTF-8 forbids, so they
    // are taken as Latin-1.
    bool valid = length > 0 && i + length <= text.size() && (length == 1 || lead >= 0xC2);
    for (size_t k = 1; valid && k < length; ++k) valid = (byte(i + k) & 0xC0) == 0x80;
    if (valid) {
      characters.push_back(text.substr(i, length));
      i += length;
    } else {
      // A Latin-1 byte becomes its two-byte UTF-8 form: 0xE9 gives 0xC3 0xA9.
      characters.push_back({static_cast<char>(0xC0 | (lead >> 6)), static_cast<char>(0x80 | (lead & 0x3F))});
      ++i;
    }
  }
  return characters;
}

}  // namespace

std::string ShiftJisOf(const std::string& text, size_t maxBytes) {
  TextConverter toSjis("CP932", "UTF-8");
  std::string out;
  for (const std::string& character : Characters(text)) {
    std::string converted;
    uint8_t first = static_cast<uint8_t>(character[0]);
    if (first < 0x20 || first == 0x7F) {
      converted = " ";  // control characters have no place in a title field
    } else if (!toSjis.Usable() || !toSjis.Convert(character, converted) || converted.empty()) {
      converted = "?";
    }
    // Stops at the first character that does not fit, even if a later, shorter one would, so the
    // result stays an unbroken beginning of the text.
    if (out.size() + converted.size() > maxBytes) break;
    out += converted;
  }
  return out;
}

std::string Utf8OfShiftJis(const std::string& sjis) {
  TextConverter toUtf8("UTF-8", "CP932");
  std::string out;
  for (size_t i = 0; i < sjis.size();) {
    uint8_t lead = static_cast<uint8_t>(sjis[i]);
    size_t length = IsShiftJisLeadByte(lead) && i + 1 < sjis.size() ? 2 : 1;
    std::string converted;
    if (toUtf8.Usable() && toUtf8.Convert(sjis.substr(i, length), converted)) {
      out += converted;
    } else {
      // A pair that fails is passed over whole and gives one mark for both bytes.
      out += "\xEF\xBF\xBD";
    }
    i += length;
  }
  return out;
}
