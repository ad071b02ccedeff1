// Mouse clicks and wheel turns on the main screen's places, as keyboard events.
#include "host/window/mouse_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "machine/services.h"
#include "screen/main_screen.h"

namespace {

// The main screen's own places, as the executable hands them over.
MouseLayout Layout() {
  MouseLayout layout;
  for (int b = 0; b < 5; ++b)
    layout.buttons[b] = {ButtonTable[b].x, ButtonTable[b].y, ButtonTable[b].w, ButtonTable[b].h};
  const PanelRecord& song = PanelTable[kSongPanel];
  layout.songNumber = {song.x, song.y, 96, song.h};
  for (int v = 0; v < 5; ++v) {
    const PanelRecord& p = PanelTable[kChannelPanel + v];
    layout.values[v] = {p.x, p.y, p.w, p.h};
  }
  return layout;
}

std::string Describe(const std::deque<KeyEvent>& keys) {
  std::string text;
  for (const KeyEvent& k : keys) {
    const char* type = k.type == KeyEvent::Type::kPress ? "press" : k.type == KeyEvent::Type::kDown ? "down" : "up";
    text += std::string(type) + " " + std::to_string(k.scanCode) + "/" + std::to_string(k.charCode) + "; ";
  }
  return text;
}

KeyEvent Press(uint8_t scan, uint8_t character = 0) { return {KeyEvent::Type::kPress, scan, character}; }
KeyEvent Down(uint8_t scan) { return {KeyEvent::Type::kDown, scan, 0}; }
KeyEvent Up(uint8_t scan) { return {KeyEvent::Type::kUp, scan, 0}; }

// The middle of a button of the table.
int MidX(int b) { return ButtonTable[b].x + ButtonTable[b].w / 2; }
int MidY(int b) { return ButtonTable[b].y + ButtonTable[b].h / 2; }

TEST(MouseKeys, ClicksAndTurnsBecomeTheKeysOfThePlace) {
  const PanelRecord& tempo = PanelTable[kChannelPanel + 1];
  const PanelRecord& sound = PanelTable[kSoundPanel];
  const PanelRecord& song = PanelTable[kSongPanel];
  struct Case {
    const char* what;
    std::function<void(MouseKeys&, std::deque<KeyEvent>&)> act;
    std::deque<KeyEvent> expected;
  };
  const Case cases[] = {
      {"record", [](MouseKeys& m, auto& k) { m.ButtonDown(MidX(0), MidY(0), k); m.ButtonUp(k); },
       {Press(0x13, 'r')}},
      {"play", [](MouseKeys& m, auto& k) { m.ButtonDown(MidX(2), MidY(2), k); m.ButtonUp(k); },
       {Press(0x19, 'p')}},
      {"pause", [](MouseKeys& m, auto& k) { m.ButtonDown(MidX(4), MidY(4), k); m.ButtonUp(k); },
       {Press(kScanSpace, ' ')}},
      {"rewind is held while the button is down",
       [](MouseKeys& m, auto& k) { m.ButtonDown(MidX(1), MidY(1), k); m.ButtonUp(k); m.ButtonUp(k); },
       {Down(kScanLeft), Up(kScanLeft)}},
      {"fast-forward, then a click elsewhere lets it go first",
       [](MouseKeys& m, auto& k) { m.ButtonDown(MidX(3), MidY(3), k); m.ButtonDown(MidX(4), MidY(4), k); },
       {Down(kScanRight), Up(kScanRight), Press(kScanSpace, ' ')}},
      {"button edges: the last pixel in, the next one out",
       [](MouseKeys& m, auto& k) {
         m.ButtonDown(ButtonTable[4].x + ButtonTable[4].w - 1, ButtonTable[4].y, k);
         m.ButtonDown(ButtonTable[4].x + ButtonTable[4].w, ButtonTable[4].y, k);
       },
       {Press(kScanSpace, ' ')}},
      {"upper half of the song number: the next song",
       [&](MouseKeys& m, auto& k) { m.ButtonDown(song.x + 10, song.y + 2, k); }, {Press(kScanRollDown)}},
      {"lower half: the song before",
       [&](MouseKeys& m, auto& k) { m.ButtonDown(song.x + 10, song.y + song.h - 2, k); }, {Press(kScanRollUp)}},
      {"the titles beside the number are no place",
       [&](MouseKeys& m, auto& k) { m.ButtonDown(song.x + 120, song.y + 2, k); }, {}},
      {"the wheel away over the tempo: two steps up",
       [&](MouseKeys& m, auto& k) { m.Wheel(tempo.x + 1, tempo.y + 1, 2, k); }, {Press(kScanF6), Press(kScanF6)}},
      {"the wheel back over the sound: the number down",
       [&](MouseKeys& m, auto& k) { m.Wheel(sound.x + 100, sound.y + 5, -1, k); }, {Press(kScanUp)}},
      {"the wheel over the channel, key and volume",
       [](MouseKeys& m, auto& k) {
         for (int v = 0; v < 4; v += (v == 0 ? 2 : 1)) {
           const PanelRecord& p = PanelTable[kChannelPanel + v];
           m.Wheel(p.x + 2, p.y + 2, -1, k);
         }
       },
       {Press(kScanF1), Press(kScanF7), Press(kScanF9)}},
      {"the wheel over the song number steps the song",
       [&](MouseKeys& m, auto& k) { m.Wheel(song.x + 5, song.y + 30, 1, k); }, {Press(kScanRollDown)}},
      {"the wheel over a button, a click on the keyboard picture: nothing",
       [](MouseKeys& m, auto& k) { m.Wheel(MidX(2), MidY(2), 1, k); m.ButtonDown(300, 300, k); m.ButtonUp(k); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MouseKeys mouse(Layout());
    std::deque<KeyEvent> keys;
    c.act(mouse, keys);
    EXPECT_EQ(Describe(keys), Describe(c.expected));
  }
}

TEST(MouseKeys, WindowPointsAreScreenPixels) {
  struct Case {
    int x, y;
    std::optional<std::pair<int, int>> screen;
  };
  const Case cases[] = {
      {0, 0, std::pair{0, 0}},       {639, 479, std::pair{639, 399}}, {320, 240, std::pair{320, 200}},
      {533, 182, std::pair{533, 151}}, {-1, 10, std::nullopt},         {640, 10, std::nullopt},
      {10, 480, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    std::optional<ScreenPoint> point = ScreenPointOf(c.x, c.y, 640, 480);
    ASSERT_EQ(point.has_value(), c.screen.has_value());
    if (point) {
      EXPECT_EQ(std::pair(point->x, point->y), *c.screen);
    }
  }
}

}  // namespace
