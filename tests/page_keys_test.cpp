// The browser's keys as the PC-98 keys the program reads (web/page_keys.cpp), as the desktop
// window gives them: held keys down and up, pressed keys once a keydown, characters as typed.
#include "web/page_keys.h"

#include <gtest/gtest.h>

#include "machine/services.h"

namespace {

struct KeyCase {
  const char* key;
  bool down;
  bool repeat;
  bool taken;
  std::vector<KeyEvent> events;
};

constexpr auto kPress = KeyEvent::Type::kPress;
constexpr auto kDown = KeyEvent::Type::kDown;
constexpr auto kUp = KeyEvent::Type::kUp;

TEST(PageKeys, EachKeyIsTheWindowsKey) {
  const KeyCase cases[] = {
      {"PageUp", true, false, true, {{kPress, kScanRollUp, 0}}},
      {"PageDown", true, true, true, {{kPress, kScanRollDown, 0}}},  // the browser's repeats step on
      {"Enter", true, false, true, {{kPress, kScanReturn, 0x0D}}},
      {"Enter", false, false, true, {}},
      {"Escape", true, false, true, {{kPress, kScanEsc, 0x1B}}},
      {"F1", true, false, true, {{kPress, kScanF1, 0}}},
      {"F10", true, false, true, {{kPress, kScanF10, 0}}},
      {"F11", true, false, false, {}},  // the browser's own
      {"ArrowLeft", true, false, true, {{kDown, kScanLeft, 0}}},
      {"ArrowLeft", true, true, true, {}},  // the BIOS repeats a held key itself
      {"ArrowLeft", false, false, true, {{kUp, kScanLeft, 0}}},
      {"Shift", true, false, true, {{kDown, kScanShift, 0}}},
      {"Shift", false, false, true, {{kUp, kScanShift, 0}}},
      {"Control", true, false, false, {}},
      {"Dead", true, false, false, {}},
  };
  for (const KeyCase& c : cases) {
    std::deque<KeyEvent> keys;
    EXPECT_EQ(PageKeyEvents(c.key, c.down, c.repeat, keys), c.taken) << c.key;
    ASSERT_EQ(keys.size(), c.events.size()) << c.key << (c.down ? " down" : " up");
    for (size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].type, c.events[i].type) << c.key;
      EXPECT_EQ(keys[i].scanCode, c.events[i].scanCode) << c.key;
      EXPECT_EQ(keys[i].charCode, c.events[i].charCode) << c.key;
    }
  }
}

TEST(PageKeys, CharactersAreTheKeysThatTypeThem) {
  struct Typed {
    const char* text;
    uint8_t code;
  };
  const Typed typed[] = {{"a", 'a'}, {"Q", 'Q'}, {" ", ' '}, {"~", '~'}, {"\xC2\xA5", 0x5C}, {"\xEF\xBD\xB1", 0xB1}, {"\xEF\xBE\x9F", 0xDF}};
  // (UTF-8: the yen sign, U+FF71, U+FF9F)
  for (const Typed& t : typed) {
    std::deque<KeyEvent> keys;
    ASSERT_TRUE(PageKeyEvents(t.text, true, false, keys)) << t.text;
    ASSERT_EQ(keys.size(), 1u) << t.text;
    EXPECT_EQ(keys[0].type, kPress);
    EXPECT_EQ(keys[0].charCode, t.code) << t.text;
  }
  // No key of the machine types these (UTF-8: e acute, hiragana a, U+FF60).
  for (const char* none : {"\xC3\xA9", "\xE3\x81\x82", "\xEF\xBD\xA0"}) {
    std::deque<KeyEvent> keys;
    EXPECT_FALSE(PageKeyEvents(none, true, false, keys)) << none;
    EXPECT_TRUE(keys.empty());
  }
}

}  // namespace
