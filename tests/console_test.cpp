// The console: Shift-JIS to UTF-8, the escape sequences for a terminal and for a pipe, and the
// text layer once the graphics screen is up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/console.h"
#include "machine/services.h"
#include "machine/text_layer.h"
#include "tests/support/headless_machine.h"

namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

TEST(ConsoleTest, ShiftJisBecomesUtf8) {
  struct Case {
    std::string sjis;
    std::string utf8;
  };
  const Case cases[] = {
      {"Data Error\n", "Data Error\n"},
      {Bytes({0x89, 0x89, 0x91, 0x74}), Utf8(u8"演奏")},
      {Bytes({0xB5, 0xCC, 0xDF}), Utf8(u8"ｵﾌﾟ")},  // half-width katakana
      {Bytes({0x81, 0xA1, 0x81, 0xF4}), Utf8(u8"■♪")},
      {Bytes({0x82, 0xA0, 0x5C}), Utf8(u8"あ\\")},
      {Bytes({'A', 0x80, 'B'}), Utf8(u8"A\uFFFDB")},         // not a character
      {Bytes({'A', 0xFF}), Utf8(u8"A\uFFFD")},
      {Bytes({0x89}), Utf8(u8"\uFFFD")},                     // a lead byte with no trail
      {Bytes({0x89, 0x0A}), Utf8(u8"\uFFFD\n")},             // a trail that is no trail
  };
  for (const Case& c : cases) EXPECT_EQ(Console::ToUtf8(c.sjis), c.utf8) << c.utf8;
}

TEST(ConsoleTest, ShiftJisToJisCodes) {
  struct Case {
    uint8_t lead, trail;
    uint16_t jis;
  };
  for (Case c : {Case{0x89, 0x89, 0x3169}, Case{0x91, 0x74, 0x4155}, Case{0x81, 0xA1, 0x2223},
                 Case{0x81, 0xF4, 0x2276}, Case{0x81, 0x40, 0x2121}, Case{0xE0, 0x40, 0x5F21}, Case{0xE0, 0x9F, 0x6021},
                 Case{0xEA, 0xA4, 0x7426}}) {
    EXPECT_EQ(Console::SjisToJis(c.lead, c.trail), c.jis) << std::hex << int(c.lead) << int(c.trail);
  }
}

// No sequence reaches the host's output, whether a terminal or a file: the user's terminal is
// never cleared and keeps its history. Moves still separate the pieces of a message.
TEST(ConsoleTest, EscapeSequencesNeverReachTheHost) {
  const struct {
    const char* name;
    std::string written;
    std::string toHost;
  } cases[] = {
      {"clear at the start of a line", "\x1b[2JA", "A"},
      {"clear after text starts a new line", "banner\x1b[2JA", "banner\nA"},
      {"cursor", "\x1b[10;30HData", "Data"},
      {"a message placed in parts",
       "\x1b[2J\x1b[10;30HData Error\x1b[12;28H      7A - 3C\n", "Data Error\n      7A - 3C\n"},
      {"a move along the row leaves a blank", "ab\x1b[1;10Hc", "ab c"},
      {"hide cursor and keys", "\x1b[>5h\x1b[>1hX", "X"},
      {"show keys and cursor", "\x1b[>1l\x1b[>5lY", "Y"},
      {"unknown sequence", "\x1b[7mZ", "Z"},
  };
  for (const auto& c : cases) {
    TextLayer layer;
    std::string out;
    Console console(layer);
    console.Reset([&out](const std::string& s) { out += s; });
    console.Write(c.written.c_str());
    EXPECT_EQ(out, c.toHost) << c.name;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << c.name;
  }
}

TEST(ConsoleTest, SequenceOrCharacterSplitAcrossWritesIsHeld) {
  TextLayer layer;
  std::string out;
  Console console(layer);
  console.Reset([&out](const std::string& s) { out += s; });
  console.Write("a\x1b[1");
  console.Write("2;5");
  console.Write("Hb");
  console.Write(Bytes({0x89}).c_str());
  console.Write(Bytes({0x89}).c_str());
  EXPECT_EQ(out, "a\nb" + Utf8(u8"演"));
  EXPECT_EQ(console.row(), 11);
  EXPECT_EQ(console.column(), 7);
}

TEST(ConsoleTest, TextLandsOnTheTextLayerOnlyWhileGraphicsAreUp) {
  TextLayer layer;
  Console console(layer);
  console.Reset(nullptr);
  console.Write("before");
  EXPECT_EQ(layer.At(0, 0), 0);

  console.SetGraphicsUp(true);
  console.Write(("\x1b[10;30HD" + Bytes({0x89, 0x89}) + "\n!").c_str());
  EXPECT_EQ(layer.At(9, 29), 'D');
  EXPECT_EQ(layer.At(9, 30), 0x3169);  // a kanji takes two cells
  EXPECT_EQ(layer.At(9, 31), 0);
  EXPECT_EQ(layer.At(10, 0), '!');

  console.Write("\x1b[1;80H" "\x82\xA0");  // a kanji does not fit in the last column: next row
  EXPECT_EQ(layer.At(0, 79), 0);
  EXPECT_EQ(layer.At(1, 0), 0x2422);

  console.Write("\x1b[2J");
  for (int row = 0; row < TextLayer::kRows; ++row) {
    for (int column = 0; column < TextLayer::kColumns; ++column) ASSERT_EQ(layer.At(row, column), 0);
  }
  console.Write("H");
  EXPECT_EQ(layer.At(0, 0), 'H') << "clear homes the cursor";
}

TEST(ConsoleTest, LastRowScrollsTheTextLayer) {
  TextLayer layer;
  Console console(layer);
  console.Reset(nullptr);
  console.SetGraphicsUp(true);
  console.Write("\x1b[25;1Hlast\n");
  EXPECT_EQ(layer.At(23, 0), 'l');
  EXPECT_EQ(layer.At(24, 0), 0);
}

TEST(ConsoleTest, ConsoleWriteGoesToTheHostAsUtf8) {
  HeadlessMachine headless;
  ConsoleWrite("\x1b[2J" "TAVIK " "\xCB\xDF\xB1\xC9\n");
  EXPECT_EQ(headless.ConsoleText(), Utf8(u8"TAVIK ﾋﾟｱﾉ\n"));
  EXPECT_EQ(headless.machine().textLayer.At(0, 0), 0) << "no graphics screen yet";

  OutPort(0xA2, 0x0D);  // the graphics display starts
  ConsoleWrite("\x1b[3;5HOK");
  EXPECT_EQ(headless.machine().textLayer.At(2, 4), 'O');
  EXPECT_EQ(headless.machine().textLayer.At(2, 5), 'K');
  EXPECT_EQ(headless.ConsoleText(), Utf8(u8"TAVIK ﾋﾟｱﾉ\nOK")) << "and still to the host";
}

}  // namespace
