// The graphics library operations on the machine's planes and ports.
#pragma once

#include <cstdint>

int SetVideoMode(int mode);  // 0x55 16 colours, 0x51 8 colours, -1 text screen
void ClearScreen(int area);
int SetColour(int colour);
int GetColour();
int DrawRectangle(int control, int x1, int y1, int x2, int y2);  // 3 filled, 2 outline
void RemapAllPalette(const uint8_t* entries);  // 16 entries of red, green, blue, unused
int SetActivePage(int page);
int GetActivePage();
int SetVisualPage(int page);

// Puts this module's static state back as at load (part of ResetProgramState).
void ResetGraphicsLibraryState();
