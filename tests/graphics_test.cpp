// The graphics device: its ports, the page it draws to and shows, the palette, and the picture it
// renders in the analog and digital modes with the text layer over it.
#include "machine/graphics.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "machine/bus.h"
#include "machine/text_layer.h"

namespace {

constexpr uint16_t kSegments[4] = {0xA800, 0xB000, 0xB800, 0xE000};

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb PixelAt(const Frame& frame, int x, int y) {
  const uint8_t* p = &frame.rgb[(static_cast<size_t>(y) * Frame::kWidth + x) * 3];
  return {p[0], p[1], p[2]};
}

// Sets pixel (x, y) of the accessed page to colour number colour in all four planes.
void SetPixel(Graphics& graphics, int x, int y, int colour) {
  for (int plane = 0; plane < 4; ++plane) {
    uint8_t& byte = graphics.PlaneBySegment(kSegments[plane])[y * 80 + x / 8];
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
    byte = (colour >> plane) & 1 ? byte | mask : byte & ~mask;
  }
}

void SetPaletteEntry(Bus& bus, int colour, uint8_t red, uint8_t green, uint8_t blue) {
  bus.Write(0xA8, static_cast<uint8_t>(colour));
  bus.Write(0xAA, green);
  bus.Write(0xAC, red);
  bus.Write(0xAE, blue);
}

// A font that makes every glyph recognisable: the half-width glyph lights only the leftmost
// pixel of row 3; the kanji lights pixels 7 and 8 of row 5 (one each side of the cell edge).
class MarkFont : public FontSource {
 public:
  bool Kanji16(uint16_t jisCode, uint8_t pattern[32]) override {
    kanjiAsked.push_back(jisCode);
    std::memset(pattern, 0, 32);
    pattern[5 * 2] = 0x01;
    pattern[5 * 2 + 1] = 0x80;
    return true;
  }
  bool Half16(uint8_t code, uint8_t pattern[16]) override {
    halfAsked.push_back(code);
    std::memset(pattern, 0, 16);
    pattern[3] = 0x80;
    return true;
  }
  std::vector<uint16_t> kanjiAsked;
  std::vector<uint8_t> halfAsked;
};

class GraphicsTest : public ::testing::Test {
 protected:
  Bus bus;
  Graphics graphics{bus};
  TextLayer text;
  Frame frame;

  void DisplayOn(bool analog) {
    bus.Write(0x6A, analog ? 0x01 : 0x00);
    bus.Write(0xA2, 0x0D);
  }
};

TEST_F(GraphicsTest, SegmentsReachThePlanesOfTheAccessedPage) {
  for (int page = 0; page < 2; ++page) {
    bus.Write(0xA6, static_cast<uint8_t>(page));
    EXPECT_EQ(graphics.accessedPage(), page);
    for (int plane = 0; plane < 4; ++plane) {
      EXPECT_EQ(graphics.PlaneBySegment(kSegments[plane]), graphics.Plane(page, plane))
          << "page " << page << " plane " << plane;
    }
  }
  for (uint16_t segment : {0xA000, 0xA900, 0xC000, 0xE800, 0x0000}) {
    EXPECT_EQ(graphics.PlaneBySegment(segment), nullptr) << std::hex << segment;
  }
  // Only bit 0 of the page ports counts.
  bus.Write(0xA6, 0x03);
  bus.Write(0xA4, 0x03);
  EXPECT_EQ(graphics.accessedPage(), 1);
  EXPECT_EQ(graphics.shownPage(), 1);
}

TEST_F(GraphicsTest, PalettePortsTakeFourBitChannels) {
  SetPaletteEntry(bus, 3, 0x1F, 0x24, 0x0A);
  SetPaletteEntry(bus, 15, 1, 2, 3);
  EXPECT_EQ(graphics.PaletteEntry(3), (std::array<uint8_t, 3>{15, 4, 10}));
  EXPECT_EQ(graphics.PaletteEntry(15), (std::array<uint8_t, 3>{1, 2, 3}));
  bus.Write(0xA8, 3);
  EXPECT_EQ(bus.Read(0xAA), 4);
  EXPECT_EQ(bus.Read(0xAC), 15);
  EXPECT_EQ(bus.Read(0xAE), 10);
}

TEST_F(GraphicsTest, ModeAndDisplayPorts) {
  EXPECT_FALSE(graphics.displayOn());
  DisplayOn(true);
  EXPECT_TRUE(graphics.analog());
  EXPECT_TRUE(graphics.displayOn());
  bus.Write(0x6A, 0x41);  // another mode flip-flop: the colour mode stays
  bus.Write(0xA2, 0x47);  // another GDC command: the display stays on
  EXPECT_TRUE(graphics.analog());
  EXPECT_TRUE(graphics.displayOn());
  bus.Write(0x6A, 0x00);
  bus.Write(0xA2, 0x0C);
  EXPECT_FALSE(graphics.analog());
  EXPECT_FALSE(graphics.displayOn());
}

TEST_F(GraphicsTest, AnalogRenderShowsTheShownPageThroughThePalette) {
  for (int colour = 0; colour < 16; ++colour) {
    SetPaletteEntry(bus, colour, static_cast<uint8_t>(colour), static_cast<uint8_t>(15 - colour),
                    static_cast<uint8_t>(colour * 7 % 16));
  }
  // Page 1 holds colours 0..15 in pixels 0..15 of row 7 (and pixel 639 of row 399); page 0 holds
  // colour 5 there, so the wrong page shows.
  bus.Write(0xA6, 0);
  for (int x = 0; x < 16; ++x) SetPixel(graphics, x, 7, 5);
  bus.Write(0xA6, 1);
  for (int x = 0; x < 16; ++x) SetPixel(graphics, x, 7, x);
  SetPixel(graphics, 639, 399, 9);
  bus.Write(0xA4, 1);
  DisplayOn(true);
  graphics.Render(text, nullptr, frame);
  for (int colour = 0; colour < 16; ++colour) {
    const Rgb expected{static_cast<uint8_t>(colour * 17), static_cast<uint8_t>((15 - colour) * 17),
                       static_cast<uint8_t>(colour * 7 % 16 * 17)};
    EXPECT_EQ(PixelAt(frame, colour, 7), expected) << "colour " << colour;
  }
  EXPECT_EQ(PixelAt(frame, 639, 399), (Rgb{9 * 17, 6 * 17, 63 % 16 * 17}));
  EXPECT_EQ(PixelAt(frame, 16, 7), (Rgb{0, 255, 0}));  // colour 0 around them
  EXPECT_EQ(PixelAt(frame, 0, 6), (Rgb{0, 255, 0}));

  // A palette change shows at the next render, with no redraw.
  SetPaletteEntry(bus, 3, 1, 1, 1);
  graphics.Render(text, nullptr, frame);
  EXPECT_EQ(PixelAt(frame, 3, 7), (Rgb{17, 17, 17}));
}

TEST_F(GraphicsTest, DigitalRenderUsesTheFixedColours) {
  struct Case {
    int colour;
    Rgb rgb;
  };
  // Plane 0 blue, plane 1 red, plane 2 green; plane 3 changes nothing.
  const Case cases[] = {
      {0, {0, 0, 0}},        {1, {0, 0, 255}},     {2, {255, 0, 0}},       {3, {255, 0, 255}},
      {4, {0, 255, 0}},      {5, {0, 255, 255}},   {6, {255, 255, 0}},     {7, {255, 255, 255}},
      {8, {0, 0, 0}},        {9, {0, 0, 255}},     {14, {255, 255, 0}},    {15, {255, 255, 255}},
  };
  for (int colour = 0; colour < 16; ++colour) SetPaletteEntry(bus, colour, 3, 3, 3);  // unused
  for (const Case& c : cases) SetPixel(graphics, 100 + c.colour, 200, c.colour);
  DisplayOn(false);
  graphics.Render(text, nullptr, frame);
  for (const Case& c : cases) EXPECT_EQ(PixelAt(frame, 100 + c.colour, 200), c.rgb) << c.colour;
}

TEST_F(GraphicsTest, DisplayOffIsBlack) {
  SetPixel(graphics, 10, 10, 7);
  bus.Write(0x6A, 0x01);
  graphics.Render(text, nullptr, frame);
  EXPECT_EQ(PixelAt(frame, 10, 10), (Rgb{0, 0, 0}));
  DisplayOn(true);
  bus.Write(0xA2, 0x0C);
  graphics.Render(text, nullptr, frame);
  EXPECT_EQ(PixelAt(frame, 10, 10), (Rgb{0, 0, 0}));
}

TEST_F(GraphicsTest, TextLayerLiesOverTheGraphics) {
  MarkFont font;
  for (int colour = 0; colour < 16; ++colour) SetPaletteEntry(bus, colour, 0, 0, 8);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 640; x += 37) SetPixel(graphics, x, y, 1);
  }
  DisplayOn(true);
  text.Put(2, 5, 'A');      // cell origin x 40, y 32
  text.Put(24, 79, 'Z');    // the last cell
  text.Put(10, 20, 0x3169);  // a kanji over cells 20 and 21: origin x 160, y 160
  graphics.Render(text, &font, frame);

  const Rgb white{255, 255, 255}, graphicsColour{0, 0, 8 * 17};
  EXPECT_EQ(PixelAt(frame, 40, 32 + 3), white);
  EXPECT_EQ(PixelAt(frame, 79 * 8, 24 * 16 + 3), white);
  EXPECT_EQ(PixelAt(frame, 160 + 7, 160 + 5), white);
  EXPECT_EQ(PixelAt(frame, 160 + 8, 160 + 5), white);
  // Unlit pixels of a glyph let the graphics through.
  EXPECT_EQ(PixelAt(frame, 41, 32 + 3), graphicsColour);
  EXPECT_EQ(PixelAt(frame, 160 + 9, 160 + 5), graphicsColour);
  // Only the cells in use asked for glyphs, and the kanji's second cell is part of it.
  EXPECT_EQ(font.kanjiAsked, std::vector<uint16_t>{0x3169});
  EXPECT_EQ(font.halfAsked, (std::vector<uint8_t>{'A', 'Z'}));

  // The text layer shows without the graphics display, and hides when made invisible.
  bus.Write(0xA2, 0x0C);
  graphics.Render(text, &font, frame);
  EXPECT_EQ(PixelAt(frame, 40, 32 + 3), white);
  EXPECT_EQ(PixelAt(frame, 41, 32 + 3), (Rgb{0, 0, 0}));
  text.visible = false;
  graphics.Render(text, &font, frame);
  EXPECT_EQ(PixelAt(frame, 40, 32 + 3), (Rgb{0, 0, 0}));
}

// The page renders only what changed: the bands of rows two snapshots differ in (a plane byte
// gives its row, a text cell its 16 rows, a colour, the mode or a layer shown or hidden every row;
// rows a few apart one band), rendered over the last picture, make the picture a whole render
// makes.
TEST_F(GraphicsTest, OnlyTheChangedRowsRenderedMakeTheWholePicture) {
  MarkFont font;
  DisplayOn(true);
  for (int x = 0; x < 640; x += 3) SetPixel(graphics, x, 200, 5);
  text.Put(3, 10, 'A');
  ScreenSnapshot before;
  graphics.Snapshot(text, before);
  Frame partial;
  RenderSnapshot(before, &font, partial);

  using Bands = std::vector<RowBand>;
  const Bands everyRow = {{0, 400}};
  struct Change {
    const char* what;
    std::function<void()> make;
    Bands bands;
  } changes[] = {
      {"nothing", [] {}, {}},
      {"a pixel", [&] { SetPixel(graphics, 100, 123, 9); }, {{123, 124}}},
      {"a pixel under a glyph's lit dot", [&] { SetPixel(graphics, 80, 51, 9); }, {{51, 52}}},
      {"pixels far apart", [&] { SetPixel(graphics, 639, 7, 2), SetPixel(graphics, 0, 399, 2); }, {{7, 8}, {399, 400}}},
      {"pixels a few rows apart", [&] { SetPixel(graphics, 9, 20, 2), SetPixel(graphics, 9, 26, 2); }, {{20, 27}}},
      {"a text cell", [&] { text.Put(10, 70, 0x3169); }, {{160, 176}}},
      {"a colour", [&] { SetPaletteEntry(bus, 5, 15, 0, 0); }, everyRow},
      {"the digital mode", [&] { bus.Write(0x6A, 0x00); }, everyRow},
      {"the analog mode again", [&] { bus.Write(0x6A, 0x01); }, everyRow},
      {"the text layer hidden", [&] { text.visible = false; }, everyRow},
      {"the text layer shown", [&] { text.visible = true; }, everyRow},
      {"the display off", [&] { bus.Write(0xA2, 0x0C); }, everyRow},
      {"a pixel while the display is off", [&] { SetPixel(graphics, 5, 300, 1); }, {{300, 301}}},
      {"the display on", [&] { bus.Write(0xA2, 0x0D); }, everyRow},
      {"a kanji in the last two columns", [&] { text.Put(24, 78, 0x3021); }, {{384, 400}}},
      {"the other page shown", [&] { bus.Write(0xA4, 1); },
       {{7, 8}, {20, 27}, {51, 52}, {123, 124}, {200, 201}, {300, 301}, {399, 400}}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.make();
    ScreenSnapshot after;
    graphics.Snapshot(text, after);
    const Bands bands = ChangedRows(before, after);
    EXPECT_TRUE(bands == change.bands);
    for (const RowBand& band : bands) RenderSnapshotRows(after, &font, partial, band.firstRow, band.endRow);
    RenderSnapshot(after, &font, frame);
    EXPECT_TRUE(partial.rgb == frame.rgb);
    before = after;
  }
}

TEST_F(GraphicsTest, ResetClearsPlanesAndState) {
  bus.Write(0xA6, 1);
  SetPixel(graphics, 0, 0, 15);
  bus.Write(0xA4, 1);
  DisplayOn(true);
  graphics.Reset();
  EXPECT_EQ(graphics.accessedPage(), 0);
  EXPECT_EQ(graphics.shownPage(), 0);
  EXPECT_FALSE(graphics.displayOn());
  EXPECT_FALSE(graphics.analog());
  for (int plane = 0; plane < 4; ++plane) EXPECT_EQ(graphics.Plane(1, plane)[0], 0);
}

}  // namespace
