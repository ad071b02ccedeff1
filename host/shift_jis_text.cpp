/*
 * Converts text between UTF-8 and code page 932 one character at a time through iconv, so a
 * character that will not convert costs one replacement and not the rest of the string. Going to
 * Shift-JIS, the text is first split into UTF-8 characters, and the result stops at a byte limit.
 * Coming back, the lead byte decides whether one or two bytes are converted together. Each call
 * opens its own converter, so calls share no state.
 */
#include "host/shift_jis_text.h"

#include <iconv.h>

#include <cstdint>
#include <vector>

namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (Usable()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The whole of `in` converted, or false when iconv takes none of it.
  bool Convert(const std::string& in, std::string& out) {
    // The all-null call returns the descriptor to its initial state, so a conversion that failed
    // midway cannot affect the next one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> buffer(in.size() * 4 + 8);
    char* source = const_cast<char*>(in.data());
    size_t sourceLeft = in.size();
    char* target = buffer.data();
    size_t targetLeft = buffer.size();
    if (iconv(cd_, &source, &sourceLeft, &target, &targetLeft) == static_cast<size_t>(-1)) return false;
    out.assign(buffer.data(), target);
    return true;
  }

 private:
  iconv_t cd_;
};

// Code points of UTF-8 text, each as its UTF-8 bytes; bytes that are not UTF-8 as Latin-1.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> characters;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  for (size_t i = 0; i < text.size();) {
    uint8_t lead = byte(i);
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                   : (lead & 0xF8) == 0xF0 ? 4 : 0;
    // 0xC0 and 0xC1 match the two-byte mask but could only spell ASCII in an overlong form, so a
    // longer sequence needs a lead of at least 0xC2.
    bool valid = length > 0 && i + length <= text.size() && (length == 1 || lead >= 0xC2);
    for (size_t k = 1; valid && k < length; ++k) valid = (byte(i + k) & 0xC0) == 0x80;
    if (valid) {
      characters.push_back(text.substr(i, length));
      i += length;
    } else {
      // The stray byte's value becomes the code point: 0xE9 turns into 0xC3 0xA9. Only this byte
      // is consumed, so decoding resumes at the next one.
      characters.push_back({static_cast<char>(0xC0 | (lead >> 6)), static_cast<char>(0x80 | (lead & 0x3F))});
      ++i;
    }
  }
  return characters;
}

}  // namespace

std::string ShiftJisOf(const std::string& text, size_t maxBytes) {
  Converter toSjis("CP932", "UTF-8");
  std::string out;
  for (const std::string& character : Characters(text)) {
    std::string converted;
    uint8_t first = static_cast<uint8_t>(character[0]);
    if (first < 0x20 || first == 0x7F) {
      converted = " ";  // control characters have no place in a title field
    } else if (!toSjis.Usable() || !toSjis.Convert(character, converted) || converted.empty()) {
      converted = "?";
    }
    // The first character that does not fit ends the text, even if a shorter one follows.
    if (out.size() + converted.size() > maxBytes) break;
    out += converted;
  }
  return out;
}

std::string Utf8OfShiftJis(const std::string& sjis) {
  Converter toUtf8("UTF-8", "CP932");
  std::string out;
  for (size_t i = 0; i < sjis.size();) {
    uint8_t lead = static_cast<uint8_t>(sjis[i]);
    // A lead byte at the very end has no partner, so it is tried alone.
    size_t length = ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && i + 1 < sjis.size() ? 2 : 1;
    std::string converted;
    if (toUtf8.Usable() && toUtf8.Convert(sjis.substr(i, length), converted)) {
      out += converted;
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += length;
  }
  return out;
}
