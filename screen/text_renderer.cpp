// Half-width and kanji text, symbol glyphs, large figures and the dotted meter, written whole
// into the four planes of the active page.
#include "screen/text_renderer.h"

#include <cstring>

#include "machine/services.h"
#include "screen/glyph_data.h"

namespace {

constexpr uint16_t kPlaneSegments[4] = {0xA800, 0xB000, 0xB800, 0xE000};
constexpr unsigned kPlaneBytes = 32000;
constexpr unsigned kRowBytes = 80;

// Two header bytes from the BIOS, then 16 rows of 2 bytes. Shared by the kanji path of DrawText
// and by DrawSymbols.
uint8_t patternBuffer[34];
// One row of the meter, rebuilt on every call.
uint8_t meterPattern[9];

// True when a cell of the given bytes a row and rows starting at pos lies inside the plane.
bool Fits(unsigned pos, unsigned bytesPerRow, unsigned rows) {
  return pos + (rows - 1) * kRowBytes + bytesPerRow <= kPlaneBytes;
}

uint8_t RowByte(uint8_t glyphRow, bool foreground, bool background) {
  if (foreground && background) return 0xFF;
  if (foreground) return glyphRow;
  if (background) return static_cast<uint8_t>(~glyphRow);
  return 0x00;
}

// An 8 x 16 cell (bytesPerRow 1) or a 16 x 16 cell (2, left byte first) in the ColourByte rule.
void DrawCell(unsigned pos, const uint8_t* glyph, unsigned bytesPerRow, uint8_t colour) {
  if (!Fits(pos, bytesPerRow, 16)) return;
  for (int k = 0; k < 4; ++k) {
    uint8_t* plane = GraphicsPlane(kPlaneSegments[k]);
    if (plane == nullptr) return;
    const bool foreground = (colour >> k) & 1;
    const bool background = (colour >> (k + 4)) & 1;
    uint8_t* out = plane + pos;
    for (unsigned row = 0; row < 16; ++row, out += kRowBytes) {
      for (unsigned b = 0; b < bytesPerRow; ++b) {
        out[b] = RowByte(glyph[row * bytesPerRow + b], foreground, background);
      }
    }
  }
}

const uint8_t* HalfWidthGlyph(uint8_t c) {
  const unsigned index = c < 0x80 ? c - 0x20u : c - 0x40u;
  return FontData + index * 16;
}

// Shift-JIS lead and trail byte to the JIS code the kanji BIOS takes, in 8-bit arithmetic.
void ShiftJisToJis(uint8_t s1, uint8_t s2, uint8_t& j1, uint8_t& j2) {
  j1 = static_cast<uint8_t>(s1 < 0xA0 ? s1 - 0x70 : s1 - 0xB0);
  if (s2 >= 0x80) s2 = static_cast<uint8_t>(s2 - 1);
  j1 = static_cast<uint8_t>(j1 * 2);
  if (s2 >= 0x9E) {
    j2 = static_cast<uint8_t>(s2 - 0x5E - 0x1F);
  } else {
    j1 = static_cast<uint8_t>(j1 - 1);
    j2 = static_cast<uint8_t>(s2 - 0x1F);
  }
}

void FetchKanjiPattern(uint8_t j1, uint8_t j2) {
  BiosRegisters registers;
  registers.ah = 0x14;
  registers.dh = j1;
  registers.dl = j2;
  registers.buffer = patternBuffer;
  CallKeyboardBios(registers);
}

}  // namespace

int DrawText(uint16_t pos, const char* text, uint8_t colour) {
  unsigned at = pos;
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  while (*s != 0) {
    const uint8_t c = *s++;
    if (c < 0x20) continue;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xDF)) {
      DrawCell(at, HalfWidthGlyph(c), 1, colour);
      at += 1;
      continue;
    }
    const uint8_t d = *s;
    if (d == 0) break;  // a lead byte without its trail byte ends the string
    ++s;
    if (c != 0x80) {
      uint8_t j1 = 0;
      uint8_t j2 = 0;
      ShiftJisToJis(c, d, j1, j2);
      FetchKanjiPattern(j1, j2);
    }
    // A lead byte of 0x80 reads no pattern: the cell shows what the buffer last held.
    DrawCell(at, patternBuffer + 2, 2, colour);
    at += 2;
  }
  return 0;
}

int DrawPaddedText(uint16_t pos, const char* text, uint8_t colour, int width) {
  DrawText(pos, text, colour);
  const int length = static_cast<int>(std::strlen(text));
  for (int column = length; column < width; ++column) {
    DrawText(static_cast<uint16_t>(pos + column), " ", colour);
  }
  return 0;
}

int DrawSymbols(uint16_t pos, const char* text, uint8_t colour) {
  unsigned at = pos;
  for (const auto* s = reinterpret_cast<const uint8_t*>(text); *s != 0; ++s) {
    const uint8_t c = *s;
    if (c < 0x40 || c > 0x5A) continue;
    const unsigned index = c - 0x40u;
    if (index < 14) {
      std::memcpy(patternBuffer + 2, SymbolGlyphs[index], 32);
    } else {
      std::memset(patternBuffer + 2, 0, 32);  // 'N'..'Z' have no glyph: an empty cell
    }
    DrawCell(at, patternBuffer + 2, 2, colour);
    at += 2;
  }
  return 0;
}

int DrawBigDigits(uint16_t pos, const char* text, uint16_t ops) {
  unsigned at = pos;
  for (const auto* s = reinterpret_cast<const uint8_t*>(text); *s != 0; ++s) {
    const uint8_t f = *s | 0x10;
    if (f < '0' || f > '9') continue;
    const uint32_t* figure = BigFigures[f - '0'];
    if (Fits(at, 4, 40)) {
      for (int k = 0; k < 4; ++k) {
        const int code = ((ops >> (4 * k)) & 0x0F) % 8;
        uint8_t* plane = GraphicsPlane(kPlaneSegments[k]);
        if (plane == nullptr || code < 1 || code > 4) continue;
        uint8_t* out = plane + at;
        for (int row = 0; row < 40; ++row, out += kRowBytes) {
          const uint32_t bits = figure[row];
          for (int b = 0; b < 4; ++b) {
            const uint8_t shape = static_cast<uint8_t>(bits >> (24 - 8 * b));
            switch (code) {
              case 1: out[b] |= shape; break;
              case 2: out[b] &= static_cast<uint8_t>(~shape); break;
              case 3: out[b] = shape; break;
              case 4: out[b] = static_cast<uint8_t>(~shape); break;
            }
          }
        }
      }
    }
    at += 4;
  }
  return 0;
}

int DrawMeter(uint16_t pos, int units) {
  int n = units > 0 ? 2 * units : 0;
  for (uint8_t& byte : meterPattern) {
    if (n == 0) {
      byte = 0x00;
    } else if (n >= 8) {
      byte = 0x55;
      n -= 8;
    } else {
      byte = static_cast<uint8_t>(0x55 << (8 - n));
      n = 0;
    }
  }
  if (!Fits(pos, 9, 10)) return 0;
  // Planes 0..2 only: the bit of plane 3 already there stays.
  for (int k = 0; k < 3; ++k) {
    uint8_t* plane = GraphicsPlane(kPlaneSegments[k]);
    if (plane == nullptr) return 0;
    uint8_t* out = plane + pos;
    for (int row = 0; row < 10; ++row, out += kRowBytes) std::memcpy(out, meterPattern, 9);
  }
  return 0;
}
