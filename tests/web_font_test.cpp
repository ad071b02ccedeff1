// The page's font file (tools/make_web_font.py, read by web/page_fonts.cpp) against the
// desktop's fonts, read through FreeType: every JIS X 0201 and JIS X 0208 glyph the same.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "host/window/freetype_fonts.h"
#include "web/page_fonts.h"

namespace {

std::vector<uint8_t> FontFile() {
  std::ifstream in(TAVIK_WEB_FONT, std::ios::binary);
  // A file that cannot be opened yields an empty vector, not an error, so the test's Loaded()
  // check has to report it.
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(WebFont, EveryGlyphIsTheDesktops) {
  PageFonts page(FontFile());
  ASSERT_TRUE(page.Loaded()) << TAVIK_WEB_FONT;
  FreeTypeFonts desktop;
  int drawn = 0;
  for (int code = 0; code < 256; ++code) {
    uint8_t ours[16], theirs[16];
    const bool has = page.Half16(static_cast<uint8_t>(code), ours);
    ASSERT_EQ(has, desktop.Half16(static_cast<uint8_t>(code), theirs)) << "half-width " << code;
    // Compared even when has is false, so both readers must fill all 16 bytes for a missing glyph
    // too; otherwise this would read uninitialized arrays.
    ASSERT_EQ(std::memcmp(ours, theirs, sizeof ours), 0) << "half-width " << code;
    drawn += has;
  }
  // JIS X 0208 rows and cells run from 0x21 to 0x7E; going one past each end checks that both
  // readers treat codes outside the table alike.
  for (int row = 0x20; row <= 0x7F; ++row) {
    for (int cell = 0x20; cell <= 0x7F; ++cell) {
      const uint16_t jis = static_cast<uint16_t>(row << 8 | cell);
      uint8_t ours[32], theirs[32];
      const bool has = page.Kanji16(jis, ours);
      ASSERT_EQ(has, desktop.Kanji16(jis, theirs)) << std::hex << "JIS " << jis;
      ASSERT_EQ(std::memcmp(ours, theirs, sizeof ours), 0) << std::hex << "JIS " << jis;
      drawn += has;
    }
  }
  // Two readers that found no glyphs would agree everywhere, so the count proves real ones were
  // compared.
  EXPECT_GT(drawn, 7000) << "the kana, kanji and symbols, and the half-width codes";
}

TEST(WebFont, AFileThatIsNoneGivesBlankGlyphs) {
  PageFonts page(std::vector<uint8_t>{'T', 'V', 'K', 'F', 0xFF});
  EXPECT_FALSE(page.Loaded());
  uint8_t pattern[32];
  // The nonzero fill shows that the failing call itself blanks the pattern.
  std::memset(pattern, 0xAA, sizeof pattern);
  EXPECT_FALSE(page.Kanji16(0x2422, pattern));
  EXPECT_EQ(pattern[0], 0);
}

}  // namespace
