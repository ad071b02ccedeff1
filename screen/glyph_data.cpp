// Placeholder until the drawn glyphs land.
#include "screen/glyph_data.h"
const uint8_t SymbolGlyphs[14][32] = {};
const uint32_t BigFigures[10][40] = {};
const uint8_t SoftPedalGlyph[64] = {};
const uint8_t DamperPedalGlyph[64] = {};
