// The program's icon, drawn from shapes at any size: for the window (SDL_SetWindowIcon) and, by
// tools/make_icon, the PNG files the desktop's icon theme installs.
#pragma once

#include <cstdint>
#include <vector>

// size x size pixels, RGBA, rows top first; edges smoothed by 4 x 4 samples a pixel.
std::vector<uint8_t> AppIconRgba(int size);
