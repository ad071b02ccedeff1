// Text, symbols, large figures and the dotted meter, drawn straight into the planes.
#pragma once

#include <cstdint>

int DrawText(uint16_t pos, const char* text, uint8_t colour);
int DrawPaddedText(uint16_t pos, const char* text, uint8_t colour, int width);
int DrawSymbols(uint16_t pos, const char* text, uint8_t colour);
int DrawBigDigits(uint16_t pos, const char* text, uint16_t ops);
int DrawMeter(uint16_t pos, int units);

inline uint16_t PlaneOffsetAt(int x, int y) { return static_cast<uint16_t>(y * 80 + x / 8); }
