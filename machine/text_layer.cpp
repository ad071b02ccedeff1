/*
 * Edits a grid of character codes in which a wide code sits in its left cell with 0 to its right,
 * and counts the edits.
 */
#include "machine/text_layer.h"

#include <algorithm>

void TextLayer::Put(int row, int column, uint16_t code) {
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return;
  ++changes_;
  bool wide = code >= 0x2121;
  if (wide && column + 1 >= kColumns) return;
  // Writing over either half of a wide character removes all of it.
  auto clearWideAt = [this, row](int c) {
    if (c < 0 || c >= kColumns) return;
    uint16_t& cell = cells_[row * kColumns + c];
    if (cell >= 0x2121) {
      cell = 0;
      if (c + 1 < kColumns) cells_[row * kColumns + c + 1] = 0;
    }
  };
  // A wide character starting at column 9 also covers 10, so a write to 10 must look one cell
  // left.
  clearWideAt(column - 1);
  clearWideAt(column);
  if (wide) clearWideAt(column + 1);
  cells_[row * kColumns + column] = code;
  if (wide) cells_[row * kColumns + column + 1] = 0;
}

void TextLayer::ScrollUp() {
  ++changes_;
  std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kColumns, cells_.end(), 0);
}
