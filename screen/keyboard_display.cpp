// The 88-key keyboard and the two pedals: each key or pedal is redrawn alone, changing only the
// pixels of its shape, plane by plane after the loaded style.
#include "screen/keyboard_display.h"

#include "machine/services.h"
#include "screen/glyph_data.h"

namespace {

constexpr uint16_t kPlaneSegments[4] = {0xA800, 0xB000, 0xB800, 0xE000};
constexpr unsigned kPlaneBytes = 32000;
constexpr unsigned kRowBytes = 80;

struct KeyShape {
  uint8_t column;  // byte column within the octave
  uint8_t black;
  uint16_t upper;   // rows 0..39, left byte in the high half
  uint16_t lower;   // rows 40..63
  uint16_t bottom;  // row 64
};

// One record a semitone, C first, then the lowest A (note 21) and the highest C (note 108), which
// have no black neighbour on one side.
constexpr KeyShape kKeyShapes[14] = {
    {0, 0, 0xE000, 0xFE00, 0x7C00},  // C
    {0, 1, 0x0F80, 0x0000, 0x0000},  // C sharp
    {1, 0, 0x3800, 0xFE00, 0x7C00},  // D
    {1, 1, 0x03E0, 0x0000, 0x0000},  // D sharp
    {2, 0, 0x0E00, 0xFE00, 0x7C00},  // E
    {3, 0, 0xE000, 0xFE00, 0x7C00},  // F
    {3, 1, 0x0F80, 0x0000, 0x0000},  // F sharp
    {4, 0, 0x3000, 0xFE00, 0x7C00},  // G
    {4, 1, 0x07C0, 0x0000, 0x0000},  // G sharp
    {5, 0, 0x1800, 0xFE00, 0x7C00},  // A
    {5, 1, 0x03E0, 0x0000, 0x0000},  // A sharp
    {6, 0, 0x0E00, 0xFE00, 0x7C00},  // B
    {5, 0, 0xF800, 0xFE00, 0x7C00},  // note 21
    {0, 0, 0xFE00, 0xFE00, 0x7C00},  // note 108
};

struct KeyboardStyle {
  uint16_t base;
  uint16_t whiteDown, whiteUp, blackDown, blackUp;
};
struct PedalStyle {
  uint16_t base;
  uint16_t down, up;
};

KeyboardStyle keyboardStyle = {};
PedalStyle pedalStyle = {};

// Code 1 sets the mask's pixels of two neighbouring bytes, code 2 clears them.
void ApplyMask(uint8_t* at, int code, uint16_t mask) {
  const auto left = static_cast<uint8_t>(mask >> 8);
  const auto right = static_cast<uint8_t>(mask);
  if (code == 1) {
    at[0] |= left;
    at[1] |= right;
  } else {
    at[0] &= static_cast<uint8_t>(~left);
    at[1] &= static_cast<uint8_t>(~right);
  }
}

}  // namespace

void SetKeyboardStyle(uint16_t base, uint16_t whiteDown, uint16_t whiteUp, uint16_t blackDown,
                      uint16_t blackUp) {
  keyboardStyle = {base, whiteDown, whiteUp, blackDown, blackUp};
}

void SetPedalStyle(uint16_t base, uint16_t down, uint16_t up) { pedalStyle = {base, down, up}; }

void DrawKey(int note, int down) {
  if (note < 21 || note > 108) return;
  const unsigned octave = static_cast<unsigned>(note) / 12;
  const unsigned semitone = static_cast<unsigned>(note) % 12;
  const KeyShape& shape = note == 21 ? kKeyShapes[12] : note == 108 ? kKeyShapes[13]
                                                                    : kKeyShapes[semitone];
  const unsigned pos = keyboardStyle.base + 7 * octave + shape.column;
  if (pos + 64 * kRowBytes + 2 > kPlaneBytes) return;
  const uint16_t style = shape.black ? (down ? keyboardStyle.blackDown : keyboardStyle.blackUp)
                                     : (down ? keyboardStyle.whiteDown : keyboardStyle.whiteUp);
  for (int k = 0; k < 4; ++k) {
    const int code = (style >> (4 * k)) & 0x0F;
    if (code != 1 && code != 2) continue;
    uint8_t* plane = GraphicsPlane(kPlaneSegments[k]);
    if (plane == nullptr) return;
    uint8_t* at = plane + pos;
    for (int row = 0; row < 40; ++row, at += kRowBytes) ApplyMask(at, code, shape.upper);
    for (int row = 40; row < 64; ++row, at += kRowBytes) ApplyMask(at, code, shape.lower);
    ApplyMask(at, code, shape.bottom);
  }
}

void DrawPedal(int controller, int down) {
  const uint8_t* glyph = nullptr;
  unsigned pos = pedalStyle.base;
  if (controller == 67) {
    glyph = SoftPedalGlyph;
    pos += 34;
  } else if (controller == 64) {
    glyph = DamperPedalGlyph;
    pos += 39;
  } else {
    return;
  }
  if (pos + 31 * kRowBytes + 2 > kPlaneBytes) return;
  const uint16_t style = down ? pedalStyle.down : pedalStyle.up;
  for (int k = 0; k < 4; ++k) {
    const int code = (style >> (4 * k)) & 0x0F;
    if (code != 1 && code != 2) continue;
    uint8_t* plane = GraphicsPlane(kPlaneSegments[k]);
    if (plane == nullptr) return;
    uint8_t* at = plane + pos;
    for (int row = 0; row < 32; ++row, at += kRowBytes) {
      ApplyMask(at, code, static_cast<uint16_t>(glyph[2 * row] << 8 | glyph[2 * row + 1]));
    }
  }
}

void SetUpKeyboardDisplay(int screenMode) {
  const uint16_t base = 260 * 80 + 16 / 8;
  // Paint every key: white keys colour 7, black keys colour 0.
  SetKeyboardStyle(base, 0x2111, 0x2222, 0x2222, 0x2111);
  for (int note = 21; note <= 108; ++note) DrawKey(note, 1);
  // During play a key going down turns colour 5 and back again when it goes up.
  SetKeyboardStyle(base, 0x0020, 0x0010, 0x0101, 0x0202);
  const uint16_t pedalBase = 350 * 80 + 16 / 8;
  const bool eightColours = screenMode == 2;
  SetPedalStyle(pedalBase, 0, eightColours ? 0x0111 : 0x0122);
  DrawPedal(64, 0);
  DrawPedal(67, 0);
  if (eightColours) {
    SetPedalStyle(pedalBase, 0x0020, 0x0010);
  } else {
    SetPedalStyle(pedalBase, 0x2001, 0x1002);
  }
}

void ResetKeyboardDisplayState() {
  keyboardStyle = {};
  pedalStyle = {};
}
