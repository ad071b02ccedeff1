// Graphics: two pages of four planes of 32,000 bytes (80 bytes a row, bit 7 leftmost). Port 0xA6
// picks the page accessed, 0xA4 the page shown; palette through 0xA8 (number), 0xAA (green),
// 0xAC (red), 0xAE (blue). Port 0x6A selects the 16-colour analog mode (write 0x01) or the
// 8-colour digital mode (0x00); GDC command port 0xA2 starts (0x0D) or stops (0x0C) the
// graphics display.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/host_interfaces.h"

class Bus;
class TextLayer;
class FontSource;

class Graphics {
 public:
  static constexpr int kPlaneBytes = 32000;
  static constexpr int kPages = 2;
  static constexpr int kPlanes = 4;

  explicit Graphics(Bus& bus);
  void Reset();

  // Plane by segment (0xA800, 0xB000, 0xB800, 0xE000) of the accessed page; nullptr otherwise.
  uint8_t* PlaneBySegment(uint16_t segment);
  uint8_t* Plane(int page, int plane) { return planes_[page][plane].data(); }
  const uint8_t* Plane(int page, int plane) const { return planes_[page][plane].data(); }

  int accessedPage() const { return accessedPage_; }
  int shownPage() const { return shownPage_; }
  bool analog() const { return analog_; }
  bool displayOn() const { return displayOn_; }
  // Analog palette entry: red, green, blue, each 0..15.
  std::array<uint8_t, 3> PaletteEntry(int colour) const { return palette_[colour]; }

  // The visible screen as RGB: the shown page through the palette (analog) or the fixed digital
  // colours, with the text layer drawn over it.
  void Render(const TextLayer& text, FontSource* fonts, Frame& frame) const;
  // Copies what the monitor shows now (the shown page, colours, text layer) for rendering later.
  void Snapshot(const TextLayer& text, ScreenSnapshot& screen) const;
  // Counts every access that may change the picture (a plane handed out, a page, palette, mode
  // or display write): a count that did not move means the screen did not change.
  uint64_t changes() const { return changes_; }

 private:
  std::array<std::array<std::array<uint8_t, kPlaneBytes>, kPlanes>, kPages> planes_{};
  std::array<std::array<uint8_t, 3>, 16> palette_{};
  int accessedPage_ = 0;
  int shownPage_ = 0;
  bool analog_ = false;
  bool displayOn_ = false;
  uint8_t paletteIndex_ = 0;
  uint64_t changes_ = 0;
};

// Renders a snapshot as the monitor shows it; any thread (fonts must allow it).
void RenderSnapshot(const ScreenSnapshot& screen, FontSource* fonts, Frame& frame);
// Renders only the pixel rows firstRow up to endRow into a frame of the whole screen (one that
// RenderSnapshot filled before): the rest of it stays as it is.
void RenderSnapshotRows(const ScreenSnapshot& screen, FontSource* fonts, Frame& frame, int firstRow, int endRow);
// A band of pixel rows, firstRow up to endRow.
struct RowBand {
  int firstRow = 0;
  int endRow = 0;
  bool operator==(const RowBand&) const = default;
};
// The bands of pixel rows that differ between two snapshots, top to bottom (one band of every
// row when the colours, the mode or a layer's visibility differ); none when nothing does. Bands
// closer than a few rows are joined: each band costs its receiver a put of its own.
std::vector<RowBand> ChangedRows(const ScreenSnapshot& before, const ScreenSnapshot& after);
