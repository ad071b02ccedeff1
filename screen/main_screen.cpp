// The main screen: its panels, title block, value boxes, song fields, buttons, auto-mode icon,
// elapsed time with the progress bar, and the part lamps; the two built-in palettes and the field
// table.
#include "screen/main_screen.h"

#include <cstring>

#include "app/app_state.h"
#include "app/texts.h"
#include "machine/services.h"
#include "screen/graphics_library.h"
#include "screen/keyboard_display.h"
#include "screen/text_renderer.h"
#include "sequencer/clock.h"
#include "sequencer/song_format.h"

namespace {

// Turns a pixel position into a byte offset in a plane: 80 bytes a row, eight pixels a byte. The
// low three bits of x are dropped, so text and symbols land on multiples of eight; At(240, 96) is
// 7710.
constexpr uint16_t At(int x, int y) { return static_cast<uint16_t>(y * 80 + x / 8); }

}  // namespace

// In drawing order: frames first, then the boxes that lie on them.
const PanelRecord PanelTable[12] = {
    {20, 16, 599, 105, -9},  // upper frame
    {20, 122, 599, 56, -9},  // lower frame
    {200, 30, 240, 57, 9},   // song box
    {200, 93, 240, 19, 6},   // file box
    {464, 30, 136, 57, 3},   // right box: the level meter
    {464, 93, 136, 19, 8},   // time box
    {150, 94, 34, 18, 13},   // auto-mode box
    {96, 144, 32, 19, 8},    // channel box
    {152, 144, 40, 19, 8},   // tempo box
    {200, 144, 40, 19, 8},   // key box
    {248, 144, 40, 19, 8},   // volume box
    {296, 144, 128, 19, 8},  // sound box
};

// glyphX stands apart from x because a symbol can only start on a multiple of eight; it is the
// multiple nearest to centring the 16-pixel glyph in the button.
const ButtonRecord ButtonTable[5] = {
    {466, 134, 23, 35, 472, "A"},  // record
    {490, 134, 23, 35, 496, "B"},  // rewind
    {514, 134, 39, 35, 528, "C"},  // play
    {554, 134, 23, 35, 560, "D"},  // fast-forward
    {578, 134, 23, 35, 584, "E"},  // pause
};

// x must stay a multiple of eight, since At would round it down, and w and h must match the 9
// bytes by 10 rows that DrawMeter writes.
const ProgressBarRecord ProgressBar = {520, 98, 72, 10};

void FillMousePlaces(MousePlacesRecord& places) {
  for (int b = 0; b < 5; ++b) {
    const ButtonRecord& button = ButtonTable[b];
    places.buttons[b] = {button.x, button.y, button.w, button.h};
  }
  const PanelRecord& song = PanelTable[kSongPanel];
  // Works back from the title's byte offset to its pixel column: 3237 % 80 is 37, times 8 is 296,
  // so the song-number place is 296 - 200 = 96 wide.
  const int16_t titleX = static_cast<int16_t>(FieldTable[kTitle1Field].position % 80 * 8);
  places.songNumber = {song.x, song.y, static_cast<int16_t>(titleX - song.x), song.h};
  for (int v = 0; v < 5; ++v) {
    // Relies on the five value boxes standing next to each other in PanelTable, from kChannelPanel
    // on.
    const PanelRecord& box = PanelTable[kChannelPanel + v];
    places.values[v] = {box.x, box.y, box.w, box.h};
  }
  // Comes to x 519 to 592 and y 97 to 109, the same rectangle that ResetTimeDisplay blackens;
  // change both together.
  places.progressBar = {static_cast<int16_t>(ProgressBar.x - 1), static_cast<int16_t>(ProgressBar.y - 1),
                        static_cast<int16_t>(ProgressBar.w + 2), static_cast<int16_t>(ProgressBar.h + 3)};
}

namespace {

const char* const kInstrumentKindNames[4] = {"Unknown", "Piano", "Organ", "Ensemble"};

// Slot 0 is null because DrawAutoModeIcon draws mode 0 as blanks and never looks it up here.
const char* const kAutoModeIcons[5] = {nullptr, "FG", "HI", "JK", "LM"};

// The progress-bar units last drawn.
uint16_t progressUnits = 0;

}  // namespace

TextField FieldTable[12] = {
    {0, At(240, 96), nullptr, 0x60, 12},        // file name
    {1, At(368, 96), nullptr, 0x60, 0x00},      // length
    {0, At(296, 40), nullptr, 0x97, 16},        // title 1
    {0, At(296, 60), nullptr, 0x97, 16},        // title 2
    {1, At(48, 147), nullptr, 0x94, 0x00},      // connection
    {3, At(208, 40), "", 0x2331, 0x2221},       // song number
    {1, At(96, 260), nullptr, 0xD0, 0x0D},      // menu entries 0..5, texts of the language
    {1, At(160, 260), nullptr, 0xD0, 0x0D},
    {1, At(224, 260), nullptr, 0xD0, 0x0D},
    {1, At(288, 260), nullptr, 0xD0, 0x0D},
    {1, At(352, 260), nullptr, 0xD0, 0x0D},
    {1, At(448, 260), nullptr, 0xD0, 0x0D},
};

// Red, green, blue, unused; 0..15 each.
const uint8_t Palette0[64] = {
    0,  0,  0,  0,  11, 11, 11, 0,  0,  15, 0,  0,  4,  6,  10, 0,  //
    15, 0,  0,  0,  15, 0,  15, 0,  15, 15, 8,  0,  15, 15, 15, 0,  //
    8,  8,  8,  0,  10, 10, 10, 0,  15, 0,  0,  0,  10, 15, 13, 0,  //
    12, 12, 12, 0,  15, 12, 0,  0,  10, 10, 0,  0,  0,  8,  15, 0,
};
// For the monochrome LCD.
const uint8_t Palette1[64] = {
    15, 15, 15, 0,  15, 0,  0,  0,  0,  0,  0,  0,  15, 15, 0,  0,  //
    0,  0,  0,  0,  15, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  //
    15, 15, 0,  0,  15, 0,  15, 0,  15, 15, 0,  0,  0,  0,  0,  0,  //
    0,  0,  15, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
};

// Shared by the setting values and the sound number. Each formatted text must be drawn before the
// next format call overwrites it.
char numberText[4] = {'0', '0', 0, 0};
char timeText[6] = {'0', '0', ':', '0', '0', 0};

// Draws a bevel by overlapping outlines, each step shrinking the rectangle on one side. A face of
// 0 or more looks sunken: two pixels of colour 0 at the top and left, one of colour 7 at the
// bottom and right. A negative face looks raised: one pixel of colour 7 at the top and left, two
// of colour 0 opposite, filled with -face. Both far edges are drawn, so a panel covers w + 1 by h
// + 1 pixels. The caller's colour is restored.
void DrawPanel(int x, int y, int w, int h, int face) {
  int x2 = x + w;
  int y2 = y + h;
  const int saved = GetColour();
  SetColour(0);
  DrawRectangle(2, x, y, x2, y2);
  if (face >= 0) {
    x = x + 1;
    y = y + 1;
  } else {
    x2 = x2 - 1;
    y2 = y2 - 1;
  }
  SetColour(7);
  DrawRectangle(2, x, y, x2, y2);
  if (face < 0) {
    x = x + 1;
    y = y + 1;
  } else {
    x2 = x2 - 1;
    y2 = y2 - 1;
  }
  SetColour(0);
  DrawRectangle(2, x, y, x2, y2);
  if (face >= 0) {
    x = x + 1;
    y = y + 1;
  } else {
    x2 = x2 - 1;
    y2 = y2 - 1;
    face = -face;
  }
  SetColour(face);
  DrawRectangle(3, x, y, x2, y2);
  SetColour(saved);
}

// A non-null text replaces the stored pointer and null redraws what is stored. Only the pointer is
// kept, so the text must live as long as the field may be drawn. Kind 0 ignores the highlight
// argument, because its highlight member holds the padding width.
void DrawTextField(TextField& field, int highlight, const char* text) {
  if (text != nullptr) field.text = text;
  const char* shown = field.text != nullptr ? field.text : "";
  const uint16_t colour = highlight == 1 ? field.highlight : field.normal;
  switch (field.kind) {
    case 0:
      DrawPaddedText(field.position, shown, static_cast<uint8_t>(field.normal), field.highlight);
      break;
    case 1:
      DrawText(field.position, shown, static_cast<uint8_t>(colour));
      break;
    case 2:
      DrawSymbols(field.position, shown, static_cast<uint8_t>(colour));
      break;
    case 3:
      DrawBigDigits(field.position, shown, colour);
      break;
  }
}

// Writes sign, tens and units, with a blank for the sign of zero and for a zero tens digit: -5
// gives "- 5" and 12 gives "+12". Hundreds are dropped. The result points past the sign; a caller
// that wants the sign steps back by one. The buffer needs four bytes.
char* FormatSigned(char* buffer, int value) {
  buffer[0] = value == 0 ? ' ' : value > 0 ? '+' : '-';
  const int a = value < 0 ? -value : value;
  const int tens = (a / 10) % 10;
  buffer[1] = tens == 0 ? ' ' : static_cast<char>('0' + tens);
  buffer[2] = static_cast<char>('0' + a % 10);
  buffer[3] = 0;
  return buffer + 1;
}

// Uses the low byte only and keeps leading zeros: 7 gives "007", 128 gives "128" and 256 gives
// "000".
char* FormatNumber3(char* buffer, int value) {
  const int v = value & 0xFF;
  buffer[0] = static_cast<char>('0' + v / 100);
  buffer[1] = static_cast<char>('0' + v / 10 % 10);
  buffer[2] = static_cast<char>('0' + v % 10);
  buffer[3] = 0;
  return buffer;
}

// Gives minutes and seconds, so 754 becomes "12:34". From 3600 on it shows "00:00", as it does for
// a negative count cast to unsigned. The buffer needs six bytes.
char* FormatTime(char* buffer, uint16_t seconds) {
  const unsigned s = seconds >= 3600 ? 0 : seconds;
  const unsigned m = s / 60;
  const unsigned r = s % 60;
  buffer[0] = static_cast<char>('0' + m / 10);
  buffer[1] = static_cast<char>('0' + m % 10);
  buffer[2] = ':';
  buffer[3] = static_cast<char>('0' + r / 10);
  buffer[4] = static_cast<char>('0' + r % 10);
  buffer[5] = 0;
  return buffer;
}

// Numbers run from 1 to 5, others are ignored. A pressed button is a sunken panel with its glyph
// two rows lower and in colour 4 instead of 0.
void DrawButton(int number, int down) {
  if (number < 1 || number > 5) return;
  const ButtonRecord& b = ButtonTable[number - 1];
  if (down == 1) {
    DrawPanel(b.x, b.y, b.w, b.h, 12);
    DrawSymbols(At(b.glyphX, 144), b.glyph, 0xC4);
  } else {
    DrawPanel(b.x, b.y, b.w, b.h, -12);
    DrawSymbols(At(b.glyphX, 142), b.glyph, 0xC0);
  }
}

void DrawAutoModeIcon(int mode) {
  if (mode == 0) {
    DrawText(At(152, 96), "    ", 0x99);
  } else if (mode >= 1 && mode <= 4) {
    DrawSymbols(At(152, 96), kAutoModeIcons[mode], 0xD0);
  }
}

namespace {

// "tempo 100%" under the title block, where a language has room for it: the tempo step as a
// percentage of the song's own tempo.
void DrawTempoPercent() {
  static char text[16];
  const char* label = Texts->tempoPercentLabel;
  if (label == nullptr) return;
  size_t length = std::strlen(label);
  // Leaves room for the six bytes after the label: a space, three digit places, the percent sign
  // and the terminator. A label over ten bytes is cut.
  if (length > sizeof text - 6) length = sizeof text - 6;
  std::memcpy(text, label, length);
  const int percent = TempoPercentOf(AppState.tempoOffset);
  text[length] = ' ';
  text[length + 1] = percent >= 100 ? static_cast<char>('0' + percent / 100) : ' ';
  text[length + 2] = percent >= 10 ? static_cast<char>('0' + percent / 10 % 10) : ' ';
  text[length + 3] = static_cast<char>('0' + percent % 10);
  text[length + 4] = '%';
  text[length + 5] = 0;
  DrawText(At(40, 96), text, 0x97);
}

}  // namespace

void DrawSettingValues() {
  // The channel is stored from 0 and shown from 1, without a sign. The three offsets below
  // subtract one from the returned pointer to include theirs.
  DrawText(At(104, 147), FormatSigned(numberText, AppState.channel + 1), 0x86);
  DrawText(At(160, 147), FormatSigned(numberText, AppState.tempoOffset) - 1, 0x86);
  DrawText(At(208, 147), FormatSigned(numberText, AppState.keyOffset) - 1, 0x86);
  DrawText(At(256, 147), FormatSigned(numberText, AppState.volumeOffset) - 1, 0x86);
  DrawTempoPercent();
}

void StepSound(int key) {
  // Key 0x3A00 steps down and 0x3D00 steps up, stopping at 0 and 128. Any other key, such as the 0
  // from DrawMainScreen, only redraws number and name.
  if (key == 0x3A00) {
    if (AppState.soundNumber > 0) AppState.soundNumber = AppState.soundNumber - 1;
  } else if (key == 0x3D00) {
    if (AppState.soundNumber < 128) AppState.soundNumber = AppState.soundNumber + 1;
  }
  DrawText(At(304, 147), FormatNumber3(numberText, AppState.soundNumber), 0x82);
  // Blank the name's ten columns first, so a shorter name leaves nothing of a longer one.
  DrawText(At(336, 147), "          ", 0x82);
  // Guards the table index: a number outside 0..128 shows the name of entry 0.
  const int sound = AppState.soundNumber >= 0 && AppState.soundNumber <= 128
                        ? AppState.soundNumber : 0;
  DrawText(At(336, 147), ToneNameTable[sound], 0x82);
}

// The black rectangle also wipes the two rows where DrawProgressLoop draws, so a loop has to be
// drawn again afterwards. The drawing colour is left at 0.
void ResetTimeDisplay() {
  DrawText(At(472, 96), "00:00", 0x80);
  SetColour(0);
  DrawRectangle(3, ProgressBar.x - 1, ProgressBar.y - 1, ProgressBar.x + ProgressBar.w,
                ProgressBar.y + ProgressBar.h + 1);  // (519, 97) to (592, 109)
}

void UpdatePlayDisplay() {
  // ClockInterrupt changes this 32-bit value, so it is copied with interrupts off; otherwise the
  // two halves could come from different moments.
  DisableInterrupts();
  const auto clock = static_cast<uint32_t>(SongClock);
  EnableInterrupts();
  const auto scale = static_cast<uint16_t>(positionScale);
  if (scale != 0) {  // no song checked yet: no bar to show
    // A unit lasts 4 * scale milliseconds: with a scale of 1000, 50000 ms gives 12 units, or 24
    // pixels. The meter is redrawn only when the count changes, and always whole, so it also
    // shrinks when the clock goes back.
    const uint32_t units = clock / scale / 4;
    if (units != progressUnits) {
      DrawMeter(At(ProgressBar.x, ProgressBar.y), units > 36 ? 36 : static_cast<int>(units));
      progressUnits = static_cast<uint16_t>(units);
    }
  }
  if (timeDisplayDirty == 1) {
    DrawText(At(472, 96), FormatTime(timeText, static_cast<uint16_t>(elapsedSeconds)), 0x86);
    timeDisplayDirty = 0;
  }
}

namespace {

// Stands in 1 for a scale of zero, so the conversions between time and column never divide by
// zero.
uint16_t ProgressScale() { return static_cast<uint16_t>(positionScale) != 0 ? static_cast<uint16_t>(positionScale) : 1; }

// The bar's pixel column of a song time: a unit of the bar is two columns.
int ProgressColumnOf(int32_t time) {
  // Negative times count as 0 and late ones stop at the last column. With a scale of 1000, 50000
  // ms is column 25 of the bar, pixel 545.
  const uint32_t column = static_cast<uint32_t>(time < 0 ? 0 : time) / ProgressScale() / 2;
  return ProgressBar.x + static_cast<int>(column < static_cast<uint32_t>(ProgressBar.w) ? column : ProgressBar.w - 1);
}

}  // namespace

int32_t ProgressTimeAt(int x) {
  int column = x - ProgressBar.x;
  if (column < 0) column = 0;
  if (column > ProgressBar.w - 1) column = ProgressBar.w - 1;
  // A column spans 2 * scale milliseconds, and the added 1 picks its middle. With a scale of 1000,
  // pixel 545 gives 51000 ms, which ProgressColumnOf maps back to 545.
  return static_cast<int32_t>((2 * column + 1) * static_cast<int32_t>(ProgressScale()));
}

void DrawProgressLoop(int32_t start, int32_t end) {
  const int saved = GetColour();
  const int top = ProgressBar.y + ProgressBar.h;  // the two rows of the bed under the dots
  const int right = ProgressBar.x + ProgressBar.w - 1;
  SetColour(0);
  // Clears the whole strip first, so nothing of an earlier loop remains; with both times negative
  // this is all that happens.
  DrawRectangle(3, ProgressBar.x, top, right, top + 1);
  if (start >= 0 || end >= 0) {
    const int from = ProgressColumnOf(start);
    // Without an end the mark is two pixels wide; the draw below cuts it to one at the last
    // column.
    const int to = end >= 0 ? ProgressColumnOf(end) : from + 1;
    SetColour(4);
    DrawRectangle(3, from, top, to > right ? right : to, top + 1);
  }
  SetColour(saved);
}

// A lit lamp is a raised panel of colour 2, an unlit one a sunken panel of colour 12.
void DrawLamp(int x, int y, int on) { DrawPanel(x, y, 10, 10, on == 1 ? -2 : 12); }

// Shows the part's playMask bit. Kind 1 has its lamps side by side in the lower frame; other kinds
// use two columns of eight, so part 10 lands at x 612, y 262.
void DrawPartLamp(int part) {
  const int on = (playMask >> part) & 1;
  if (AppState.instrumentKind == 1) {
    DrawLamp(432 + 16 * part, 152, on);
  } else {
    DrawLamp(572 + 40 * (part / 8), 222 + 20 * (part % 8), on);
  }
}

void DrawPartPanel(int show) {
  // Erases both lamp layouts whatever the current kind, so this also works after the kind has
  // changed. Colours 9 and 11 are those of the lower frame and the screen background.
  if (show != 1) {
    SetColour(9);
    DrawRectangle(3, 432, 152, 460, 164);
    SetColour(11);
    DrawRectangle(3, 550, 197, 639, 399);
    return;
  }
  if (AppState.instrumentKind == 1) {
    // The value 3 means that channels 0 and 1 are in use and no others; TogglePart makes the same
    // test, so only lamps shown here can be switched.
    if (songChannels == 3) {
      DrawPartLamp(0);
      DrawPartLamp(1);
    }
    return;
  }
  DrawPanel(550, 197, 76, 19, -9);
  DrawPanel(550, 217, 76, 160, -9);
  const int kind = AppState.instrumentKind >= 0 && AppState.instrumentKind <= 3
                       ? AppState.instrumentKind : 0;
  DrawText(At(552, 198), kInstrumentKindNames[kind], 0x96);
  for (int i = 0; i < 16; ++i) {
    // Builds " 1" to "16". The trailing blank cell reaches four pixels into the lamp's place, so
    // the label must be drawn before the lamp.
    const char label[4] = {i >= 9 ? '1' : ' ', static_cast<char>('0' + (i + 1) % 10), ' ', 0};
    DrawText(At(552 + 40 * (i / 8), 220 + 20 * (i % 8)), label, 0x97);
    if ((songChannels >> i) & 1) DrawPartLamp(i);
  }
}

int ReadKeyGroup(int group) {
  BiosRegisters registers;
  registers.ah = 0x04;
  registers.al = static_cast<uint8_t>(group);
  CallKeyboardBios(registers);
  return registers.ah;
}

void TogglePart(int key) {
  // The digit is the last digit of the number on the panel: '1' to '9' give parts 0 to 8, and with
  // shift '0' to '6' give 9 to 15. A plain '0' gives -1 and is dropped below.
  int i = key - '1';
  if (ReadKeyGroup(kShiftGroup) & kShiftBit) i = i + 10;
  if (i < 0 || i > 15) return;
  if (AppState.instrumentKind == 1 && songChannels != 3) return;
  if (((songChannels >> i) & 1) == 0) return;
  // SendQueuedEvent tests this mask for each due event, so the change takes effect from the next
  // one sent.
  playMask = static_cast<uint16_t>(playMask ^ (1u << i));
  DrawPartLamp(i);
}

// Paints from back to front: background, panels, then text and values on them. The menu texts are
// only loaded into their fields here, not drawn.
void DrawMainScreen() {
  for (int entry = 0; entry < 6; ++entry) FieldTable[kMenuEntry0 + entry].text = Texts->menuEntries[entry];
  SetColour(11);
  DrawRectangle(3, 0, 0, 639, 399);
  for (const PanelRecord& p : PanelTable) DrawPanel(p.x, p.y, p.w, p.h, p.face);
  ResetTimeDisplay();
  for (int n = 1; n <= 5; ++n) DrawButton(n, 0);
  // The program's name: its initial is the logo glyph, drawn over the two blanks.
  DrawText(At(56, 40), "  AVIK", 0x9D);
  DrawSymbols(At(56, 38), "\x40", 0x9D);
  DrawText(At(40, 60), "Version " PROGRAM_VERSION, 0x97);
  DrawText(At(40, 80), "(C)tavik devs", 0x97);
  DrawText(At(104, 126), Texts->channelLabel, 0x97);
  DrawText(At(152, 126), Texts->tempoLabel, 0x97);
  DrawText(At(208, 126), Texts->keyLabel, 0x97);
  DrawText(At(256, 126), Texts->volumeLabel, 0x97);
  DrawText(At(304, 126), Texts->soundLabel, 0x97);
  DrawText(At(432, 136), "L R", 0x97);
  DrawTextField(FieldTable[kConnectionField], 0, nullptr);
  // The bed of the keyboard must be filled before the keys, which change only the pixels of their
  // own shapes; the gaps between them keep colour 8.
  SetColour(8);
  DrawRectangle(3, 95, 220, 543, 325);
  SetUpKeyboardDisplay(AppState.screenMode);
  DrawAutoModeIcon(AppState.autoMode);
  DrawSettingValues();
  StepSound(0);
}

// The menu entries are left alone, since DrawMainScreen loads them anew each time.
void ResetMainScreenState() {
  progressUnits = 0;
  std::memcpy(numberText, "00\0", sizeof numberText);
  std::memcpy(timeText, "00:00", sizeof timeText);
  FieldTable[kFileNameField].text = nullptr;
  FieldTable[kLengthField].text = nullptr;
  FieldTable[kTitle1Field].text = nullptr;
  FieldTable[kTitle2Field].text = nullptr;
  FieldTable[kConnectionField].text = nullptr;
  FieldTable[kSongNumberField].text = "";
  FieldTable[kSongNumberField].normal = 0x2331;
}
