// The keyboard and pedals as set up on the main screen, and keys and pedals going down and up.
#include "screen/keyboard_display.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/screen_pixels.h"

namespace {

using Planes = std::array<std::vector<uint8_t>, 4>;

class KeyboardDisplayTest : public ::testing::Test {
 protected:
  // The screen as the main screen leaves it: background 11, the keyboard area 8, both drawn by
  // the library, which keeps only the low 3 bits in the 8-colour mode (11 becomes 3, 8 becomes 0).
  void SetUp(int screenMode) {
    SetVideoMode(screenMode == 2 ? 0x51 : 0x55);
    FillPage(machine(), 0, 0);
    SetColour(11);
    DrawRectangle(3, 0, 0, 639, 399);
    SetColour(8);
    DrawRectangle(3, 95, 220, 543, 325);
    SetUpKeyboardDisplay(screenMode);
  }
  Machine& machine() { return rig.machine(); }
  int At(int x, int y) { return PixelColour(machine(), 0, x, y); }
  Planes Snapshot() {
    Planes planes;
    for (int k = 0; k < 4; ++k) {
      const uint8_t* p = machine().graphics.Plane(0, k);
      planes[k].assign(p, p + 32000);
    }
    return planes;
  }
  void ExpectPixels(const std::vector<ScreenPixel>& pixels, const char* what) {
    for (const ScreenPixel& p : pixels) {
      EXPECT_EQ(At(p.x, p.y), p.colour) << what << " at (" << p.x << ", " << p.y << ")";
    }
  }
  HeadlessMachine rig;
};

TEST_F(KeyboardDisplayTest, WhiteKeyDownAndUp) {
  SetUp(0);
  const Planes initial = Snapshot();
  // C4 (note 60) lies at x 296: upper part 296..298, lower part 296..302, bottom row 297..301.
  ExpectPixels({{296, 260, 7}, {298, 299, 7}, {299, 260, 8}, {302, 310, 7}, {303, 310, 8},
                {297, 324, 7}, {301, 324, 7}, {296, 324, 8}, {302, 324, 8}, {296, 325, 8},
                {296, 259, 8}},
               "up");
  DrawKey(60, 1);
  ExpectPixels({{296, 260, 5}, {298, 299, 5}, {299, 260, 8}, {302, 310, 5}, {303, 310, 8},
                {297, 324, 5}, {301, 324, 5}, {296, 324, 8}, {300, 260, 0}},
               "down");
  DrawKey(60, 100);
  EXPECT_EQ(At(296, 260), 5) << "down twice stays down";
  DrawKey(60, 0);
  EXPECT_TRUE(Snapshot() == initial) << "up restores the first-drawn key exactly";
}

TEST_F(KeyboardDisplayTest, BlackKeyLeavesItsNeighboursAlone) {
  SetUp(0);
  // C sharp 4 (note 61) at x 300..304, rows 260..299, between C4 and D4.
  // B3, gap, C4, gap, C sharp 4, gap, D4, gap, D sharp 4.
  const std::string before = "78777800000877780";
  EXPECT_EQ(PixelRow(machine(), 0, 294, 310, 270), before);
  ExpectPixels({{300, 260, 0}, {304, 299, 0}, {300, 300, 7}, {305, 270, 8}, {299, 270, 8}},
               "up");
  DrawKey(61, 1);
  std::string expected = before;
  for (int x = 300; x <= 304; ++x) expected[x - 294] = '5';
  EXPECT_EQ(PixelRow(machine(), 0, 294, 310, 270), expected);
  ExpectPixels({{300, 300, 7}, {304, 299, 5}, {302, 310, 7}}, "down");
  DrawKey(61, 0);
  EXPECT_EQ(PixelRow(machine(), 0, 294, 310, 270), before);
}

TEST_F(KeyboardDisplayTest, EndKeysUseTheirOwnShapes) {
  SetUp(0);
  ExpectPixels({{111, 260, 8}, {112, 260, 7}, {116, 260, 7}, {117, 260, 8}, {118, 260, 0},
                {112, 310, 7}},
               "lowest A");
  ExpectPixels({{170, 260, 8}, {171, 260, 7}, {168, 260, 0}}, "another A is notched");
  ExpectPixels({{520, 260, 7}, {526, 260, 7}, {527, 260, 8}, {526, 310, 7}, {527, 310, 8}},
               "highest C");
  ExpectPixels({{466, 260, 7}, {468, 260, 0}}, "another C is notched");
  DrawKey(21, 1);
  DrawKey(108, 1);
  ExpectPixels({{112, 260, 5}, {116, 260, 5}, {520, 260, 5}, {526, 260, 5}, {527, 260, 8}},
               "down");
}

TEST_F(KeyboardDisplayTest, PedalsInBothColourModes) {
  struct Case {
    int screenMode;
    int background, up, down;  // colour numbers in the planes
  };
  for (const Case& c : std::vector<Case>{{0, 11, 12, 5}, {1, 11, 12, 5}, {2, 3, 7, 5}}) {
    SetUp(c.screenMode);
    // The soft pedal at x 288, the damper at x 328, both from y 350.
    ExpectPixels({{296, 350, c.up}, {290, 350, c.background}, {288, 375, c.up}, {335, 350, c.up},
                  {343, 375, c.up}, {328, 350, c.background}},
                 "up");
    DrawPedal(64, 127);
    ExpectPixels({{335, 350, c.down}, {343, 375, c.down}, {296, 350, c.up},
                  {328, 350, c.background}},
                 "damper down");
    DrawPedal(67, 1);
    ExpectPixels({{296, 350, c.down}, {290, 350, c.background}}, "soft down");
    DrawPedal(64, 0);
    DrawPedal(67, 0);
    ExpectPixels({{296, 350, c.up}, {335, 350, c.up}}, "up again");

    const Planes before = Snapshot();
    for (int controller : {1, 66, 65, 68, 0}) DrawPedal(controller, 1);
    EXPECT_TRUE(Snapshot() == before) << "other controllers draw nothing";
  }
}

TEST_F(KeyboardDisplayTest, OnlyCodesOneAndTwoAct) {
  SetUp(0);
  const Planes before = Snapshot();
  // Codes 0 and 3..15 leave their plane alone: no code is taken modulo 8 here.
  for (uint16_t style : {0x0000, 0x3333, 0x9999, 0xAAAA, 0x4567, 0xFEDC}) {
    SetKeyboardStyle(260 * 80 + 2, style, style, style, style);
    SetPedalStyle(350 * 80 + 2, style, style);
    for (int note : {21, 60, 61, 108}) {
      DrawKey(note, 1);
      DrawKey(note, 0);
    }
    DrawPedal(64, 1);
    DrawPedal(67, 0);
    EXPECT_TRUE(Snapshot() == before) << std::hex << style;
  }
  // Beside codes that do nothing, 1 and 2 act on their own planes: colour 7 becomes 3 (plane 2
  // cleared), and the keyboard area around the key stays 8.
  SetKeyboardStyle(260 * 80 + 2, 0x9281, 0, 0, 0);
  DrawKey(60, 1);
  EXPECT_EQ(At(296, 260), 3);
  EXPECT_EQ(At(296, 324), 8);
}

}  // namespace
