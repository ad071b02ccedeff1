// Mouse clicks and wheel turns on the main screen's places, as keyboard events.
#include "host/input/mouse_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "machine/services.h"
#include "screen/main_screen.h"

namespace {

// The main screen's own places, as the entry files hand them over.
MouseLayout Layout() {
  MousePlacesRecord places;
  FillMousePlaces(places);
  return MouseLayoutOf(places);
}

// Key lists are compared as text so that a failure can be read: Press(0x13, 'r') gives "press
// 19/114; ". The place is added for the pointer's key alone, so a wrong x or y on another key
// would go unnoticed.
std::string Describe(const std::deque<KeyEvent>& keys) {
  std::string text;
  for (const KeyEvent& k : keys) {
    const char* type = k.type == KeyEvent::Type::kPress ? "press" : k.type == KeyEvent::Type::kDown ? "down" : "up";
    text += std::string(type) + " " + std::to_string(k.scanCode) + "/" + std::to_string(k.charCode);
    if (k.scanCode == kScanPointer) text += " at " + std::to_string(k.x) + "," + std::to_string(k.y);
    text += "; ";
  }
  return text;
}

KeyEvent Press(uint8_t scan, uint8_t character = 0) { return {KeyEvent::Type::kPress, scan, character}; }
KeyEvent Down(uint8_t scan) { return {KeyEvent::Type::kDown, scan, 0}; }
KeyEvent Up(uint8_t scan) { return {KeyEvent::Type::kUp, scan, 0}; }
KeyEvent Pointer(KeyEvent::Type type, int x, int y) {
  // The casts are required, because braces do not allow an int to narrow to 16 bits silently.
  return {type, kScanPointer, 0, static_cast<int16_t>(x), static_cast<int16_t>(y)};
}

// What the mouse does, and the key events it must give.
struct MouseCase {
  const char* what;
  // Receives a mouse with nothing held and an empty queue, and may push keys of its own between
  // mouse calls.
  std::function<void(MouseKeys&, std::deque<KeyEvent>&)> act;
  std::deque<KeyEvent> expected;
};

void ExpectKeys(const std::vector<MouseCase>& cases) {
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new mouse for each case keeps a button left down in one, as several do, from releasing its
    // key in the next.
    MouseKeys mouse(Layout());
    std::deque<KeyEvent> keys;
    c.act(mouse, keys);
    EXPECT_EQ(Describe(keys), Describe(c.expected));
  }
}

// The middle of a button of the table.
int MidX(int b) { return ButtonTable[b].x + ButtonTable[b].w / 2; }
int MidY(int b) { return ButtonTable[b].y + ButtonTable[b].h / 2; }

TEST(MouseKeys, ClicksAndTurnsBecomeTheKeysOfThePlace) {
  // The channel, tempo, key and volume panels are neighbours in the table, so an offset from the
  // first one finds them.
  const PanelRecord& tempo = PanelTable[kChannelPanel + 1];
  const PanelRecord& sound = PanelTable[kSoundPanel];
  const PanelRecord& song = PanelTable[kSongPanel];
  // A plain button gives its whole key stroke at the press, and the release adds nothing. Rewind
  // and fast-forward give a down and, later, one up: a second release is silent, and a click on
  // another place sends the up before the new key.
  ExpectKeys({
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
         // The right edge is exclusive: x + w - 1 still presses the button and x + w does not, so
         // the two clicks give one key.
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
         // Steps v through 0, 2 and 3, leaving out 1, the tempo, which has its own case above. The
         // expected keys follow in that order.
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
  });
}

// On the progress bar's bed the button holds the pointer's key, which carries the pointer's place
// as it moves and when it is let go; moves not yet given to the machine make one.
TEST(MouseKeys, TheProgressBarHoldsThePointerWhereTheMouseIs) {
  // These are the outermost pixels that still count. The bar's own last column is x + w - 1 and
  // its last row y + h - 1, so the bed reaches one pixel beyond the bar at the left, top and
  // right, and two at the bottom.
  const int left = ProgressBar.x - 1, top = ProgressBar.y - 1;
  const int right = ProgressBar.x + ProgressBar.w, bottom = ProgressBar.y + ProgressBar.h + 1;
  using T = KeyEvent::Type;
  ExpectKeys({
      {"a click on the bar",
       [](MouseKeys& m, auto& k) { m.ButtonDown(570, 102, k); m.ButtonUp(k); },
       {Pointer(T::kDown, 570, 102), Pointer(T::kUp, 570, 102)}},
      {"the bed's corners are the bar's, the pixels beyond them are not",
       [&](MouseKeys& m, auto& k) {
         m.ButtonDown(left, top, k); m.ButtonUp(k);
         m.ButtonDown(right, bottom, k); m.ButtonUp(k);
         // Three clicks just outside take hold of nothing, so the release after them has no key to
         // let go.
         m.ButtonDown(left - 1, top, k); m.ButtonDown(right + 1, bottom, k); m.ButtonDown(left, bottom + 1, k);
         m.ButtonUp(k);
       },
       {Pointer(T::kDown, left, top), Pointer(T::kUp, left, top), Pointer(T::kDown, right, bottom),
        Pointer(T::kUp, right, bottom)}},
      {"a drag: each move while held (off the bar too), not after; the same place again is none",
       [](MouseKeys& m, auto& k) {
         // A move with no button down gives no key.
         m.Motion(560, 102, k);
         // The space stands between the pointer events in the queue. Without it the next move
         // would replace this press and the two could not be told apart.
         m.ButtonDown(530, 102, k); k.push_back(Press(kScanSpace, ' '));
         m.Motion(600, 200, k); k.push_back(Press(kScanSpace, ' '));
         // The second space keeps this repeated move from merging with the one before, so its
         // absence from the result shows that an unchanged place makes no event.
         m.Motion(600, 200, k);
         // The release carries the last place of the drag, 600,200, although that is off the bar.
         // The move after it finds nothing held.
         m.ButtonUp(k); m.Motion(550, 102, k);
       },
       {Pointer(T::kDown, 530, 102), Press(kScanSpace, ' '), Pointer(T::kDown, 600, 200), Press(kScanSpace, ' '),
        Pointer(T::kUp, 600, 200)}},
      {"moves not yet given make one, the press among them",
       [](MouseKeys& m, auto& k) { m.ButtonDown(530, 102, k); m.Motion(540, 102, k); m.Motion(550, 103, k); },
       {Pointer(T::kDown, 550, 103)}},
      {"a click on a button lets the pointer go first",
       [](MouseKeys& m, auto& k) { m.ButtonDown(570, 102, k); m.ButtonDown(MidX(4), MidY(4), k); },
       {Pointer(T::kDown, 570, 102), Pointer(T::kUp, 570, 102), Press(kScanSpace, ' ')}},
      {"a held seek button does not move with the mouse",
       [](MouseKeys& m, auto& k) { m.ButtonDown(MidX(1), MidY(1), k); m.Motion(570, 102, k); m.ButtonUp(k); },
       {Down(kScanLeft), Up(kScanLeft)}},
  });
  // The window's queue, filled across batches: a move joins only the move just before it.
  std::deque<KeyEvent> queue;
  // Nine keys go in and seven stay. 531 replaces 530 and 541 replaces 540, but the move to 550
  // follows an up and is added. The two equal downs of the left key both remain, because joining
  // is for the pointer's key alone.
  for (const KeyEvent& key : {Pointer(T::kDown, 530, 102), Pointer(T::kDown, 531, 102), Press(kScanSpace, ' '),
                              Pointer(T::kDown, 540, 102), Pointer(T::kDown, 541, 102), Pointer(T::kUp, 541, 102),
                              Pointer(T::kDown, 550, 102), Down(kScanLeft), Down(kScanLeft)})
    QueueKey(queue, key);
  EXPECT_EQ(Describe(queue), Describe({Pointer(T::kDown, 531, 102), Press(kScanSpace, ' '), Pointer(T::kDown, 541, 102),
                                       Pointer(T::kUp, 541, 102), Pointer(T::kDown, 550, 102), Down(kScanLeft),
                                       Down(kScanLeft)}));
}

TEST(MouseKeys, WindowPointsAreScreenPixels) {
  struct Case {
    int x, y;
    // Empty stands for a point outside the window, which belongs to no screen pixel.
    std::optional<std::pair<int, int>> screen;
  };
  // The window has 480 rows for the screen's 400, so y shrinks by 5/6 and is rounded down: 182
  // gives 151.67, hence 151, and 479 gives 399. Here x is unchanged. The window's right and bottom
  // limits, 640 and 480, are already outside.
  const Case cases[] = {
      {0, 0, std::pair{0, 0}},       {639, 479, std::pair{639, 399}}, {320, 240, std::pair{320, 200}},
      {533, 182, std::pair{533, 151}}, {-1, 10, std::nullopt},         {640, 10, std::nullopt},
      {10, 480, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    std::optional<ScreenPoint> point = ScreenPointOf(c.x, c.y, 640, 480);
    // This has to stop the test on a difference, since the comparison below reads the expected
    // pair without checking that there is one.
    ASSERT_EQ(point.has_value(), c.screen.has_value());
    if (point) {
      EXPECT_EQ(std::pair(point->x, point->y), *c.screen);
    }
  }
  // A drag past the picture's edge stays on its edge.
  const struct {
    // Each axis is limited on its own: 700,120 becomes 639,100, where x stops at the edge and y is
    // still scaled. A point inside comes out just as it does above.
    int x, y, screenX, screenY;
  } drags[] = {{-40, 120, 0, 100}, {700, 120, 639, 100}, {700, -5, 639, 0}, {320, 900, 320, 399}, {320, 240, 320, 200}};
  for (const auto& d : drags) {
    // The result is a plain point and not an optional one, because a drag that leaves the picture
    // must still have a place.
    const ScreenPoint point = NearestScreenPointOf(d.x, d.y, 640, 480);
    EXPECT_EQ(std::pair(point.x, point.y), std::pair(d.screenX, d.screenY)) << d.x << "," << d.y;
  }
}

}  // namespace
