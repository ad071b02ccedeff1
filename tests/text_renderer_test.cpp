// Text, kanji, symbols, large figures and the meter, read back from the planes.
#include "screen/text_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "host/window/freetype_fonts.h"
#include "screen/glyph_data.h"
#include "tests/screen_pixels.h"

namespace {

// A kanji font that records the codes asked for and answers a pattern made from the code, so a
// cell shows which code was fetched.
class RecordingKanjiFont : public FontSource {
 public:
  bool Kanji16(uint16_t jisCode, uint8_t pattern[32]) override {
    asked.push_back(jisCode);
    for (int row = 0; row < 16; ++row) {
      pattern[2 * row] = static_cast<uint8_t>(jisCode >> 8);
      pattern[2 * row + 1] = static_cast<uint8_t>(jisCode);
    }
    return true;
  }
  bool Half16(uint8_t, uint8_t pattern[16]) override {
    std::memset(pattern, 0, 16);
    return true;
  }
  std::vector<uint16_t> asked;
};

using Planes = std::array<std::vector<uint8_t>, 4>;

class TextRendererTest : public ::testing::Test {
 protected:
  TextRendererTest() : rig(Config()) { SetVideoMode(0x55); }
  MachineConfig Config() {
    MachineConfig config;
    config.fonts = &font;
    return config;
  }
  uint8_t Byte(int plane, int offset) { return rig.machine().graphics.Plane(0, plane)[offset]; }
  Planes Snapshot() {
    Planes planes;
    for (int k = 0; k < 4; ++k) {
      const uint8_t* p = rig.machine().graphics.Plane(0, k);
      planes[k].assign(p, p + 32000);
    }
    return planes;
  }
  // The 16 rows of one column of a cell in plane k.
  std::vector<uint8_t> Column(int plane, int pos) {
    std::vector<uint8_t> rows;
    for (int row = 0; row < 16; ++row) rows.push_back(Byte(plane, pos + 80 * row));
    return rows;
  }

  RecordingKanjiFont font;
  HeadlessMachine rig;
};

std::vector<uint8_t> FontRows(uint8_t c) {
  const unsigned index = c < 0x80 ? c - 0x20u : c - 0x40u;
  return {FontData + index * 16, FontData + index * 16 + 16};
}

std::vector<uint8_t> Inverted(std::vector<uint8_t> rows) {
  for (uint8_t& r : rows) r = static_cast<uint8_t>(~r);
  return rows;
}

TEST_F(TextRendererTest, ColourByteRulePerPlane) {
  const int pos = PlaneOffsetAt(80, 100);
  struct Case {
    uint8_t colour;
    const char* planes;  // per plane: F foreground only, B background only, 1 both, 0 neither
  };
  for (const Case& c : std::vector<Case>{{0x97, "1FFB"}, {0x0F, "FFFF"}, {0xF0, "BBBB"},
                                         {0x99, "1001"}, {0x00, "0000"}, {0x21, "FB00"}}) {
    FillPage(rig.machine(), 0, 5);
    EXPECT_EQ(DrawText(static_cast<uint16_t>(pos), "g", c.colour), 0);
    for (int k = 0; k < 4; ++k) {
      std::vector<uint8_t> expected(16, 0x00);
      if (c.planes[k] == '1') expected.assign(16, 0xFF);
      if (c.planes[k] == 'F') expected = FontRows('g');
      if (c.planes[k] == 'B') expected = Inverted(FontRows('g'));
      EXPECT_EQ(Column(k, pos), expected) << "colour " << std::hex << int(c.colour) << " plane " << k;
    }
  }
}

TEST_F(TextRendererTest, HalfWidthCodesAndSkippedBytes) {
  // The cell of 0x5C is the yen sign, 0x7F a solid block, katakana from their own glyphs.
  EXPECT_NE(FontRows(0x5C), FontRows('/'));
  EXPECT_EQ(FontRows(0x7F), std::vector<uint8_t>(16, 0xFF));
  EXPECT_NE(FontRows(0xB1), std::vector<uint8_t>(16, 0x00));
  EXPECT_EQ(FontRows(0x20), std::vector<uint8_t>(16, 0x00));

  // Control bytes take no column; an empty text draws nothing.
  struct Case {
    const char* text;
    const char* same;
  };
  for (const Case& c : std::vector<Case>{{"A\tB\nC", "ABC"},
                                         {"\x01\x1F" "AB", "AB"},
                                         {"AB\x89", "AB"},
                                         {"ｱｲ\x9F", "ｱｲ"},
                                         {"", ""}}) {
    FillPage(rig.machine(), 0, 0);
    DrawText(PlaneOffsetAt(0, 0), c.same, 0x07);
    const Planes expected = Snapshot();
    FillPage(rig.machine(), 0, 0);
    EXPECT_EQ(DrawText(PlaneOffsetAt(0, 0), c.text, 0x07), 0);
    EXPECT_TRUE(Snapshot() == expected) << c.text;
  }
}

TEST_F(TextRendererTest, ShiftJisPairsAreFetchedByJisCode) {
  struct Case {
    const char* text;
    std::vector<uint16_t> codes;
  };
  for (const Case& c : std::vector<Case>{{"演", {0x3169}},
                                         {"奏", {0x4155}},
                                         {"■", {0x2223}},
                                         {"♪", {0x2276}},
                                         {"P:演奏", {0x3169, 0x4155}},
                                         {"\xE0\x40", {0x5F21}},
                                         {"\x81\x9F", {0x2221}}}) {
    font.asked.clear();
    DrawText(PlaneOffsetAt(0, 0), c.text, 0x0F);
    EXPECT_EQ(font.asked, c.codes) << c.text;
  }

  // A lead byte of 0x80 fetches nothing and shows the pattern last fetched.
  font.asked.clear();
  FillPage(rig.machine(), 0, 0);
  DrawText(PlaneOffsetAt(0, 0), "奏\x80\x41Z", 0x0F);
  EXPECT_EQ(font.asked, std::vector<uint16_t>{0x4155});
  EXPECT_EQ(Column(0, 2), std::vector<uint8_t>(16, 0x41));
  EXPECT_EQ(Column(0, 3), std::vector<uint8_t>(16, 0x55));
  EXPECT_EQ(Column(0, 4), FontRows('Z')) << "the text goes on after the pair";
}

TEST_F(TextRendererTest, KanjiCellsOfTheMenuEntry) {
  // "P:演奏" with the real 16-dot font: two half-width cells, then two 16 x 16 cells.
  FreeTypeFonts realFont;
  uint8_t en[32], sou[32];
  ASSERT_TRUE(realFont.Kanji16(0x3169, en));
  ASSERT_TRUE(realFont.Kanji16(0x4155, sou));
  rig.machine().keyboard.Reset(&realFont);
  const int pos = PlaneOffsetAt(96, 260);
  FillPage(rig.machine(), 0, 13);
  DrawText(static_cast<uint16_t>(pos), "P:演奏", 0xD0);
  // Colour 0 on 13 (planes 0, 2, 3 background): plane 0 shows the inverted pattern, plane 1 none.
  for (int row = 0; row < 16; ++row) {
    const int at = pos + 80 * row;
    EXPECT_EQ(Byte(0, at), static_cast<uint8_t>(~FontRows('P')[row])) << row;
    EXPECT_EQ(Byte(0, at + 1), static_cast<uint8_t>(~FontRows(':')[row])) << row;
    EXPECT_EQ(Byte(0, at + 2), static_cast<uint8_t>(~en[2 * row])) << row;
    EXPECT_EQ(Byte(0, at + 3), static_cast<uint8_t>(~en[2 * row + 1])) << row;
    EXPECT_EQ(Byte(0, at + 4), static_cast<uint8_t>(~sou[2 * row])) << row;
    EXPECT_EQ(Byte(0, at + 5), static_cast<uint8_t>(~sou[2 * row + 1])) << row;
    EXPECT_EQ(Byte(1, at + 3), 0x00) << row;
    EXPECT_EQ(Byte(0, at + 6), 0xFF) << "the seventh column is not touched";
  }
  int lit = 0;
  for (uint8_t b : en) lit += __builtin_popcount(b);
  EXPECT_GT(lit, 40) << "the kanji font gave a real pattern";
  rig.machine().keyboard.Reset(&font);
}

TEST_F(TextRendererTest, PaddedTextFillsItsWidth) {
  struct Case {
    const char* text;
    int width;
    int lastDrawn;  // columns 0..lastDrawn change, the next does not
  };
  for (const Case& c : std::vector<Case>{{"PIANO001.FIL", 12, 11},
                                         {"", 16, 15},
                                         {"AB", 5, 4},
                                         {"LONGER", 3, 5},
                                         {"演", 4, 3}}) {
    FillPage(rig.machine(), 0, 0);
    DrawPaddedText(PlaneOffsetAt(0, 0), c.text, 0x60, c.width);
    // Background 6 lights planes 1 and 2 under every drawn cell (blank or not).
    for (int column = 0; column <= c.lastDrawn + 1; ++column) {
      const bool drawn = column <= c.lastDrawn;
      const std::vector<uint8_t> rows = Column(1, column);
      const bool changed = rows != std::vector<uint8_t>(16, 0x00);
      EXPECT_EQ(changed, drawn) << c.text << " column " << column;
    }
  }
}

TEST_F(TextRendererTest, SymbolsTakeTwoColumns) {
  FillPage(rig.machine(), 0, 0);
  DrawSymbols(PlaneOffsetAt(0, 0), "A?B", 0x0F);
  for (int row = 0; row < 16; ++row) {
    EXPECT_EQ(Byte(0, 80 * row), SymbolGlyphs[1][2 * row]);
    EXPECT_EQ(Byte(0, 80 * row + 1), SymbolGlyphs[1][2 * row + 1]);
    EXPECT_EQ(Byte(0, 80 * row + 2), SymbolGlyphs[2][2 * row]) << "'?' takes no room";
    EXPECT_EQ(Byte(0, 80 * row + 3), SymbolGlyphs[2][2 * row + 1]);
  }
  // Symbols without a glyph draw an empty cell of the background colour.
  FillPage(rig.machine(), 0, 0);
  DrawSymbols(PlaneOffsetAt(0, 0), "NZ", 0xF0);
  EXPECT_EQ(Column(0, 3), std::vector<uint8_t>(16, 0xFF));
  EXPECT_EQ(Column(0, 4), std::vector<uint8_t>(16, 0x00));
  // Every glyph that is shown has pixels.
  for (int i = 0; i < 14; ++i) {
    int lit = 0;
    for (uint8_t b : SymbolGlyphs[i]) lit += __builtin_popcount(b);
    EXPECT_GT(lit, 10) << "symbol " << i;
  }
}

TEST_F(TextRendererTest, BigFiguresAndTheirPlaneCodes) {
  // "8" lights every segment: every other figure lies inside it.
  for (int d = 0; d < 10; ++d) {
    for (int row = 0; row < 40; ++row) {
      EXPECT_EQ(BigFigures[d][row] & ~BigFigures[8][row], 0u) << d << " row " << row;
    }
  }
  // A blank shows as 0, a letter takes no room.
  struct Same {
    const char* text;
    const char* as;
  };
  for (const Same& c : std::vector<Same>{{" 5", "05"}, {"A5", "5"}, {"5:", "5"}, {"", ""}}) {
    FillPage(rig.machine(), 0, 0);
    DrawBigDigits(PlaneOffsetAt(0, 0), c.as, 0x1111);
    const Planes expected = Snapshot();
    FillPage(rig.machine(), 0, 0);
    EXPECT_EQ(DrawBigDigits(PlaneOffsetAt(0, 0), c.text, 0x1111), 0);
    EXPECT_TRUE(Snapshot() == expected) << c.text;
  }

  // Per plane: 1 OR, 2 clear, 3 copy, 4 copy inverted, others (and 0) untouched; modulo 8.
  const uint32_t shape = BigFigures[8][2];
  const auto b = static_cast<uint8_t>(shape >> 16);  // pixels 8..15 of row 2
  ASSERT_NE(b, 0);
  struct Code {
    uint16_t ops;
    uint8_t after[4];  // byte 1 of row 2 in planes 0..3, 0x5A before
  };
  for (const Code& c : std::vector<Code>{
           {0x4321, {uint8_t(0x5A | b), uint8_t(0x5A & ~b), b, uint8_t(~b)}},
           {0x0765, {0x5A, 0x5A, 0x5A, 0x5A}},
           {0xCBA9, {uint8_t(0x5A | b), uint8_t(0x5A & ~b), b, uint8_t(~b)}}}) {
    FillPage(rig.machine(), 0, 0);
    for (int k = 0; k < 4; ++k) rig.machine().graphics.Plane(0, k)[161] = 0x5A;
    DrawBigDigits(PlaneOffsetAt(0, 0), "8", c.ops);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(Byte(k, 161), c.after[k]) << std::hex << c.ops << " plane " << k;
    }
  }
  // The four bytes of a row are its bits 31..24, 23..16, 15..8, 7..0, and the next figure
  // starts four columns on.
  FillPage(rig.machine(), 0, 0);
  DrawBigDigits(PlaneOffsetAt(0, 0), "88", 0x0003);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Byte(0, 80 * 20 + i), static_cast<uint8_t>(BigFigures[8][20] >> (24 - 8 * (i % 4))));
  }
}

TEST_F(TextRendererTest, MeterDots) {
  struct Case {
    int units;
    std::vector<uint8_t> row;
  };
  const int pos = PlaneOffsetAt(520, 98);
  for (const Case& c : std::vector<Case>{
           {0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
           {1, {0x40, 0, 0, 0, 0, 0, 0, 0, 0}},
           {4, {0x55, 0, 0, 0, 0, 0, 0, 0, 0}},
           {5, {0x55, 0x40, 0, 0, 0, 0, 0, 0, 0}},
           {35, {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x54}},
           {36, std::vector<uint8_t>(9, 0x55)},
           {40, std::vector<uint8_t>(9, 0x55)}}) {
    FillPage(rig.machine(), 0, 8);  // plane 3 set: it stays
    for (int k = 0; k < 3; ++k) std::memset(rig.machine().graphics.Plane(0, k), 0xAA, 32000);
    DrawMeter(static_cast<uint16_t>(pos), c.units);
    for (int row = 0; row < 10; ++row) {
      for (int b = 0; b < 9; ++b) {
        for (int k = 0; k < 3; ++k) {
          ASSERT_EQ(Byte(k, pos + 80 * row + b), c.row[b]) << c.units << " row " << row;
        }
        ASSERT_EQ(Byte(3, pos + 80 * row + b), 0xFF);
      }
    }
    EXPECT_EQ(Byte(0, pos + 80 * 10), 0xAA) << "ten rows only";
    EXPECT_EQ(Byte(0, pos + 9), 0xAA) << "nine bytes only";
  }
  // One unit: pixel column 1 of the bar is colour 7 over a cleared background.
  FillPage(rig.machine(), 0, 0);
  DrawMeter(static_cast<uint16_t>(pos), 1);
  EXPECT_EQ(PixelRow(rig.machine(), 0, 520, 524, 98), "07000");
}

}  // namespace
