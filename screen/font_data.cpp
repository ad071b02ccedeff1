// Placeholder until the generated table lands.
#include "screen/glyph_data.h"
const uint8_t FontData[160 * 16] = {};
