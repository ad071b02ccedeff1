// Dialog pages, the dialog box and the title editor.
#include "screen/dialogs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "machine/keyboard_bios.h"
#include "screen/main_screen.h"
#include "screen/text_renderer.h"
#include "tests/screen_pixels.h"

namespace {

using Planes = std::array<std::vector<uint8_t>, 4>;

// A key: its scan code and character code (0 for keys without one).
struct KeyPress {
  uint8_t scan;
  uint8_t chr;
};

// Each test gets a fresh machine with reset program state. Keys are queued ahead at machine times,
// the code under test then reads them as it runs, and results are checked as plane bytes, pixels
// or the edited buffer.
class DialogsTest : public ::testing::Test {
 protected:
  // The body can set the video mode because `rig`, a member, is constructed before it runs.
  DialogsTest() {
    ResetProgramState();
    SetVideoMode(0x55);
  }
  Machine& machine() { return rig.machine(); }
  Planes Snapshot(int page) {
    Planes planes;
    // 32,000 bytes is one whole plane: 640 pixels at 8 to a byte make 80 bytes a line, times 400
    // lines. The bytes are copied, so later drawing doesn't change a snapshot.
    for (int k = 0; k < 4; ++k) {
      const uint8_t* p = machine().graphics.Plane(page, k);
      planes[k].assign(p, p + 32000);
    }
    return planes;
  }
  using Key = struct KeyPress;
  // Keys one millisecond apart from now.
  void Type(const std::vector<Key>& keys) {
    // The time is raised before each press, so the first key comes 1000 us after now and none is
    // due at the moment of the call.
    uint64_t at_us = machine().Now_us();
    for (const Key& k : keys) rig.keys.Press(at_us += 1000, k.scan, k.chr);
  }
  HeadlessMachine rig;
};

constexpr KeyPress kRet = {kScanReturn, 0x0D};
constexpr KeyPress kEsc = {kScanEsc, 0x1B};
// The arrows carry no character code, so only the scan code tells them apart.
constexpr KeyPress kLeft = {kScanLeft, 0};
constexpr KeyPress kRight = {kScanRight, 0};
constexpr KeyPress kBackspace = {kScanBackspace, 0x08};
constexpr KeyPress kDelete = {kScanDelete, 0x7F};

// Makes one key per byte, not per character, so a double-byte character would become two presses.
// All share one scan code; only the character code differs.
std::vector<KeyPress> Letters(const char* text) {
  std::vector<KeyPress> keys;
  for (const char* c = text; *c != 0; ++c) keys.push_back({0x1D, static_cast<uint8_t>(*c)});
  return keys;
}

std::vector<KeyPress> Join(std::initializer_list<std::vector<KeyPress>> parts) {
  std::vector<KeyPress> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

std::vector<KeyPress> Times(int n, KeyPress key) {
  return std::vector<KeyPress>(static_cast<size_t>(n), key);
}

TEST_F(DialogsTest, DialogPageLeavesTheMainScreenUntouched) {
  AppState.autoMode = 3;
  DrawMainScreen();
  // Page 1 gets a different content first, so that the comparison below can only hold if opening
  // the dialog really copies page 0.
  FillPage(machine(), 1, 4);
  const Planes mainScreen = Snapshot(0);
  const uint64_t start_us = machine().Now_us();

  OpenDialogPage();
  EXPECT_TRUE(Snapshot(1) == mainScreen) << "page 1 is a copy of page 0";
  EXPECT_EQ(machine().graphics.accessedPage(), 1);
  EXPECT_EQ(machine().graphics.shownPage(), 1);
  EXPECT_EQ(GetActivePage(), 1);
  // Two page-port writes a word: 4 planes x 16,000 words.
  EXPECT_GE(machine().Now_us() - start_us, 4u * 16000 * 2 * kPortCost_us);

  // Box, text and rectangle are each drawn without naming a page, so they must all land on page 1.
  DrawDialogBox(60, 200, 579, 359, 13);
  DrawText(PlaneOffsetAt(240, 220), "■ 操作キー ■", 0xD0);
  SetColour(2);
  DrawRectangle(3, 0, 0, 639, 10);
  // Shows that the drawing changed page 1; without this, the check of page 0 below could pass with
  // nothing drawn at all.
  EXPECT_FALSE(Snapshot(1) == mainScreen);

  CloseDialogPage();
  EXPECT_EQ(machine().graphics.accessedPage(), 0);
  EXPECT_EQ(machine().graphics.shownPage(), 0);
  EXPECT_EQ(GetActivePage(), 0);
  EXPECT_TRUE(Snapshot(0) == mainScreen) << "page 0 is as it was";

  // A second dialog starts again from page 0.
  OpenDialogPage();
  // Page 1 still held the first dialog's drawing, so this fails if the copy is made only once.
  EXPECT_TRUE(Snapshot(1) == mainScreen);
  CloseDialogPage();
}

TEST_F(DialogsTest, DialogBoxWithShadow) {
  FillPage(machine(), 0, 11);
  SetColour(6);
  DrawDialogBox(60, 200, 579, 359, 13);
  EXPECT_EQ(GetColour(), 6) << "the colour is set back";
  struct Pixel {
    int x, y, colour;
  };
  // The shadow is the box moved 4 pixels right and down: the box ends at (579, 359), the shadow at
  // (583, 363), and it starts at y 204 on the right and x 64 below. The last group lies just
  // outside box and shadow and keeps the fill colour 11.
  for (const Pixel& p : std::vector<Pixel>{
           {60, 200, 0}, {579, 200, 0}, {60, 359, 0}, {579, 359, 0}, {320, 200, 0},
           {61, 201, 13}, {578, 358, 13}, {300, 280, 13},               // face and outline
           {580, 204, 0}, {583, 204, 0}, {583, 363, 0}, {580, 300, 0},  // right strip
           {64, 360, 0}, {64, 363, 0}, {300, 362, 0},                   // bottom strip
           {580, 203, 11}, {584, 300, 11}, {63, 360, 11}, {300, 364, 11}, {59, 250, 11}}) {
    EXPECT_EQ(PixelColour(machine(), 0, p.x, p.y), p.colour) << "(" << p.x << ", " << p.y << ")";
  }
}

TEST_F(DialogsTest, EditLineRules) {
  struct Case {
    const char* what;
    const char* start;
    std::vector<Key> keys;
    const char* result;
    // The character code of the key that ended the edit, as EditLine returns it: 0x0D for Return,
    // 0x1B for ESC.
    int code;
  };
  // The Z typed near the end of many cases marks where the cursor stood. With "AB  " and four
  // rights the cursor is at column 4; one left drops the blank and Z lands in column 3, two lefts
  // give "ABZ", and a third only moves onto the B, which Z overwrites. In a full field the cursor
  // stays in column 15, so the 17th letter, Q, replaces P.
  const std::vector<Case> cases = {
      {"17 letters in 16 columns", "", Join({Letters("ABCDEFGHIJKLMNOPQ"), {kRet}}),
       "ABCDEFGHIJKLMNOQ", 0x0D},
      {"right stops at the end", "AB  ", Join({Times(5, kRight), Letters("Z"), {kRet}}),
       "AB  Z", 0x0D},
      {"left at the end drops a blank", "AB  ",
       Join({Times(4, kRight), {kLeft}, Letters("Z"), {kRet}}), "AB Z", 0x0D},
      {"and the next blank", "AB  ",
       Join({Times(4, kRight), Times(2, kLeft), Letters("Z"), {kRet}}), "ABZ", 0x0D},
      {"then it only moves", "AB  ",
       Join({Times(4, kRight), Times(3, kLeft), Letters("Z"), {kRet}}), "AZ", 0x0D},
      {"left in the last column drops a blank", "ABCDEFGHIJKLMNO ",
       Join({Times(15, kRight), {kLeft}, Letters("Z"), {kRet}}), "ABCDEFGHIJKLMNOZ", 0x0D},
      {"left in the last column before a letter", "ABCDEFGHIJKLMNOP",
       Join({Times(15, kRight), {kLeft}, Letters("Z"), {kRet}}), "ABCDEFGHIJKLMNZP", 0x0D},
      {"left at column 0 stays", "AB", Join({{kLeft}, Letters("Z"), {kRet}}), "ZB", 0x0D},
      {"typing overwrites", "ABCD", Join({{kRight}, Letters("xy"), {kRet}}), "AxyD", 0x0D},
      {"keys without a character change nothing", "AB",
       {{kScanRollUp, 0}, {kScanF1, 0}, {kScanUp, 0}, {kScanDown, 0},
        {0x1D, 0x80}, {0x1D, 0xE0}, {0x1D, 0x1F}, {0x1D, 'C'}, kRet},
       "CB", 0x0D},
      // Backspace and Delete, which the original ignored, make a title shorter.
      {"backspace deletes the character before the cursor", "ABCD",
       Join({Times(2, kRight), {kBackspace}, Letters("Z"), {kRet}}), "AZD", 0x0D},
      {"delete deletes the one under it", "ABCD", Join({{kRight}, {kDelete}, Letters("Z"), {kRet}}), "AZD", 0x0D},
      {"a shorter title typed over a longer one", "L. v. Beethoven",
       Join({Letters("From a floppy"), Times(2, kDelete), {kRet}}), "From a floppy", 0x0D},
      {"or taken back from its end", "L. v. Beethoven",
       Join({Letters("From a floppy"), Times(2, kRight), Times(2, kBackspace), {kRet}}), "From a floppy", 0x0D},
      {"in the last column, backspace takes the one before it", "ABCDEFGHIJKLMNOP",
       Join({Times(15, kRight), {kBackspace}, Letters("Z"), {kRet}}), "ABCDEFGHIJKLMNZ", 0x0D},
      {"nothing before the start or under the end", "AB",
       Join({{kBackspace}, Times(2, kRight), {kDelete}, {kRet}}), "AB", 0x0D},
      {"a double-byte character goes whole, from after it", "A\x8A\xBF" "B",
       Join({Times(3, kRight), {kBackspace}, Letters("Z"), {kRet}}), "AZ", 0x0D},
      {"and with the cursor on its second byte", "A\x8A\xBF" "B",
       Join({Times(2, kRight), {kDelete}, Letters("Z"), {kRet}}), "AZ", 0x0D},
      {"backspace on its second byte too", "A\x8A\xBF" "B",
       Join({Times(2, kRight), {kBackspace}, Letters("Z"), {kRet}}), "AZ", 0x0D},
      {"half-width katakana", "", Join({Letters("ｱｲ"), {kRet}}), "ｱｲ", 0x0D},
      {"ESC keeps the changes", "AB", Join({Times(2, kRight), Letters("C"), {kEsc}}), "ABC",
       0x1B},
  };
  for (const Case& c : cases) {
    // Zeroed and larger than the 16 columns, so that a full line still has its terminator.
    char buffer[32] = {};
    std::strcpy(buffer, c.start);
    // The keys must be queued before EditLine is called, since it returns only after a Return or
    // ESC.
    Type(c.keys);
    EXPECT_EQ(EditLine(PlaneOffsetAt(296, 40), buffer, 16), c.code) << c.what;
    EXPECT_STREQ(buffer, c.result) << c.what;
    EXPECT_TRUE(rig.keys.entries.empty()) << c.what << ": every key was taken";
    // A failed expectation doesn't end the loop, so keys left over are removed from both the
    // script and the keyboard buffer; otherwise the next case would read them as its own.
    rig.keys.entries.clear();
    while (ReadKey() != -1) {
    }
  }
}

TEST_F(DialogsTest, EditLineLeavesTheFieldInItsNormalColours) {
  FillPage(machine(), 0, 3);
  // 16 columns and the terminator.
  char buffer[17] = "AB";
  Type(Join({Letters("C"), {kRet}}));
  EditLine(PlaneOffsetAt(296, 40), buffer, 16);
  // Blanks of colour 9 over all 16 columns, the text in colour 7 on 9, nothing past the field.
  const int lastColumnX = 296 + 15 * 8;
  // Nine pixels are read from x 416: the eight of column 15, blank in colour 9, and the first one
  // past the field, still the fill colour 3.
  for (int y = 40; y < 56; ++y) {
    EXPECT_EQ(PixelRow(machine(), 0, lastColumnX, lastColumnX + 8, y), "999999993") << y;
  }
  // The text is "CB" by now, as C overwrote A. One pixel of colour 7 in the first three columns is
  // enough, so the test doesn't depend on the glyph shapes.
  bool lit = false;
  for (int y = 40; y < 56; ++y) {
    for (int x = 296; x < 320; ++x) lit = lit || PixelColour(machine(), 0, x, y) == 7;
  }
  EXPECT_TRUE(lit);
}

}  // namespace
