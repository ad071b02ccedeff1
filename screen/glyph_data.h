// The program's own bitmaps: the half-width font, the symbol glyphs, the large figures and the
// pedals.
#pragma once

#include <cstdint>

// 160 glyphs of 16 rows, one byte a row (bit 7 leftmost): codes 0x20..0x7F, then 0xA0..0xDF.
extern const uint8_t FontData[160 * 16];
// Symbol characters 0x40..0x4D: 16 rows of 2 bytes, left byte first.
extern const uint8_t SymbolGlyphs[14][32];
// Figures '0'..'9': 40 rows, bit 31 the leftmost pixel.
extern const uint32_t BigFigures[10][40];
// Soft pedal (left) and damper pedal (right): 32 rows of 2 bytes, left byte first.
extern const uint8_t SoftPedalGlyph[64];
extern const uint8_t DamperPedalGlyph[64];
