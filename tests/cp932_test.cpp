// The project's own CP932 table (formats/cp932.h, the page's Shift-JIS) against glibc's iconv,
// code by code: every single byte and double-byte code read, every character of the Basic
// Multilingual Plane written, and whole texts that iconv refuses refused too.
#include "formats/cp932.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

namespace {

// glibc's conversion of a whole text, or nullopt when it refuses some of it.
class Glibc {
 public:
  Glibc(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Glibc() {
    if (usable()) iconv_close(cd_);
  }
  bool usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  std::optional<std::string> Convert(const std::string& in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out(in.size() * 4 + 8, '\0');
    char* source = const_cast<char*>(in.data());
    size_t sourceLeft = in.size();
    char* target = out.data();
    size_t targetLeft = out.size();
    if (iconv(cd_, &source, &sourceLeft, &target, &targetLeft) == static_cast<size_t>(-1)) return std::nullopt;
    // A text cut off inside a code is refused at its end.
    if (iconv(cd_, nullptr, nullptr, &target, &targetLeft) == static_cast<size_t>(-1)) return std::nullopt;
    out.resize(out.size() - targetLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

std::optional<std::string> Ours(bool toUtf8, const std::string& in) {
  std::string out = "untouched";
  const bool ok = toUtf8 ? cp932::ToUtf8(in, out) : cp932::FromUtf8(in, out);
  if (!ok) {
    EXPECT_EQ(out, "untouched") << "a refused text leaves the output alone";
    return std::nullopt;
  }
  return out;
}

std::string Hex(const std::string& bytes) {
  std::string text;
  char cell[4];
  for (unsigned char c : bytes) {
    std::snprintf(cell, sizeof cell, "%02X ", c);
    text += cell;
  }
  return text;
}

std::string Utf8Of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

TEST(Cp932, EveryCodeReadsAsGlibcReadsIt) {
  Glibc glibc("UTF-8", "CP932");
  ASSERT_TRUE(glibc.usable());
  int characters = 0;
  for (int first = 0; first < 0x100; ++first) {
    for (int second = -1; second < 0x100; ++second) {
      std::string code(1, static_cast<char>(first));
      if (second >= 0) code += static_cast<char>(second);
      const std::optional<std::string> theirs = glibc.Convert(code);
      ASSERT_EQ(Ours(true, code), theirs) << "code " << Hex(code);
      if (theirs && (second < 0 || first >= 0x80)) ++characters;
    }
  }
  // The single bytes and JIS X 0208, NEC's row 13, the IBM extensions and the user rows.
  EXPECT_GT(characters, 9700);
}

TEST(Cp932, EveryCharacterWritesAsGlibcWritesIt) {
  Glibc glibc("CP932", "UTF-8");
  ASSERT_TRUE(glibc.usable());
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    const std::string utf8 = Utf8Of(c);
    ASSERT_EQ(Ours(false, utf8), glibc.Convert(utf8)) << "U+" << std::hex << static_cast<uint32_t>(c);
  }
  EXPECT_EQ(Ours(false, Utf8Of(0x1F3B9)), std::nullopt) << "beyond the plane: no code";
}

TEST(Cp932, TextsThatIconvRefusesAreRefused) {
  Glibc toUtf8("UTF-8", "CP932"), fromUtf8("CP932", "UTF-8");
  const std::string cp932Texts[] = {
      "PIANO\x82",          // cut off after a lead byte
      "\x82\xA0\x87\x40z",  // kana, a circled one, a letter
      "\x81\x7F",           // a trail byte that is none
      "\x82\xA0\xA0",       // a single byte that is no character
  };
  for (const std::string& text : cp932Texts) EXPECT_EQ(Ours(true, text), toUtf8.Convert(text)) << Hex(text);
  const std::string utf8Texts[] = {
      "\xE3\x81",                  // cut off inside a character
      "\xC0\xAF",                  // an overlong slash
      "\xED\xA0\x80",              // a surrogate
      "ok \xE2\x91\xA0 \xC2\xA5",  // a circled one and a yen sign
      "\xE2\x82\xAC",              // the euro sign, which CP932 lacks
  };
  for (const std::string& text : utf8Texts) EXPECT_EQ(Ours(false, text), fromUtf8.Convert(text)) << Hex(text);
}

}  // namespace
