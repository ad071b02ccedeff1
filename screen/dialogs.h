// Dialog pages, dialog boxes and the one-line title editor.
#pragma once

#include <cstdint>

void OpenDialogPage();
void CloseDialogPage();
void DrawDialogBox(int x1, int y1, int x2, int y2, int colour);
int EditLine(uint16_t pos, char* buffer, int width);
