// Helpers of the screen tests: a headless machine with the graphics screen up, and pixel colours
// read back from the planes.
#pragma once

#include <cstdint>
#include <string>

#include "machine/machine.h"
#include "screen/graphics_library.h"
#include "tests/support/headless_machine.h"

// The colour number of pixel (x, y) in a page: bit k from plane k.
inline int PixelColour(const Machine& machine, int page, int x, int y) {
  int colour = 0;
  for (int k = 0; k < 4; ++k) {
    const uint8_t byte = machine.graphics.Plane(page, k)[y * 80 + x / 8];
    if (byte & (0x80 >> (x % 8))) colour |= 1 << k;
  }
  return colour;
}

// A row of colour numbers from x1 to x2 as hex digits, for readable failures.
inline std::string PixelRow(const Machine& machine, int page, int x1, int x2, int y) {
  std::string row;
  for (int x = x1; x <= x2; ++x) row += "0123456789ABCDEF"[PixelColour(machine, page, x, y)];
  return row;
}

// Fills a whole page with one colour number.
inline void FillPage(Machine& machine, int page, int colour) {
  for (int k = 0; k < 4; ++k) {
    uint8_t* plane = machine.graphics.Plane(page, k);
    for (int i = 0; i < 32000; ++i) plane[i] = (colour >> k) & 1 ? 0xFF : 0x00;
  }
}

struct ScreenPixel {
  int x, y, colour;
};
