// The main screen: panels, fields, buttons, indicators, palettes.
#pragma once

#include <cstdint>

struct TextField {
  uint16_t kind;      // 0 padded text, 1 text, 2 symbols, 3 large figures
  uint16_t position;  // PlaneOffset
  const char* text;
  uint16_t normal;
  uint16_t highlight;  // width for kind 0
};
// Indices into FieldTable.
enum : int {
  kFileNameField = 0,
  kLengthField = 1,
  kTitle1Field = 2,
  kTitle2Field = 3,
  kConnectionField = 4,
  kSongNumberField = 5,
  kMenuEntry0 = 6,  // ..11
};
extern TextField FieldTable[12];

// The panels in drawing order (frames, then the boxes on them) and the five buttons (record,
// rewind, play, fast-forward, pause); pixels, origin at the top left.
struct PanelRecord {
  int16_t x, y, w, h, face;
};
enum : int {
  kSongPanel = 2,
  kChannelPanel = 7,  // then tempo, key, volume, sound
  kSoundPanel = 11,
};
extern const PanelRecord PanelTable[12];
struct ButtonRecord {
  int16_t x, y, w, h, glyphX;
  const char* glyph;
};
extern const ButtonRecord ButtonTable[5];

// The progress bar: 36 units of two pixels from (x, y), h rows high, on a black bed one pixel
// larger all round and two rows deeper below, where a loop of the song shows.
struct ProgressBarRecord {
  int16_t x, y, w, h;
};
extern const ProgressBarRecord ProgressBar;

// The places of the main screen a mouse acts on, for the edges that have one (the window, the
// page), which turn clicks there into the keys the program reads: the five buttons, the song
// number (the song box up to where the titles begin), the five value boxes (channel, tempo, key,
// volume, sound) and the progress bar's black bed (a pixel round the dots and the two rows of
// the loop under them). Pixels, origin at the top left.
struct PlaceRecord {
  int16_t x, y, w, h;
};
struct MousePlacesRecord {
  PlaceRecord buttons[5];
  PlaceRecord songNumber;
  PlaceRecord values[5];
  PlaceRecord progressBar;
};
void FillMousePlaces(MousePlacesRecord& places);

extern const uint8_t Palette0[64];
extern const uint8_t Palette1[64];

void DrawMainScreen();
void DrawPanel(int x, int y, int w, int h, int face);
void DrawTextField(TextField& field, int highlight, const char* text);
char* FormatSigned(char* buffer, int value);
char* FormatNumber3(char* buffer, int value);
char* FormatTime(char* buffer, uint16_t seconds);
void DrawButton(int number, int down);
void DrawAutoModeIcon(int mode);
void DrawSettingValues();
void StepSound(int key);
void ResetTimeDisplay();
void UpdatePlayDisplay();
// The song time at pixel column x of the progress bar (the middle of that pixel's time); a
// column left or right of the bar counts as its first or last.
int32_t ProgressTimeAt(int x);
// Shows a loop under the progress bar: a line from start to end (song times in milliseconds; a
// start of -1 is the song's start), a mark at start alone when end is -1, nothing when both are.
void DrawProgressLoop(int32_t start, int32_t end);
void DrawLamp(int x, int y, int on);
void DrawPartLamp(int part);
void DrawPartPanel(int show);
void TogglePart(int key);
int ReadKeyGroup(int group);

// Shared text buffers.
extern char numberText[4];
extern char timeText[6];

// Back to the state at load: field texts, song-number colour, progress memory (tests).
void ResetMainScreenState();
