// The graphics library on the machine: modes, pages, palette, colours and rectangles.
#include "screen/graphics_library.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/screen_pixels.h"

namespace {

// The library calls take no machine argument, and the checks read the rig's machine directly, so a
// test sees the planes, pages and palette the calls left behind. GoogleTest builds a new fixture,
// and with it a new rig, for each test.
class GraphicsLibraryTest : public ::testing::Test {
 protected:
  Machine& machine() { return rig.machine(); }
  int At(int page, int x, int y) { return PixelColour(machine(), page, x, y); }
  HeadlessMachine rig;
};

TEST_F(GraphicsLibraryTest, ModesSetTheDisplayAndBothPagesBackToZero) {
  struct Case {
    int mode;
    bool analog;
    bool on;
  };
  // 0x55 comes again after 0x51 so that analog has to be switched back on, not just left on. The
  // -1 row turns the display off and still expects analog, the state the 0x55 before it left.
  for (const Case& c : std::vector<Case>{{0x55, true, true}, {0x51, false, true},
                                         {0x55, true, true}, {-1, true, false}}) {
    // Both pages start each round at 1, so the zeros checked below can only come from
    // SetVideoMode.
    SetActivePage(1);
    SetVisualPage(1);
    EXPECT_NE(SetVideoMode(c.mode), 0) << c.mode;
    EXPECT_EQ(machine().graphics.analog(), c.analog) << c.mode;
    EXPECT_EQ(machine().graphics.displayOn(), c.on) << c.mode;
    EXPECT_EQ(machine().graphics.accessedPage(), 0) << c.mode;
    EXPECT_EQ(machine().graphics.shownPage(), 0) << c.mode;
    EXPECT_EQ(GetActivePage(), 0) << c.mode;
  }
  EXPECT_EQ(SetVideoMode(0x42), 0) << "a mode the hardware lacks";

  // Without a graphics mode nothing is drawn.
  SetVideoMode(-1);
  SetColour(15);
  EXPECT_EQ(DrawRectangle(3, 0, 0, 10, 10), 0);
  EXPECT_EQ(At(0, 5, 5), 0);
}

TEST_F(GraphicsLibraryTest, RectanglesHaveInclusiveCorners) {
  SetVideoMode(0x55);
  FillPage(machine(), 0, 0);
  SetColour(4);
  EXPECT_EQ(SetColour(9), 4) << "SetColour returns the previous colour";
  EXPECT_EQ(GetColour(), 9);
  EXPECT_NE(DrawRectangle(3, 13, 20, 30, 22), 0);
  struct Pixel {
    int x, y, colour;
  };
  // Columns 13 to 30 start inside one plane byte (8 to 15), cover the next whole (16 to 23) and
  // end inside a third (24 to 31). The points test both corners, the pixels just outside each
  // side, and the first pixel of the second and third bytes.
  for (const Pixel& p : std::vector<Pixel>{{13, 20, 9}, {30, 22, 9}, {12, 21, 0}, {31, 21, 0},
                                           {20, 19, 0}, {20, 23, 0}, {16, 21, 9}, {24, 21, 9}}) {
    EXPECT_EQ(At(0, p.x, p.y), p.colour) << "filled (" << p.x << ", " << p.y << ")";
  }
  // A one-byte-wide span, and the whole screen.
  DrawRectangle(3, 41, 50, 42, 50);
  // Columns 41 and 42 share the byte for 40 to 47, so the left and right limits must both apply to
  // that one byte.
  EXPECT_EQ(PixelRow(machine(), 0, 40, 43, 50), "0990");
  SetColour(5);
  DrawRectangle(3, 0, 0, 639, 399);
  EXPECT_EQ(At(0, 0, 0), 5);
  EXPECT_EQ(At(0, 639, 399), 5);

  // An outline is one pixel wide and leaves the inside alone.
  SetColour(12);
  EXPECT_NE(DrawRectangle(2, 100, 100, 110, 105), 0);
  // Columns 99 to 111 take in one background pixel on each side of the outline; C is colour 12 as
  // a hex digit.
  EXPECT_EQ(PixelRow(machine(), 0, 99, 111, 100), "5CCCCCCCCCCC5");
  EXPECT_EQ(PixelRow(machine(), 0, 99, 111, 102), "5C555555555C5");
  EXPECT_EQ(PixelRow(machine(), 0, 99, 111, 105), "5CCCCCCCCCCC5");
  EXPECT_EQ(At(0, 105, 106), 5);

  // Corners given the other way round, and rectangles that reach past the screen edge.
  SetColour(3);
  DrawRectangle(3, 210, 210, 200, 200);
  EXPECT_EQ(At(0, 200, 200), 3);
  EXPECT_EQ(At(0, 210, 210), 3);
  DrawRectangle(3, 630, 390, 700, 500);
  EXPECT_EQ(At(0, 639, 399), 3);
  // The left and top sides fall off the screen at -5, leaving only column 4 and row 4 to see; (2,
  // 2) is interior and keeps the 5.
  DrawRectangle(2, -5, -5, 4, 4);
  EXPECT_EQ(At(0, 4, 0), 3);
  EXPECT_EQ(At(0, 0, 4), 3);
  EXPECT_EQ(At(0, 2, 2), 5);
}

TEST_F(GraphicsLibraryTest, EightColourModeKeepsTheLowThreeBits) {
  SetVideoMode(0x51);
  FillPage(machine(), 0, 0);
  SetColour(13);
  EXPECT_EQ(GetColour(), 13);
  DrawRectangle(3, 0, 0, 7, 0);
  // 13 is binary 1101, and its low three bits are 101, or 5. GetColour still gives 13, so the
  // stored colour is not cut down.
  EXPECT_EQ(At(0, 3, 0), 5);
}

TEST_F(GraphicsLibraryTest, PagesAndClear) {
  SetVideoMode(0x55);
  FillPage(machine(), 0, 6);
  FillPage(machine(), 1, 6);
  EXPECT_EQ(SetActivePage(1), 0);
  EXPECT_EQ(GetActivePage(), 1);
  EXPECT_EQ(machine().graphics.accessedPage(), 1);
  SetColour(2);
  DrawRectangle(3, 0, 0, 3, 3);
  EXPECT_EQ(At(1, 0, 0), 2);
  EXPECT_EQ(At(0, 0, 0), 6) << "drawing goes to the active page only";
  ClearScreen(1);
  EXPECT_EQ(At(1, 0, 0), 0);
  EXPECT_EQ(At(1, 639, 399), 0);
  EXPECT_EQ(At(0, 639, 399), 6);

  EXPECT_EQ(SetVisualPage(1), 0);
  EXPECT_EQ(machine().graphics.shownPage(), 1);
  // A page setter returns the page it replaces, here 1. A page outside 0 and 1 gives -1 and
  // changes nothing, as the last two checks confirm.
  EXPECT_EQ(SetVisualPage(0), 1);
  EXPECT_EQ(SetActivePage(2), -1);
  EXPECT_EQ(SetVisualPage(-1), -1);
  EXPECT_EQ(GetActivePage(), 1);
  EXPECT_EQ(machine().graphics.shownPage(), 0);
}

TEST_F(GraphicsLibraryTest, PaletteGoesThroughItsPorts) {
  SetVideoMode(0x55);
  uint8_t entries[64];
  for (int i = 0; i < 16; ++i) {
    entries[4 * i] = static_cast<uint8_t>(i);             // red
    entries[4 * i + 1] = static_cast<uint8_t>(15 - i);    // green
    entries[4 * i + 2] = static_cast<uint8_t>(i / 2);     // blue
    entries[4 * i + 3] = 0xEE;                            // not read
  }
  // Entries hold red, green, blue and a spare byte, while the ports run green, red, blue from
  // 0xAA. Entry 5 is 5, 10, 2, so swapped channels would show.
  RemapAllPalette(entries);
  for (int i = 0; i < 16; ++i) {
    const auto rgb = machine().graphics.PaletteEntry(i);
    EXPECT_EQ(rgb[0], i) << i;
    EXPECT_EQ(rgb[1], 15 - i) << i;
    EXPECT_EQ(rgb[2], i / 2) << i;
  }
}

}  // namespace
