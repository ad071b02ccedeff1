// The graphics library: video mode, palette, pages and rectangles, written on the planes and the
// display ports of the machine.
#include "screen/graphics_library.h"

#include <cstring>
#include <utility>

#include "machine/services.h"

namespace {

// Mode flip-flop port (0x01 analog 16 colours, 0x00 digital 8 colours) and the graphics GDC's
// command port (0x0D start the display, 0x0C stop it).
constexpr uint16_t kModePort = 0x6A;
constexpr uint16_t kGdcCommandPort = 0xA2;
constexpr uint16_t kVisualPagePort = 0xA4;
constexpr uint16_t kActivePagePort = 0xA6;
constexpr uint16_t kPaletteNumberPort = 0xA8;
constexpr uint16_t kPaletteGreenPort = 0xAA;
constexpr uint16_t kPaletteRedPort = 0xAC;
constexpr uint16_t kPaletteBluePort = 0xAE;

constexpr uint16_t kPlaneSegments[4] = {0xA800, 0xB000, 0xB800, 0xE000};
constexpr int kPlaneBytes = 32000;
// 640 pixels at 8 to a byte; 400 such rows make the 32000 bytes of a plane.
constexpr int kRowBytes = 80;

int videoMode = 0;  // 0 none, 0x55 16 colours, 0x51 8 colours
int currentColour = 7;
int activePage = 0;
int visualPage = 0;

// Sets or clears pixels x1..x2 of row y in every plane after the colour's bits.
void FillSpan(uint8_t* const planes[4], int colour, int x1, int x2, int y) {
  // For x1 = 10 and x2 = 20 this gives bytes 1 and 2, leftMask 0x3F and rightMask 0xF8. Nothing is
  // checked here: the caller passes clipped coordinates with x1 <= x2.
  const int first = x1 >> 3;
  const int last = x2 >> 3;
  const uint8_t leftMask = static_cast<uint8_t>(0xFF >> (x1 & 7));
  const uint8_t rightMask = static_cast<uint8_t>(0xFF << (7 - (x2 & 7)));
  const int row = y * kRowBytes;
  for (int k = 0; k < 4; ++k) {
    uint8_t* line = planes[k] + row;
    // Planes whose colour bit is 0 are cleared, not skipped, so the old colour is fully replaced:
    // colour 5 sets planes 0 and 2 and clears 1 and 3.
    const bool set = (colour >> k) & 1;
    // A span inside one byte needs both masks at once; applied one after the other they would
    // spill over its ends.
    if (first == last) {
      const uint8_t mask = leftMask & rightMask;
      line[first] = set ? (line[first] | mask) : (line[first] & ~mask);
      continue;
    }
    line[first] = set ? (line[first] | leftMask) : (line[first] & ~leftMask);
    if (last - first > 1) std::memset(line + first + 1, set ? 0xFF : 0x00, last - first - 1);
    line[last] = set ? (line[last] | rightMask) : (line[last] & ~rightMask);
  }
}

// The planes are fetched for each drawing call because the active page may have changed. One
// missing plane fails the whole call before any pixel is written.
bool ActivePlanes(uint8_t* planes[4]) {
  for (int k = 0; k < 4; ++k) {
    planes[k] = GraphicsPlane(kPlaneSegments[k]);
    if (planes[k] == nullptr) return false;
  }
  return true;
}

}  // namespace

// Returns 1 for a known mode and 0, with nothing changed, for another. Each known mode puts both
// pages back to 0; -1 also makes DrawRectangle refuse to draw until a mode is set again.
int SetVideoMode(int mode) {
  int result = 1;
  if (mode == 0x55) {
    OutPort(kModePort, 0x01);
    OutPort(kGdcCommandPort, 0x0D);
    videoMode = 0x55;
  } else if (mode == 0x51) {
    OutPort(kModePort, 0x00);
    OutPort(kGdcCommandPort, 0x0D);
    videoMode = 0x51;
  } else if (mode == -1) {
    OutPort(kGdcCommandPort, 0x0C);
    videoMode = 0;
  } else {
    return 0;  // no such mode on this hardware
  }
  OutPort(kActivePagePort, 0);
  OutPort(kVisualPagePort, 0);
  activePage = 0;
  visualPage = 0;
  return result;
}

// Clears the active page only; any area other than 1 is ignored.
void ClearScreen(int area) {
  if (area != 1) return;
  uint8_t* planes[4];
  if (!ActivePlanes(planes)) return;
  for (uint8_t* plane : planes) std::memset(plane, 0, kPlaneBytes);
}

int SetColour(int colour) {
  const int previous = currentColour;
  currentColour = colour & 0x0F;
  return previous;
}

int GetColour() { return currentColour; }

// Corners may come in either order and are both included. A rectangle wholly off the screen
// returns 1, as if drawn; 0 means no video mode, a missing plane or an unknown control.
int DrawRectangle(int control, int x1, int y1, int x2, int y2) {
  if (videoMode == 0) return 0;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Nothing outside the screen is written: the planes end there.
  if (x2 < 0 || y2 < 0 || x1 > 639 || y1 > 399) return 1;
  uint8_t* planes[4];
  if (!ActivePlanes(planes)) return 0;
  // Eight-colour mode drops bit 3, so colour 9 is drawn as 1.
  const int colour = videoMode == 0x51 ? (currentColour & 7) : currentColour;
  // The unclipped values are kept too, because the outline must know which edges are off the
  // screen: with x1 = -5 the left edge is left out, not drawn at column 0.
  const int cx1 = x1 < 0 ? 0 : x1;
  const int cy1 = y1 < 0 ? 0 : y1;
  const int cx2 = x2 > 639 ? 639 : x2;
  const int cy2 = y2 > 399 ? 399 : y2;
  if (control == 3) {
    for (int y = cy1; y <= cy2; ++y) FillSpan(planes, colour, cx1, cx2, y);
    return 1;
  }
  if (control != 2) return 0;
  if (y1 >= 0) FillSpan(planes, colour, cx1, cx2, y1);
  if (y2 <= 399 && y2 != y1) FillSpan(planes, colour, cx1, cx2, y2);
  for (int y = cy1; y <= cy2; ++y) {
    if (x1 >= 0) FillSpan(planes, colour, x1, x1, y);
    if (x2 <= 639 && x2 != x1) FillSpan(planes, colour, x2, x2, y);
  }
  return 1;
}

// Does nothing outside 16-colour mode. Entries hold red first, while the ports are written green
// first, hence the crossed indexes.
void RemapAllPalette(const uint8_t* entries) {
  if (videoMode != 0x55 || entries == nullptr) return;
  for (int i = 0; i < 16; ++i) {
    const uint8_t* entry = entries + 4 * i;
    OutPort(kPaletteNumberPort, static_cast<uint8_t>(i));
    OutPort(kPaletteGreenPort, entry[1] & 0x0F);
    OutPort(kPaletteRedPort, entry[0] & 0x0F);
    OutPort(kPaletteBluePort, entry[2] & 0x0F);
  }
}

// Returns the page it replaces, or -1 with nothing changed for a page other than 0 or 1. The
// visual page is separate, so one page can be drawn while the other is shown.
int SetActivePage(int page) {
  if (page != 0 && page != 1) return -1;
  const int previous = activePage;
  OutPort(kActivePagePort, static_cast<uint8_t>(page));
  activePage = page;
  return previous;
}

int GetActivePage() { return activePage; }

int SetVisualPage(int page) {
  if (page != 0 && page != 1) return -1;
  const int previous = visualPage;
  OutPort(kVisualPagePort, static_cast<uint8_t>(page));
  visualPage = page;
  return previous;
}

// Only the variables go back; no port is written.
void ResetGraphicsLibraryState() {
  videoMode = 0;
  currentColour = 7;
  activePage = 0;
  visualPage = 0;
}
