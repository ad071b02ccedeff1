// The 80 x 25 text layer that lies over the graphics: one Shift-JIS or JIS X 0201 code a cell.
#pragma once

#include <array>
#include <cstdint>

class TextLayer {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  void Reset() { Clear(); }
  void Clear() {
    cells_.fill(0);
    ++changes_;
  }
  // code: a single byte (< 0x100) or a JIS X 0208 code (>= 0x2121) taking this cell and the next
  // (the next cell then holds 0). 0 is an empty cell. A wide code does not fit in column 79.
  void Put(int row, int column, uint16_t code);
  // Moves every row up by one; the last row becomes empty.
  void ScrollUp();
  uint16_t At(int row, int column) const { return cells_[row * kColumns + column]; }
  const std::array<uint16_t, kColumns * kRows>& cells() const { return cells_; }
  bool visible = true;
  // Counts the writes (Put, ScrollUp, Clear).
  uint64_t changes() const { return changes_; }

 private:
  std::array<uint16_t, kColumns * kRows> cells_{};
  uint64_t changes_ = 0;
};
