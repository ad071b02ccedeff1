// The main screen: panels, the song-number figures, the progress bar, the formatters, the areas
// of the whole screen, buttons and lamps, the part panel and part switching; and pictures of the
// screen in its three modes.
#include "screen/main_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/texts.h"
#include "host/window/freetype_fonts.h"
#include "host/capture/png_writer.h"
#include "machine/keyboard_bios.h"
#include "screen/glyph_data.h"
#include "screen/graphics_library.h"
#include "screen/keyboard_display.h"
#include "screen/text_renderer.h"
#include "sequencer/clock.h"
#include "sequencer/song_format.h"
#include "tests/screen_pixels.h"

namespace {

// Draws the main screen and its parts on a headless machine and checks the result by reading
// pixels back from display page 0. The program's functions work on global state (AppState,
// FieldTable, playMask, songChannels, SongClock), so a test sets these globals, calls a drawing or
// key function, and compares colours at chosen points or characters found by matching font rows.
// The fixture resets that state and clears the screen before each test; most tests then call
// DrawMainScreen first, because the later calls paint over it. The last test writes pictures
// instead of comparing pixels, and only when a folder is given.
class MainScreenTest : public ::testing::Test {
 protected:
  MainScreenTest() : rig(Config()) {
    // The state is reset before the video mode is set and the screen cleared, so each test begins
    // with an empty 0x55 screen. A test that needs another mode sets it again itself.
    ResetProgramState();
    SetVideoMode(0x55);
    ClearScreen(1);
  }
  // Runs while rig is being initialised, so it may use only members declared before rig; it hands
  // the machine a pointer to fonts, not a copy.
  MachineConfig Config() {
    MachineConfig config;
    config.fonts = &fonts;
    return config;
  }
  Machine& machine() { return rig.machine(); }
  int At(int x, int y) { return PixelColour(machine(), 0, x, y); }
  void ExpectPixels(const std::vector<ScreenPixel>& pixels, const char* what) {
    for (const ScreenPixel& p : pixels) {
      EXPECT_EQ(At(p.x, p.y), p.colour) << what << " at (" << p.x << ", " << p.y << ")";
    }
  }

  // Must stay declared before rig: members are built in this order and destroyed in reverse, so
  // the machine's pointer to the fonts is good for its whole life.
  FreeTypeFonts fonts;
  HeadlessMachine rig;
};

TEST_F(MainScreenTest, PanelsHaveTheirBevels) {
  SetColour(4);
  // The sign of the last argument picks the bevel and its size the face colour: 5 is sunken and -5
  // raised, both with face 5. The far edges are inclusive, so a width of 10 from x 0 puts the
  // right edge at x 10. The dark edge is two pixels wide and takes the shared corners; the light
  // edge is one pixel wide.
  DrawPanel(0, 0, 10, 10, 5);
  ExpectPixels({{0, 0, 0}, {1, 1, 0}, {10, 0, 0}, {0, 10, 0}, {10, 5, 7}, {5, 10, 7},
                {2, 2, 5}, {9, 9, 5}, {1, 5, 0}, {9, 5, 5}},
               "sunken");
  EXPECT_EQ(GetColour(), 4) << "the colour is set back";

  DrawPanel(20, 0, 10, 10, -5);
  ExpectPixels({{20, 0, 7}, {20, 5, 7}, {25, 0, 7}, {30, 0, 0}, {20, 10, 0}, {30, 5, 0},
                {29, 5, 0}, {25, 9, 0}, {21, 1, 5}, {28, 8, 5}},
               "raised");
}

TEST_F(MainScreenTest, SongNumberShowsDimEightsThenTheNumber) {
  DrawMainScreen();
  // A reference into the table, so the change to field.normal further down alters the entry
  // itself.
  TextField& field = FieldTable[kSongNumberField];
  // Pixels of the figure cells at (208, 40) and (240, 40): the top bar, the middle bar, the
  // upper-left and upper-right bars, and the face beside the figures.
  const int top = 40 + 2, middle = 40 + 19, upper = 40 + 10;
  // The highlighted 88 paints every segment dim (colour 1) and so wipes the number before it. The
  // normal draw then paints only the lit segments, which is why the two calls come as a pair in
  // this order.
  DrawTextField(field, 1, "88");
  ExpectPixels({{208 + 16, top, 1}, {208 + 15, middle, 1}, {240 + 7, upper, 1},
                {240 + 26, upper, 1}, {208, 40, 9}, {272, 60, 9}},
               "88 highlighted");
  // In 07 the 0 has no middle bar and the 7 no upper-left bar, so those segments keep colour 1
  // from the 88, while the top bars turn 7.
  DrawTextField(field, 0, "07");
  ExpectPixels({{208 + 16, top, 7}, {208 + 15, middle, 1}, {240 + 16, top, 7},
                {240 + 15, middle, 1}, {240 + 7, upper, 1}, {240 + 26, upper, 7},
                {208, 40, 9}, {272, 60, 9}},
               "07 normal");
  EXPECT_STREQ(field.text, "07") << "the field keeps its text";

  DrawTextField(field, 1, "88");
  // FormatSigned gives a blank and a 0 here, yet the tens cell lights its top bar as a 0 does.
  DrawTextField(field, 0, FormatSigned(numberText, 0));
  ExpectPixels({{208 + 16, top, 7}, {240 + 16, top, 7}, {240 + 15, middle, 1}},
               "a blank tens digit shows 0");

  // While a song plays the lit segments are colour 2.
  field.normal = 0x0214;
  DrawTextField(field, 1, "88");
  DrawTextField(field, 0, "07");
  ExpectPixels({{240 + 26, upper, 2}, {240 + 7, upper, 1}, {208 + 15, middle, 1}, {208, 40, 9}},
               "07 while playing");
}

TEST_F(MainScreenTest, FormattersWriteTheirDigits) {
  char buffer[8];
  struct Signed {
    int value;
    const char* whole;
  };
  // The returned pointer is one past the sign cell, so digits - 1 is the whole text: for 5 the
  // buffer holds "+ 5" and the result reads " 5". Zero gets a blank instead of a sign.
  for (const Signed& c : std::vector<Signed>{{0, "  0"}, {5, "+ 5"}, {-10, "-10"}, {-12, "-12"},
                                             {16, "+16"}, {99, "+99"}, {-99, "-99"}}) {
    char* digits = FormatSigned(buffer, c.value);
    EXPECT_STREQ(digits - 1, c.whole) << c.value;
    EXPECT_STREQ(digits, c.whole + 1) << c.value;
  }
  // Only the low byte counts: 255 is the largest value shown and 256 wraps to 000.
  for (const auto& [value, text] : std::vector<std::pair<int, const char*>>{
           {0, "000"}, {5, "005"}, {128, "128"}, {255, "255"}, {256, "000"}}) {
    EXPECT_STREQ(FormatNumber3(buffer, value), text) << value;
  }
  // From an hour on the text is 00:00 and does not wrap: 65535 s would leave 12:15 if whole hours
  // were only dropped.
  for (const auto& [seconds, text] : std::vector<std::pair<unsigned, const char*>>{
           {0, "00:00"}, {59, "00:59"}, {75, "01:15"}, {3599, "59:59"}, {3600, "00:00"},
           {65535, "00:00"}}) {
    EXPECT_STREQ(FormatTime(buffer, static_cast<uint16_t>(seconds)), text) << seconds;
  }
}

TEST_F(MainScreenTest, MainScreenAreas) {
  // Set before the draw, since the icon checked below depends on the mode at that moment.
  AppState.autoMode = 0;
  DrawMainScreen();
  ExpectPixels({{0, 0, 11}, {639, 399, 11}, {5, 200, 11}, {630, 390, 11}, {300, 390, 11}},
               "background");
  ExpectPixels({{95, 220, 8}, {543, 325, 8}, {100, 300, 8}, {540, 230, 8}, {530, 300, 8}},
               "keyboard area");
  ExpectPixels({{20, 16, 7}, {21, 17, 9}, {619, 16, 0}, {30, 60, 9}, {618, 120, 0}}, "upper frame");
  ExpectPixels({{203, 33, 9}, {203, 96, 6}, {467, 33, 3}, {467, 96, 8}, {99, 147, 8},
                {299, 162, 8}},
               "boxes");
  ExpectPixels({{152, 96, 9}, {183, 111, 9}}, "auto mode 0 is a block of colour 9");
  ExpectPixels({{520, 100, 0}, {592, 109, 0}}, "the progress bed");
  ExpectPixels({{112, 260, 7}, {526, 260, 7}, {300, 270, 0}, {295, 351, 12}},
               "keys and pedals");
}

TEST_F(MainScreenTest, PedalStylesFollowTheScreenMode) {
  // In the 8-colour mode the library drops bit 3 of the rectangles (background 3, keyboard area
  // 0) and the pedals are painted colour 7; otherwise they are colour 12 on 11.
  struct Case {
    int screenMode;
    int videoMode;
    int background, keyboardArea, pedalUp, pedalDown;
  };
  // Dropping bit 3 turns 11 into 3 and 8 into 0. The pedals would turn from 12 into 4 by the same
  // rule, but they have a style of their own and come out as 7.
  for (const Case& c : std::vector<Case>{{-1, 0x55, 11, 8, 12, 5}, {0, 0x55, 11, 8, 12, 5},
                                         {1, 0x55, 11, 8, 12, 5}, {2, 0x51, 3, 0, 7, 5}}) {
    // Both the program's mode and the machine's video mode must be in place before DrawMainScreen,
    // and they have to agree, as the pedal style is chosen while drawing.
    AppState.screenMode = static_cast<int16_t>(c.screenMode);
    SetVideoMode(c.videoMode);
    DrawMainScreen();
    ExpectPixels({{5, 200, c.background}, {100, 300, c.keyboardArea}, {296, 350, c.pedalUp},
                  {335, 350, c.pedalUp}, {112, 260, 7}, {300, 270, 0}},
                 "as drawn");
    DrawPedal(64, 1);
    DrawPedal(67, 1);
    DrawKey(60, 1);
    ExpectPixels({{296, 350, c.pedalDown}, {335, 350, c.pedalDown}, {296, 260, 5}}, "down");
    // Releasing must bring back the up colour of the current mode, not a fixed one; the last row
    // would catch a pedal left at 12.
    DrawPedal(64, 0);
    DrawPedal(67, 0);
    ExpectPixels({{296, 350, c.pedalUp}, {335, 350, c.pedalUp}}, "up again");
  }
}

TEST_F(MainScreenTest, ProgressBarAndTime) {
  DrawMainScreen();
  positionScale = 100;
  // At scale 100 a unit is 400 clocks. Unit n lights the single column 519 + 2n and leaves the
  // even columns dark, so 10 units light 521, 523 and so on up to 539.
  SongClock = 400 * 10;  // 10 units
  UpdatePlayDisplay();
  ExpectPixels({{521, 98, 7}, {539, 107, 7}, {541, 98, 0}, {520, 98, 0}}, "10 units");

  // An unchanged unit count leaves the bar alone.
  SetColour(4);
  DrawRectangle(3, 520, 98, 591, 107);
  // 4399 / 400 is still 10, so nothing may be drawn. The colour 4 painted over the bar would be
  // overwritten by any redraw.
  SongClock = 400 * 10 + 399;
  UpdatePlayDisplay();
  EXPECT_EQ(At(520, 98), 4);
  // The bar ends at column 591, which is unit 36 (519 + 72), so 50 units are cut off there.
  SongClock = 400 * 50;
  UpdatePlayDisplay();
  ExpectPixels({{591, 107, 7}, {590, 107, 0}}, "50 units fill the bar");

  // The division is unsigned: a clock below zero reads as a huge time and fills the bar.
  SongClock = 0;
  // Going back must erase columns, not just add them. It also empties the bar before the negative
  // clock, which could not be told from the full bar of 50 units otherwise.
  UpdatePlayDisplay();
  ExpectPixels({{521, 98, 0}, {591, 107, 0}}, "0 units empty the bar again");
  SongClock = -4000;
  UpdatePlayDisplay();
  ExpectPixels({{521, 98, 7}, {591, 107, 7}}, "a negative clock");

  elapsedSeconds = 75;
  // Set by hand along with the seconds; UpdatePlayDisplay takes the flag back once it has written
  // the time into timeText.
  timeDisplayDirty = 1;
  UpdatePlayDisplay();
  EXPECT_EQ(timeDisplayDirty, 0);
  EXPECT_STREQ(timeText, "01:15");

  // The song clock is read with the clock interrupt held off.
  EXPECT_TRUE(machine().cpu.interruptFlag());
}

TEST_F(MainScreenTest, TheLoopUnderTheProgressBarAndThePointersTime) {
  DrawMainScreen();
  positionScale = 100;  // a column of the bar is 200 ms
  const int row = ProgressBar.y + ProgressBar.h;
  struct Case {
    int32_t start, end;
    int from, to;  // the columns lit, -1: none
  } cases[] = {
      {4000, 10000, 540, 570}, {-1, 5000, 520, 545}, {4000, -1, 540, 541}, {-1, -1, -1, -1},
      {20000, 99000, 620, 591},  // past the bar: its last column
  };
  for (const Case& c : cases) {
    DrawProgressLoop(c.start, c.end);
    std::string expected, shown;
    for (int x = ProgressBar.x - 1; x <= ProgressBar.x + ProgressBar.w; ++x) {
      const bool lit = c.from >= 0 && x >= std::min(c.from, ProgressBar.x + ProgressBar.w - 1) && x <= c.to;
      expected += lit ? '4' : '0';
      shown += "0123456789ABCDEF"[At(x, row)];
      EXPECT_EQ(At(x, row + 1), At(x, row));
    }
    EXPECT_EQ(shown, expected) << c.start << " to " << c.end;
    EXPECT_EQ(At(530, ProgressBar.y + 5), 0) << "the dots' rows are not touched";
  }
  EXPECT_EQ(ProgressTimeAt(520), 100);
  EXPECT_EQ(ProgressTimeAt(570), 10100);
  EXPECT_EQ(ProgressTimeAt(591), 14300);
  EXPECT_EQ(ProgressTimeAt(0), 100);
  EXPECT_EQ(ProgressTimeAt(639), 14300);
}

TEST_F(MainScreenTest, ButtonsAndLamps) {
  DrawMainScreen();
  DrawButton(3, 1);
  ExpectPixels({{514, 134, 0}, {515, 135, 0}, {553, 150, 7}, {520, 140, 12}}, "play down");
  DrawButton(3, 0);
  ExpectPixels({{514, 150, 7}, {552, 150, 0}, {520, 140, 12}}, "play up");
  // One plane is 80 bytes a line by 400 lines, 32000 bytes. The copy shows that button numbers 0
  // and 6 leave this plane as it was.
  std::vector<uint8_t> before(machine().graphics.Plane(0, 0),
                              machine().graphics.Plane(0, 0) + 32000);
  DrawButton(0, 1);
  DrawButton(6, 1);
  EXPECT_EQ(0, std::memcmp(before.data(), machine().graphics.Plane(0, 0), 32000));

  // The bevel turns with the state as well as the face: lit is colour 2 with a light upper-left
  // edge, unlit is 12 with a dark one.
  DrawLamp(300, 380, 1);
  ExpectPixels({{300, 380, 7}, {304, 384, 2}, {310, 385, 0}}, "lamp on");
  DrawLamp(300, 380, 0);
  ExpectPixels({{300, 380, 0}, {304, 384, 12}, {310, 385, 7}}, "lamp off");
}

TEST_F(MainScreenTest, PartPanelAndSwitching) {
  DrawMainScreen();
  // A piano song with one part: no lamp, and the part keys do nothing.
  AppState.instrumentKind = 1;
  // One bit a part, bit 0 being the first. With a single piano part there is nothing to switch, so
  // no lamp is drawn and the key leaves the mask alone.
  songChannels = 1;
  playMask = 0xFFFF;
  DrawPartPanel(1);
  EXPECT_EQ(At(436, 156), 9);
  TogglePart('1');
  EXPECT_EQ(playMask, 0xFFFF);

  // Both piano parts: lamps under "L" and "R".
  songChannels = 3;
  DrawPartPanel(1);
  ExpectPixels({{436, 156, 2}, {452, 156, 2}}, "piano lamps on");
  // Key 2 flips bit 1, so 0xFFFF becomes 0xFFFD, and the lamp is repainted by the same call.
  TogglePart('2');
  EXPECT_EQ(playMask, 0xFFFD);
  ExpectPixels({{436, 156, 2}, {452, 156, 12}}, "R off");
  DrawPartPanel(0);
  ExpectPixels({{436, 156, 9}, {452, 156, 9}, {600, 300, 11}}, "cleared");

  // Another kind: sixteen labelled lamps, SHIFT adds ten.
  AppState.instrumentKind = 2;
  // Bits 0 and 15. Lamps stand in two columns of eight, 40 pixels apart and 20 pixels a row, so
  // part 15 is at 576 + 40, 226 + 7 * 20, which is (616, 366).
  songChannels = 0x8001;
  playMask = 0xFFFF;
  DrawPartPanel(1);
  ExpectPixels({{576, 226, 2}, {616, 366, 2}, {576, 246, 9}}, "lamps of parts 0 and 15 only");
  struct Toggle {
    bool shift;
    int key;
    uint16_t mask;
  };
  // The rows build on each other, as the mask carries over. SHIFT+6 is part 16, bit 15, giving
  // 0x7FFF; 1 then clears bit 0. Key 0 names no part, SHIFT+9 would be part 19, and part 2 is not
  // in the song, so these three change nothing. The second SHIFT+6 sets bit 15 again.
  for (const Toggle& t : std::vector<Toggle>{{true, '6', 0x7FFF},
                                             {false, '1', 0x7FFE},
                                             {false, '0', 0x7FFE},
                                             {true, '9', 0x7FFE},
                                             {false, '2', 0x7FFE},
                                             {true, '6', 0xFFFE}}) {
    // SHIFT is read from the machine's keyboard and not from the key passed in, so it is held
    // around the call and let go before the next row.
    if (t.shift) machine().keyboard.Down(kScanShift, 0, machine().Now_us());
    TogglePart(t.key);
    if (t.shift) machine().keyboard.Up(kScanShift, machine().Now_us());
    EXPECT_EQ(playMask, t.mask) << (t.shift ? "SHIFT+" : "") << static_cast<char>(t.key);
  }
  EXPECT_EQ(At(616, 366), 2);
  EXPECT_EQ(At(576, 226), 12);
}

// A plane whose foreground bit is set and background bit clear holds the glyph rows of a text
// cell (plane 1 for 0x97, 0x96, 0x86 and 0x82; plane 2 for 0x9D and 0x94), so it tells which
// character the cell shows.
std::string CellText(const Machine& machine, int x, int y, int columns, int planeIndex = 1) {
  std::string text;
  for (int column = 0; column < columns; ++column) {
    // A byte holds eight pixels, so x must be a multiple of 8. The cell at (104, 126) starts at
    // byte 126 * 80 + 13 = 10093.
    const uint8_t* plane = machine.graphics.Plane(0, planeIndex) + y * 80 + x / 8 + column;
    // Stays when no glyph matches, so a wrong plane or a damaged cell shows up in the failure text
    // as question marks.
    char shown = '?';
    for (int c = 0x20; c < 0x7F; ++c) {
      bool same = true;
      // The font starts at the space with 16 bytes a glyph, so A (0x41) begins at 33 * 16 = 528.
      // All 16 rows must match.
      for (int row = 0; row < 16 && same; ++row) same = plane[80 * row] == FontData[(c - 0x20) * 16 + row];
      if (same) {
        shown = static_cast<char>(c);
        break;
      }
    }
    text += shown;
  }
  return text;
}

TEST_F(MainScreenTest, MainScreenTexts) {
  // These values are set before the draw because DrawMainScreen formats them into their fields.
  // The channel counts from 0 and is shown from 1, so 15 reads 16; the volume is left at its reset
  // value and reads as a blank sign and 0.
  FieldTable[kConnectionField].text = " RS ";
  AppState.channel = 15;
  AppState.tempoOffset = -10;
  AppState.keyOffset = 12;
  AppState.soundNumber = 7;
  DrawMainScreen();
  struct Text {
    int x, y;
    const char* text;
    int plane;
  };
  for (const Text& t : std::vector<Text>{{72, 40, "AVIK", 2},
                                         {40, 60, "Version 2.32", 1},
                                         {104, 126, "ch", 1},
                                         {152, 126, "tempo", 1},
                                         {208, 126, "key", 1},
                                         {256, 126, "vol", 1},
                                         {304, 126, "sound", 1},
                                         {432, 136, "L R", 1},
                                         {48, 147, " RS ", 2},
                                         {104, 147, "16", 1},
                                         {160, 147, "-10", 1},
                                         {208, 147, "+12", 1},
                                         {256, 147, "  0", 1},
                                         {304, 147, "007", 1}}) {
    EXPECT_EQ(CellText(machine(), t.x, t.y, static_cast<int>(std::strlen(t.text)), t.plane),
              t.text)
        << "(" << t.x << ", " << t.y << ")";
  }
}

// The tempo as a percentage of the song's, under the title block where the language has room for
// it (English); the Japanese screen stays as it was.
TEST_F(MainScreenTest, TheTempoPercentageWhereTheLanguageHasRoom) {
  Texts = &EnglishTexts;
  DrawMainScreen();
  EXPECT_EQ(CellText(machine(), 40, 96, 10), "tempo 100%");
  AppState.tempoOffset = -10;
  DrawSettingValues();
  EXPECT_EQ(CellText(machine(), 40, 96, 10), "tempo  50%");

  Texts = &JapaneseTexts;
  DrawMainScreen();
  for (int x = 40; x < 120; x += 7) EXPECT_EQ(At(x, 104), 9) << x;
}


TEST_F(MainScreenTest, PartPanelNamesAndLabels) {
  DrawMainScreen();
  struct Kind {
    int kind;
    const char* name;
  };
  for (const Kind& k : std::vector<Kind>{{0, "Unknown"}, {2, "Organ"}, {3, "Ensemble"}}) {
    AppState.instrumentKind = static_cast<int16_t>(k.kind);
    // No parts means no lamps, so only the name and the labels are on the panel.
    songChannels = 0;
    DrawPartPanel(1);
    EXPECT_EQ(CellText(machine(), 552, 198, static_cast<int>(std::strlen(k.name))), k.name);
    DrawPartPanel(0);
  }
  // Without lamps every label shows its three cells: " 9 " then "10 ".
  AppState.instrumentKind = 2;
  songChannels = 0;
  DrawPartPanel(1);
  struct Label {
    int part;
    const char* text;
  };
  for (const Label& l : std::vector<Label>{
           {0, " 1 "}, {7, " 8 "}, {8, " 9 "}, {9, "10 "}, {10, "11 "}, {15, "16 "}}) {
    // Labels follow the grid of the lamps, filled down the columns: part 9 is in column 1, row 1,
    // at (592, 240), and reads 10 because labels count from 1.
    EXPECT_EQ(CellText(machine(), 552 + 40 * (l.part / 8), 220 + 20 * (l.part % 8), 3), l.text)
        << "part " << l.part;
  }
}

TEST_F(MainScreenTest, StepSoundStaysInRange) {
  DrawMainScreen();
  // Entries 0 and 128 are the two ends of the range that StepSound may reach.
  std::strcpy(ToneNameTable[0], " -------- ");
  std::strcpy(ToneNameTable[128], "Gunshot");
  AppState.soundNumber = 0;
  // 0x3A00 steps down and 0x3D00 up, and each stops at its end instead of wrapping. Any other
  // code, such as the x below, leaves the number alone.
  StepSound(0x3A00);
  EXPECT_EQ(AppState.soundNumber, 0);
  AppState.soundNumber = 128;
  StepSound(0x3D00);
  EXPECT_EQ(AppState.soundNumber, 128);
  StepSound(0x3A00);
  EXPECT_EQ(AppState.soundNumber, 127);
  StepSound(0x3D00);
  StepSound('x');
  EXPECT_EQ(AppState.soundNumber, 128);
  // A short name after a long one leaves no trace of the long one: column 9 is blank.
  EXPECT_EQ(PixelRow(machine(), 0, 336 + 72, 336 + 79, 147 + 8), "88888888");
}

// Pictures of the main screen in the three screen modes, written to TAVIK_SCREENSHOT_DIR when it
// is set: once as set up, once in the middle of a song.
TEST_F(MainScreenTest, Screenshots) {
  const char* folder = std::getenv("TAVIK_SCREENSHOT_DIR");
  if (folder == nullptr) GTEST_SKIP() << "TAVIK_SCREENSHOT_DIR not set";
  std::filesystem::create_directories(folder);
  for (int mode = 0; mode <= 2; ++mode) {
    // Each round starts from a reset, because the playing picture of the round before changed
    // fields, masks and the clock.
    ResetProgramState();
    AppState.screenMode = static_cast<int16_t>(mode);
    SetVideoMode(mode == 2 ? 0x51 : 0x55);
    ClearScreen(1);
    // Only modes 0 and 1, which share video mode 0x55, get a palette of their own.
    if (mode < 2) RemapAllPalette(mode == 0 ? Palette0 : Palette1);
    std::strcpy(ToneNameTable[0], " -------- ");
    std::strcpy(ToneNameTable[1], "GrandPiano");
    FieldTable[kConnectionField].text = "MIDI";
    DrawMainScreen();
    std::string error;
    const std::string base = std::string(folder) + "/main_screen_mode" + std::to_string(mode);
    ASSERT_TRUE(WritePng(RenderScreen(machine()), base + ".png", error)) << error;

    // A song on show and playing: fields, some keys and a pedal down, the bar and the lamps.
    AppState.soundNumber = 1;
    // The sound number was changed after the screen was drawn; this call passes neither step code,
    // so the number stays at 1.
    StepSound(0);
    // The playing colours go into the field before it is drawn, and the 88 again comes before the
    // number, here 3 shown as 03.
    FieldTable[kSongNumberField].normal = 0x0214;
    DrawTextField(FieldTable[kSongNumberField], 1, "88");
    DrawTextField(FieldTable[kSongNumberField], 0, FormatSigned(numberText, 3));
    DrawTextField(FieldTable[kFileNameField], 0, "PIANO003.FIL");
    DrawTextField(FieldTable[kTitle1Field], 0, "Nocturne No.2   ");
    DrawTextField(FieldTable[kTitle2Field], 0, "ﾉｸﾀｰﾝ 変ホ長調    ");
    DrawTextField(FieldTable[kLengthField], 0, FormatTime(timeText, 272));
    DrawButton(3, 1);
    for (int note : {36, 48, 55, 60, 63, 67, 72, 79, 84, 108, 21}) DrawKey(note, 1);
    DrawPedal(64, 1);
    AppState.instrumentKind = 1;
    songChannels = 3;
    // Bit 0 alone, so the picture has the L lamp lit and the R lamp dark.
    playMask = 0x0001;
    DrawPartPanel(1);
    positionScale = 100;
    // 13 units, so the last lit column is 519 + 26 = 545.
    SongClock = 400 * 13;
    elapsedSeconds = 98;
    timeDisplayDirty = 1;
    UpdatePlayDisplay();
    DrawMeter(PlaneOffsetAt(472, 34), 20);
    DrawMeter(PlaneOffsetAt(472, 48), 27);
    DrawMeter(PlaneOffsetAt(472, 62), 11);
    ASSERT_TRUE(WritePng(RenderScreen(machine()), base + "_playing.png", error)) << error;
  }

  // Every glyph of the program's own on one sheet: symbols, the auto-mode icons, the figures,
  // the pedals up and down.
  ResetProgramState();
  SetVideoMode(0x55);
  RemapAllPalette(Palette0);
  SetColour(13);
  DrawRectangle(3, 0, 0, 639, 399);
  DrawSymbols(PlaneOffsetAt(16, 16), "@ABCDE", 0xD0);
  DrawSymbols(PlaneOffsetAt(16, 40), "FG HI JK LM", 0xD0);
  for (const char* text : {"FG", "HI", "JK", "LM"}) {
    // Static, so the position survives from one pass of the loop to the next: the icons stand at x
    // 16, 56, 96 and 136.
    static int x = 16;
    DrawSymbols(PlaneOffsetAt(x, 64), text, 0xD0);
    x += 40;
  }
  SetColour(9);
  DrawRectangle(3, 8, 96, 360, 150);
  DrawBigDigits(PlaneOffsetAt(16, 104), "01234", 0x2331);
  DrawBigDigits(PlaneOffsetAt(184, 104), "56789", 0x2331);
  SetColour(11);
  DrawRectangle(3, 0, 160, 639, 399);
  // Sets the place and colours that the following DrawPedal calls use, so it must come first. The
  // second style goes to the same place, and only pedal 64 is redrawn with it, which leaves one
  // pedal down beside one up on the sheet.
  SetPedalStyle(PlaneOffsetAt(16, 180), 0, 0x0122);
  DrawPedal(64, 0);
  DrawPedal(67, 0);
  SetPedalStyle(PlaneOffsetAt(16, 180), 0x2001, 0x1002);
  DrawPedal(64, 1);
  std::string error;
  ASSERT_TRUE(WritePng(RenderScreen(machine()), std::string(folder) + "/glyphs.png", error))
      << error;
}

}  // namespace
