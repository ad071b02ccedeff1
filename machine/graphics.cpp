/*
 * Turns port writes and plane memory into the picture a monitor would show. Bus handlers set the
 * pages, palette, colour mode and display state, and programs draw through pointers from
 * PlaneBySegment. Rendering works on a ScreenSnapshot copied from that state: the four planes
 * combine into colour numbers, then text is drawn over them. ChangedRows compares two snapshots
 * and gives the row bands that RenderSnapshotRows can redraw in an older frame. Handlers that can
 * alter the picture advance changes_, as does each plane request.
 */
#include "machine/graphics.h"

#include <algorithm>
#include <cstring>

#include "machine/bus.h"
#include "machine/text_layer.h"

namespace {

constexpr uint16_t kShownPagePort = 0xA4;
constexpr uint16_t kAccessedPagePort = 0xA6;
constexpr uint16_t kPaletteNumberPort = 0xA8;
constexpr uint16_t kPaletteGreenPort = 0xAA;
constexpr uint16_t kPaletteRedPort = 0xAC;
constexpr uint16_t kPaletteBluePort = 0xAE;
constexpr uint16_t kModePort = 0x6A;
constexpr uint16_t kGdcCommandPort = 0xA2;

constexpr uint8_t kModeDigital = 0x00;
constexpr uint8_t kModeAnalog = 0x01;
constexpr uint8_t kGdcStart = 0x0D;
constexpr uint8_t kGdcStop = 0x0C;

// The position here is the plane's number, and plane n supplies bit n of a pixel's colour number,
// so the order fixes the colours.
constexpr uint16_t kPlaneSegments[Graphics::kPlanes] = {0xA800, 0xB000, 0xB800, 0xE000};

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr int kRowBytes = Frame::kWidth / 8;  // one plane's bytes of a pixel row
// Changed rows fewer than this apart are one band: putting a few unchanged rows costs less than
// a put of its own.
constexpr int kJoinedGapRows = 8;

// Palette channel order in palette_: red, green, blue.
enum Channel { kRed = 0, kGreen = 1, kBlue = 2 };

// The palette the machine starts with: the eight digital colours at a medium level, grey, and
// the eight at full level (colour number bits: 0 blue, 1 red, 2 green).
std::array<uint8_t, 3> DefaultPaletteEntry(int colour) {
  // Colours 0 and 8 have no channel bits set, so the formula below would make both black; 8 gets
  // its grey here. Colour 9 comes out as {0, 0, 15}, colour 1 as {0, 0, 10}.
  if (colour == 0) return {0, 0, 0};
  if (colour == 8) return {7, 7, 7};
  const uint8_t level = colour < 8 ? 10 : 15;
  return {static_cast<uint8_t>((colour & 2) ? level : 0),
          static_cast<uint8_t>((colour & 4) ? level : 0),
          static_cast<uint8_t>((colour & 1) ? level : 0)};
}

// Each plane byte spread to one bit in each of 8 bytes (leftmost pixel first), so the four
// planes of 8 pixels combine into 8 colour numbers at once.
constexpr std::array<uint64_t, 256> kSpread = [] {
  std::array<uint64_t, 256> spread{};
  for (int value = 0; value < 256; ++value) {
    for (int bit = 0; bit < 8; ++bit) {
      // The leftmost pixel lands in the lowest byte: 0x81 becomes 0x0100000000000001.
      if (value & (0x80 >> bit)) spread[value] |= uint64_t{1} << (bit * 8);
    }
  }
  return spread;
}();

void PutPixel(Frame& frame, int x, int y, uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t* pixel = &frame.rgb[(static_cast<size_t>(y) * Frame::kWidth + x) * 3];
  pixel[0] = red;
  pixel[1] = green;
  pixel[2] = blue;
}

}  // namespace

// The handlers capture this, so the object must stay at its address for as long as the bus can
// call them.
Graphics::Graphics(Bus& bus) {
  // No change is counted: the accessed page only decides which page PlaneBySegment hands out, not
  // what is shown.
  bus.OnWrite(kAccessedPagePort, [this](uint8_t value) { accessedPage_ = value & 1; });
  bus.OnWrite(kShownPagePort, [this](uint8_t value) {
    shownPage_ = value & 1;
    ++changes_;
  });
  // The mask keeps the number within the 16 palette entries, since the handlers below index with
  // it unchecked.
  bus.OnWrite(kPaletteNumberPort, [this](uint8_t value) { paletteIndex_ = value & 0x0F; });
  bus.OnWrite(kPaletteGreenPort, [this](uint8_t value) {
    palette_[paletteIndex_][kGreen] = value & 0x0F;
    ++changes_;
  });
  bus.OnWrite(kPaletteRedPort, [this](uint8_t value) {
    palette_[paletteIndex_][kRed] = value & 0x0F;
    ++changes_;
  });
  bus.OnWrite(kPaletteBluePort, [this](uint8_t value) {
    palette_[paletteIndex_][kBlue] = value & 0x0F;
    ++changes_;
  });
  bus.OnRead(kPaletteNumberPort, [this] { return paletteIndex_; });
  bus.OnRead(kPaletteGreenPort, [this] { return palette_[paletteIndex_][kGreen]; });
  bus.OnRead(kPaletteRedPort, [this] { return palette_[paletteIndex_][kRed]; });
  bus.OnRead(kPaletteBluePort, [this] { return palette_[paletteIndex_][kBlue]; });
  bus.OnWrite(kModePort, [this](uint8_t value) {
    // The port also sets other mode flip-flops; only the colour mode matters here.
    if (value == kModeAnalog) analog_ = true;
    // Any other value leaves the colour mode as it was, yet the count below still moves; a moved
    // count means only that the picture may differ.
    if (value == kModeDigital) analog_ = false;
    ++changes_;
  });
  bus.OnWrite(kGdcCommandPort, [this](uint8_t value) {
    if (value == kGdcStart) displayOn_ = true;
    if (value == kGdcStop) displayOn_ = false;
    ++changes_;
  });
  Reset();
}

void Graphics::Reset() {
  for (auto& page : planes_) {
    for (auto& plane : page) plane.fill(0);
  }
  for (int colour = 0; colour < 16; ++colour) palette_[colour] = DefaultPaletteEntry(colour);
  accessedPage_ = 0;
  shownPage_ = 0;
  analog_ = false;
  displayOn_ = false;
  paletteIndex_ = 0;
  // The count goes on instead of returning to 0, so a reader holding an earlier value sees the
  // reset as a change.
  ++changes_;
}

// The pointer belongs to the page accessed at the time of the call; a later page switch does not
// redirect it. The count moves here and not at the write, so ask again for later writes that must
// be noticed.
uint8_t* Graphics::PlaneBySegment(uint16_t segment) {
  // The program writes the planes through the pointer it asks for here: the screen may change.
  ++changes_;
  for (int plane = 0; plane < kPlanes; ++plane) {
    if (kPlaneSegments[plane] == segment) return planes_[accessedPage_][plane].data();
  }
  return nullptr;
}

void Graphics::Snapshot(const TextLayer& text, ScreenSnapshot& screen) const {
  screen.planes = planes_[shownPage_];
  screen.palette = palette_;
  screen.analog = analog_;
  screen.displayOn = displayOn_;
  screen.text = text.cells();
  screen.textVisible = text.visible;
}

void Graphics::Render(const TextLayer& text, FontSource* fonts, Frame& frame) const {
  ScreenSnapshot screen;
  Snapshot(text, screen);
  RenderSnapshot(screen, fonts, frame);
}

namespace {

// One RGB colour per colour number, from the palette or the fixed digital colours.
std::array<std::array<uint8_t, 3>, 16> ColoursOf(const ScreenSnapshot& screen) {
  std::array<std::array<uint8_t, 3>, 16> colours{};
  for (int colour = 0; colour < 16; ++colour) {
    if (screen.analog) {
      // Multiplying by 17 stretches 0..15 over 0..255 exactly: 10 gives 170 and 15 gives 255.
      for (int channel = 0; channel < 3; ++channel)
        colours[colour][channel] = static_cast<uint8_t>(screen.palette[colour][channel] * 17);
    } else {
      // Bit 3 is ignored, so the fourth plane has no effect in digital mode: colours 1 and 9 are
      // both full blue.
      colours[colour] = {static_cast<uint8_t>((colour & 2) ? 255 : 0), static_cast<uint8_t>((colour & 4) ? 255 : 0),
                         static_cast<uint8_t>((colour & 1) ? 255 : 0)};
    }
  }
  return colours;
}

void RenderPlaneRows(const ScreenSnapshot& screen, Frame& frame, int firstRow, int endRow) {
  uint8_t* out = frame.rgb.data() + static_cast<size_t>(firstRow) * Frame::kWidth * 3;
  if (!screen.displayOn) {
    // A stopped display blacks out only the graphics; text is still drawn over it afterwards.
    std::fill(out, frame.rgb.data() + static_cast<size_t>(endRow) * Frame::kWidth * 3, 0);
    return;
  }
  const auto colours = ColoursOf(screen);
  const auto& page = screen.planes;
  for (int offset = firstRow * kRowBytes; offset < endRow * kRowBytes; ++offset) {
    // Each spread byte is 0 or 1, so shifts of up to 3 stay inside their byte. A pixel set in
    // planes 0 and 2 gets 1 + 4 = colour 5.
    const uint64_t numbers = kSpread[page[0][offset]] | kSpread[page[1][offset]] << 1 |
                             kSpread[page[2][offset]] << 2 | kSpread[page[3][offset]] << 3;
    for (int pixel = 0; pixel < 8; ++pixel, out += 3) {
      const auto& rgb = colours[(numbers >> (pixel * 8)) & 0x0F];
      out[0] = rgb[0];
      out[1] = rgb[1];
      out[2] = rgb[2];
    }
  }
}

// One cell's 16-dot pattern rows (16 bits each, bit 15 leftmost) and its width in pixels; 0 for
// none.
int CellPattern(FontSource* fonts, uint16_t code, uint16_t rows[16]) {
  if (code >= 0x2121) {
    uint8_t pattern[32] = {};
    fonts->Kanji16(code, pattern);
    for (int y = 0; y < 16; ++y) rows[y] = static_cast<uint16_t>((pattern[y * 2] << 8) | pattern[y * 2 + 1]);
    return 16;
  }
  // The rows stay unset here, so the caller must check for width 0 before reading them.
  if (code == 0 || code >= 0x100) return 0;
  uint8_t pattern[16] = {};
  fonts->Half16(static_cast<uint8_t>(code), pattern);
  // The 8 dots go into the high byte, so that bit 15 is leftmost for both widths.
  for (int y = 0; y < 16; ++y) rows[y] = static_cast<uint16_t>(pattern[y] << 8);
  return 8;
}

void RenderTextRows(const ScreenSnapshot& screen, FontSource* fonts, Frame& frame, int firstRow, int endRow) {
  for (int row = firstRow / kCellHeight; row < TextLayer::kRows && row * kCellHeight < endRow; ++row) {
    const int top = row * kCellHeight;
    for (int column = 0; column < TextLayer::kColumns; ++column) {
      uint16_t rows[16];
      const int width = CellPattern(fonts, screen.text[row * TextLayer::kColumns + column], rows);
      if (width == 0) continue;
      const int left = column * kCellWidth;
      // Clips the cell to the requested rows: for rows 20 up to 30, text row 1 has top 16 and y
      // runs from 4 to 13.
      for (int y = std::max(0, firstRow - top); y < 16 && top + y < endRow; ++y) {
        for (int x = 0; x < width && left + x < Frame::kWidth; ++x)
          if (rows[y] & (0x8000 >> x)) PutPixel(frame, left + x, top + y, 255, 255, 255);
      }
      if (width == 16) ++column;  // the second cell belongs to this character
    }
  }
}

}  // namespace

void RenderSnapshot(const ScreenSnapshot& screen, FontSource* fonts, Frame& frame) {
  // The row renderers write without checking the buffer's size, so it must be full size first.
  frame.rgb.resize(static_cast<size_t>(Frame::kWidth) * Frame::kHeight * 3);
  RenderSnapshotRows(screen, fonts, frame, 0, Frame::kHeight);
}

void RenderSnapshotRows(const ScreenSnapshot& screen, FontSource* fonts, Frame& frame, int firstRow, int endRow) {
  // The planes overwrite every pixel of these rows, which also erases old text, so they must come
  // before the text.
  RenderPlaneRows(screen, frame, firstRow, endRow);
  if (screen.textVisible && fonts != nullptr) RenderTextRows(screen, fonts, frame, firstRow, endRow);
}

std::vector<RowBand> ChangedRows(const ScreenSnapshot& before, const ScreenSnapshot& after) {
  if (before.palette != after.palette || before.analog != after.analog || before.displayOn != after.displayOn ||
      before.textVisible != after.textVisible)
    return {{0, Frame::kHeight}};
  auto rowDiffers = [&](int y) {
    for (int plane = 0; plane < Graphics::kPlanes; ++plane)
      if (std::memcmp(&before.planes[plane][y * kRowBytes], &after.planes[plane][y * kRowBytes], kRowBytes) != 0)
        return true;
    // A changed cell marks all 16 pixel rows of its text row: y = 20 compares the 80 cells from
    // index 80.
    const int cells = (y / kCellHeight) * TextLayer::kColumns;
    return std::memcmp(&before.text[cells], &after.text[cells], TextLayer::kColumns * sizeof(uint16_t)) != 0;
  };
  std::vector<RowBand> bands;
  for (int y = 0; y < Frame::kHeight; ++y) {
    if (!rowDiffers(y)) continue;
    // The difference is the number of unchanged rows between. Changed rows 3 and 10 leave 6 and
    // become one band, 3 up to 11; rows 3 and 12 leave 8 and stay apart.
    if (!bands.empty() && y - bands.back().endRow < kJoinedGapRows)
      bands.back().endRow = y + 1;
    else
      bands.push_back({y, y + 1});
  }
  return bands;
}
