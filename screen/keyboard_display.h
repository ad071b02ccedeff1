// The 88-key keyboard and the two pedals.
#pragma once

#include <cstdint>

void SetKeyboardStyle(uint16_t base, uint16_t whiteDown, uint16_t whiteUp, uint16_t blackDown,
                      uint16_t blackUp);
void SetPedalStyle(uint16_t base, uint16_t down, uint16_t up);
void DrawKey(int note, int down);
void DrawPedal(int controller, int down);

// Paints the keyboard and the pedals on the keyboard area and loads the play styles; screenMode 2
// is the 8-colour screen.
void SetUpKeyboardDisplay(int screenMode);

// Puts this module's static state back as at load (part of ResetProgramState).
void ResetKeyboardDisplayState();
