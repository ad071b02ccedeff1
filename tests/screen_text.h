// Reading a text back from a screenshot of the real binary: the text is drawn with the
// machine's fonts on a headless machine, and every cell of the screenshot must hold the same
// glyph in two colours, its ink and its ground, as the program's text renderer leaves it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "host/window/freetype_fonts.h"
#include "screen/text_renderer.h"
#include "tests/app_fixtures.h"

// text: Shift-JIS (the tests' narrow literals); x a multiple of 8.
inline ::testing::AssertionResult ShowsText(const app_fixtures::Screenshot& shot, int x, int y,
                                            const char* text) {
  if (!shot.valid()) return ::testing::AssertionFailure() << "no screenshot";
  FreeTypeFonts fonts;
  MachineConfig config;
  config.fonts = &fonts;
  HeadlessMachine headless(config);
  DrawText(PlaneOffsetAt(x, y), text, 0x01);  // ink in plane 0 alone
  const uint8_t* plane = headless.machine().graphics.Plane(0, 0);
  const int width = 8 * static_cast<int>(std::strlen(text));
  std::set<uint32_t> ink, ground;
  for (int row = y; row < y + 16; ++row) {
    for (int column = x; column < x + width; ++column) {
      bool inked = (plane[row * 80 + column / 8] >> (7 - column % 8)) & 1;
      (inked ? ink : ground).insert(shot.At(column, row));
    }
  }
  if (ink.size() == 1 && ground.size() == 1 && *ink.begin() != *ground.begin())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the text at (" << x << ", " << y << ") is not shown: "
                                       << ink.size() << " ink colours, " << ground.size()
                                       << " ground colours";
}
