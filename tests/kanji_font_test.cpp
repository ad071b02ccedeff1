// The kanji BIOS (INT 18h AH=14h) on the xfonts-shinonome fonts read through FreeType, and what
// happens when a font file is missing.
#include "host/window/freetype_fonts.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "tests/support/headless_machine.h"

namespace {

using Pattern = std::array<uint8_t, 32>;

// Reads one 16 x 16 pattern through the BIOS of the current machine.
Pattern ReadKanji(uint16_t jisCode) {
  uint8_t buffer[34];
  buffer[0] = buffer[1] = 0xEE;
  BiosRegisters registers;
  registers.ah = 0x14;
  registers.dh = static_cast<uint8_t>(jisCode >> 8);
  registers.dl = static_cast<uint8_t>(jisCode);
  registers.buffer = buffer;
  CallKeyboardBios(registers);
  EXPECT_EQ(buffer[0], 0x02);
  EXPECT_EQ(buffer[1], 0x02);
  Pattern pattern;
  std::copy(buffer + 2, buffer + 34, pattern.begin());
  return pattern;
}

int LitPixels(const Pattern& pattern) {
  int lit = 0;
  for (uint8_t byte : pattern) lit += __builtin_popcount(byte);
  return lit;
}

bool IsBlank(const Pattern& pattern) { return LitPixels(pattern) == 0; }

std::string FontFolder() { return FreeTypeFonts::kFontFolder; }

TEST(KanjiFontTest, BiosGivesDistinctPatternsForTheProgramsCharacters) {
  FreeTypeFonts fonts;
  MachineConfig config;
  config.fonts = &fonts;
  HeadlessMachine headless(config);

  // 演, 奏, ■, ♪: the characters the screen draws.
  const uint16_t codes[] = {0x3169, 0x4155, 0x2223, 0x2276};
  std::set<Pattern> seen;
  for (uint16_t code : codes) {
    const Pattern pattern = ReadKanji(code);
    EXPECT_GT(LitPixels(pattern), 8) << std::hex << code;
    seen.insert(pattern);
  }
  EXPECT_EQ(seen.size(), std::size(codes));

  // ■ is a solid square: rows 1..14 lit from column 1 to 14, with a blank frame.
  const Pattern square = ReadKanji(0x2223);
  EXPECT_EQ(square[0], 0x00);
  EXPECT_EQ(square[1], 0x00);
  for (int row = 1; row <= 14; ++row) {
    EXPECT_EQ(square[row * 2], 0x7F) << row;
    EXPECT_EQ(square[row * 2 + 1], 0xFE) << row;
  }
  // Codes the font lacks (row 13 and beyond row 0x74) come back blank.
  EXPECT_TRUE(IsBlank(ReadKanji(0x2D21)));
  EXPECT_TRUE(IsBlank(ReadKanji(0x7521)));
}

TEST(KanjiFontTest, HalfWidthGlyphsSitInTheirCell) {
  FreeTypeFonts fonts;
  struct Case {
    uint8_t code;
    int firstLitRow, lastLitRow;
  };
  // Capitals stand on the baseline; 'g' goes below it; the overline at 0x7E is the top row.
  const Case cases[] = {{'A', 1, 13}, {'g', 5, 15}, {0x7E, 0, 0}, {0x5C, 0, 13}, {0xB1, 2, 13}};
  for (const Case& c : cases) {
    uint8_t pattern[16];
    ASSERT_TRUE(fonts.Half16(c.code, pattern)) << int(c.code);
    int first = -1, last = -1;
    for (int row = 0; row < 16; ++row) {
      if (pattern[row] == 0) continue;
      if (first < 0) first = row;
      last = row;
    }
    EXPECT_EQ(first, c.firstLitRow) << int(c.code);
    EXPECT_EQ(last, c.lastLitRow) << int(c.code);
  }
  // The yen sign is not a backslash: its two arms meet in the middle and a bar crosses it.
  uint8_t yen[16];
  fonts.Half16(0x5C, yen);
  EXPECT_EQ(yen[0] & 0x82, 0x82);
}

TEST(KanjiFontTest, UnusableFontGivesOneWarningAndBlankPatterns) {
  struct Case {
    const char* what;
    bool exists;
    const char* says;
  };
  const Case cases[] = {
      {"missing file", false, "not found"},
      {"not a font", true, "cannot be read"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string file = (folder.path() / "kanji16.pcf.gz").string();
    if (c.exists) folder.Write("kanji16.pcf.gz", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
    FreeTypeFonts fonts(file, FontFolder());
    MachineConfig config;
    config.fonts = &fonts;
    HeadlessMachine headless(config);

    testing::internal::CaptureStderr();
    const bool blank = IsBlank(ReadKanji(0x3169)) && IsBlank(ReadKanji(0x4155)) &&
                       IsBlank(ReadKanji(0x2223));
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(blank) << c.what;
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << c.what << ": " << warnings;
    for (const std::string& part : {file, std::string(c.says), std::string("xfonts-shinonome"),
                                    std::string("--kanji-font FILE")}) {
      EXPECT_NE(warnings.find(part), std::string::npos) << c.what << ": " << warnings;
    }

    // The half-width font still comes from the folder.
    uint8_t pattern[16];
    EXPECT_TRUE(fonts.Half16('A', pattern)) << c.what;
  }
}

TEST(KanjiFontTest, FontFilesAreFoundWithoutRegardToCase) {
  TempFolder folder;
  std::filesystem::copy_file(FontFolder() + "/" + FreeTypeFonts::kKanjiFontName,
                             folder.path() / "SHNMK16.PCF.GZ");
  FreeTypeFonts fonts({}, folder.path().string());
  uint8_t pattern[32];
  EXPECT_TRUE(fonts.Kanji16(0x3169, pattern));

  // No 8 x 16 font in that folder: one warning naming the file it looked for.
  testing::internal::CaptureStderr();
  uint8_t half[16];
  EXPECT_FALSE(fonts.Half16('A', half));
  EXPECT_FALSE(fonts.Half16('B', half));
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
  EXPECT_NE(warnings.find((folder.path() / FreeTypeFonts::kHalfFontName).string()),
            std::string::npos)
      << warnings;
}

}  // namespace
