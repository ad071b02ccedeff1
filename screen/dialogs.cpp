// Dialog pages (the main screen copied into the second page and drawn over there), the dialog
// box with its shadow, and the one-line editor of the song titles.
#include "screen/dialogs.h"

#include <cstring>

#include "app/app_state.h"
#include "app/text_scan.h"
#include "machine/services.h"
#include "screen/graphics_library.h"
#include "screen/text_renderer.h"

namespace {

// A dialog leaves page 0 untouched: OpenDialogPage copies it to page 1 and turns both drawing and
// display there, so CloseDialogPage has only to switch back. DrawDialogBox belongs between the two
// calls. EditLine works in the caller's buffer and stays in its key loop until Return or Escape.
constexpr uint16_t kPlaneSegments[4] = {0xA800, 0xB000, 0xB800, 0xE000};
constexpr uint16_t kActivePagePort = 0xA6;
constexpr int kPlaneWords = 16000;

void DrawBlanks(uint16_t pos, int width, uint8_t colour) {
  for (int column = 0; column < width; ++column) {
    DrawText(static_cast<uint16_t>(pos + column), " ", colour);
  }
}

// Bytes of the character that starts at `at` in a text of `length` bytes: a Shift-JIS
// double-byte character takes two (a lead byte at the very end stands alone).
int CharacterBytes(const char* text, int at, int length) {
  return IsShiftJisLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < length ? 2 : 1;
}

// Deletes the character before the cursor (backspace) or under it, a double-byte character
// whole: the text after it moves up and the cursor goes to where it began. 0, or -1 when there
// is no such character.
int DeleteCharacter(char* buffer, int& length, int& cursor, bool before) {
  const int target = before ? cursor - 1 : cursor;
  if (target < 0 || target >= length) return -1;
  int start = 0;
  while (start + CharacterBytes(buffer, start, length) <= target) start += CharacterBytes(buffer, start, length);
  const int bytes = CharacterBytes(buffer, start, length);
  std::memmove(buffer + start, buffer + start + bytes, static_cast<size_t>(length - start - bytes));
  length -= bytes;
  cursor = start;
  return 0;
}

}  // namespace

void OpenDialogPage() {
  SetVisualPage(0);
  // Word by word through the access-page port, so no copy of the screen is kept in memory.
  for (uint16_t segment : kPlaneSegments) {
    for (int word = 0; word < kPlaneWords; ++word) {
      OutPort(kActivePagePort, 0);
      // The port decides which page a plane shows, so the plane is fetched again after each
      // switch.
      const uint8_t* from = GraphicsPlane(segment);
      uint8_t low = 0;
      uint8_t high = 0;
      if (from != nullptr) {
        low = from[2 * word];
        high = from[2 * word + 1];
      }
      OutPort(kActivePagePort, 1);
      uint8_t* to = GraphicsPlane(segment);
      if (to != nullptr) {
        to[2 * word] = low;
        to[2 * word + 1] = high;
      }
    }
  }
  // The loop wrote the port directly; this call brings the graphics library's own record of the
  // active page in line.
  SetActivePage(1);
  SetVisualPage(1);
}

void CloseDialogPage() {
  SetActivePage(0);
  SetVisualPage(0);
}

void DrawDialogBox(int x1, int y1, int x2, int y2, int colour) {
  const int saved = GetColour();
  SetColour(0);
  // The shadow goes first, 4 pixels right and down, so the box covers all of it but a strip.
  DrawRectangle(3, x1 + 4, y1 + 4, x2 + 4, y2 + 4);
  SetColour(colour);
  DrawRectangle(3, x1, y1, x2, y2);
  SetColour(0);
  DrawRectangle(2, x1, y1, x2, y2);
  SetColour(saved);
}

int EditLine(uint16_t pos, char* buffer, int width) {
  DrawBlanks(pos, width, 0x11);
  int length = static_cast<int>(std::strlen(buffer));
  DrawText(pos, buffer, 0x13);
  int cursor = 0;
  int c = 0;
  char cell[2] = {' ', 0};
  for (;;) {
    cell[0] = cursor == length ? ' ' : buffer[cursor];
    DrawText(static_cast<uint16_t>(pos + cursor), cell, 0x31);
    buffer[length] = 0;
    int code = WaitKey();
    DrawText(static_cast<uint16_t>(pos + cursor), cell, 0x13);
    if (code == 0x3B00) {
      if (cursor > 0) {
        if ((cursor == width - 1 || cursor == length) && length > 0 &&
            buffer[length - 1] == ' ') {
          length = length - 1;
          cursor = length;
        } else {
          cursor = cursor - 1;
        }
      }
    } else if (code == 0x3C00) {
      if (cursor < width - 1 && cursor < length) cursor = cursor + 1;
    }
    c = code & 0xFF;
    if (c == 0x0D || c == 0x1B) break;
    if (c == kKeyBackspace || c == kKeyDelete) {
      // Beyond the original, which ignored both keys: a title can be made shorter.
      if (DeleteCharacter(buffer, length, cursor, c == kKeyBackspace) == 0) {
        buffer[length] = 0;
        DrawBlanks(pos, width, 0x11);
        DrawText(pos, buffer, 0x13);
      }
      continue;
    }
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xDF)) {
      buffer[cursor] = static_cast<char>(c);
      cell[0] = static_cast<char>(c);
      DrawText(static_cast<uint16_t>(pos + cursor), cell, 0x13);
      if (cursor == length) length = length + 1;
      if (cursor < width - 1) cursor = cursor + 1;
    }
  }
  buffer[length] = 0;
  DrawBlanks(pos, width, 0x99);
  DrawText(pos, buffer, 0x97);
  return c;
}
