// Dialog pages, dialog boxes and the one-line title editor.
#pragma once

#include <cstdint>

void OpenDialogPage();
void CloseDialogPage();
void DrawDialogBox(int x1, int y1, int x2, int y2, int colour);
// The title editor: type over, the arrows move, backspace and delete take a character out;
// returns RET (0x0D) or ESC (0x1B).
int EditLine(uint16_t pos, char* buffer, int width);
