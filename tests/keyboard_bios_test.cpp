// INT 18h: key sense and read, key groups, typematic repeat, and the kanji pattern read.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/services.h"
#include "tests/support/headless_machine.h"

namespace {

// CallKeyboardBios takes no machine argument, so each test builds its HeadlessMachine before its
// first call. The BIOS answers in the same registers, which come back to the caller as a copy.
BiosRegisters Call(uint8_t ah, uint8_t al = 0) {
  BiosRegisters r;
  r.ah = ah;
  r.al = al;
  CallKeyboardBios(r);
  return r;
}

// Takes every key in the buffer as (scan << 8 | char).
std::vector<uint16_t> TakeAll() {
  std::vector<uint16_t> keys;
  // Sensing first keeps the read from waiting: with bh 1 a key is there to take, and on an empty
  // buffer the loop ends. Scan 0x10 with 'a' (0x61) is stored as 0x1061.
  while (Call(0x01).bh == 1) {
    BiosRegisters r = Call(0x00);
    keys.push_back(static_cast<uint16_t>(r.ah << 8 | r.al));
  }
  return keys;
}

TEST(KeyboardBiosTest, SenseLeavesTheKeyAndReadTakesItInOrder) {
  HeadlessMachine headless;
  Machine& machine = headless.machine();
  uint64_t before = machine.Now_us();
  BiosRegisters empty = Call(0x01);
  EXPECT_EQ(empty.bh, 0);
  EXPECT_EQ(machine.Now_us() - before, kEmptyKeyPollCost_us);

  machine.keyboard.Press(0x1C, 0x0D, 0);
  machine.keyboard.Press(0x36, 0x00, 0);
  for (int i = 0; i < 2; ++i) {  // sensing twice still finds the same key
    BiosRegisters sense = Call(0x01);
    EXPECT_EQ(sense.bh, 1);
    EXPECT_EQ(sense.ah, 0x1C);
    EXPECT_EQ(sense.al, 0x0D);
  }
  BiosRegisters first = Call(0x00);
  EXPECT_EQ(first.ah, 0x1C);
  EXPECT_EQ(first.al, 0x0D);
  BiosRegisters second = Call(0x00);
  EXPECT_EQ(second.ah, 0x36);
  EXPECT_EQ(second.al, 0x00);
  // Both keys have been read, so an empty buffer here shows that reading removes a key where
  // sensing did not.
  EXPECT_EQ(Call(0x01).bh, 0);
}

TEST(KeyboardBiosTest, ReadWaitsForAScriptedKey) {
  HeadlessMachine headless;
  headless.keys.Press(250'000, 0x1E, 'a');
  BiosRegisters r = Call(0x00);
  EXPECT_EQ(r.ah, 0x1E);
  EXPECT_EQ(r.al, 'a');
  EXPECT_GE(headless.machine().Now_us(), 250'000u);
  // The buffer is empty when the read starts, so it must let machine time run to the scripted
  // press at 250 ms. The upper bound lets it come back at most two empty polls late.
  EXPECT_LT(headless.machine().Now_us(), 250'000u + 2 * kEmptyKeyPollCost_us);
}

TEST(KeyboardBiosTest, BufferHoldsSixteenKeys) {
  HeadlessMachine headless;
  // Nothing reads between the presses, so 'a' to 't' compete for the places. The last key kept is
  // 'a' + 15, which is 'p'; 'q' to 't' are dropped.
  for (int i = 0; i < 20; ++i) headless.machine().keyboard.Press(0x10, static_cast<uint8_t>('a' + i), 0);
  std::vector<uint16_t> keys = TakeAll();
  ASSERT_EQ(keys.size(), 16u);
  EXPECT_EQ(keys.front(), 0x1000 | 'a');
  EXPECT_EQ(keys.back(), 0x1000 | ('a' + 15)) << "the keys that did not fit are the ones lost";
}

TEST(KeyboardBiosTest, HeldKeysShowInTheirGroups) {
  HeadlessMachine headless;
  KeyboardBios& keyboard = headless.machine().keyboard;
  struct Case {
    const char* name;
    uint8_t scan;
    uint8_t group;
    uint8_t bit;
  };
  const Case cases[] = {
      {"SHIFT", kScanShift, 0x0E, 0x01},  {"LEFT", kScanLeft, 0x07, 0x08},
      {"RIGHT", kScanRight, 0x07, 0x10},  {"ESC", kScanEsc, 0x00, 0x01},
      {"RETURN", kScanReturn, 0x03, 0x10}, {"f1", kScanF1, 0x0C, 0x04},
  };
  // Each key goes up again before the next case, so LEFT and RIGHT, which share group 0x07, are
  // each seen alone first.
  for (const Case& c : cases) {
    keyboard.Down(c.scan, 0, 0);
    EXPECT_EQ(Call(0x04, c.group).ah, c.bit) << c.name << " down";
    keyboard.Up(c.scan, 0);
    EXPECT_EQ(Call(0x04, c.group).ah, 0) << c.name << " up";
  }
  keyboard.Down(kScanLeft, 0, 0);
  keyboard.Down(kScanRight, 0, 0);
  // The bits of held keys are combined: 0x08 for LEFT and 0x10 for RIGHT give 0x18.
  EXPECT_EQ(Call(0x04, 0x07).ah, 0x18) << "two keys of one group";
  EXPECT_EQ(Call(0x04, 0x20).ah, 0) << "no such group";
}

TEST(KeyboardBiosTest, HeldKeyRepeatsAfterHalfASecondThenEveryFiftyMs) {
  HeadlessMachine headless;
  headless.keys.Down(100'000, kScanRight, 0);
  headless.keys.Up(800'000, kScanRight);
  headless.keys.Down(900'000, kScanShift, 0);  // a modifier gives no entries at all

  std::vector<uint64_t> entryTimes;
  // An empty sense costs machine time, which is what moves this loop on to 2 s. The read is made
  // only after a sense finds a key, since it would otherwise wait. Running on to 2 s holds SHIFT
  // for 1.1 s, well past the half second after which a repeat would show.
  while (headless.machine().Now_us() < 2'000'000) {
    if (Call(0x01).bh == 1) {
      BiosRegisters r = Call(0x00);
      EXPECT_EQ(r.ah, kScanRight);
      entryTimes.push_back(headless.machine().Now_us());
    }
  }
  // At the press, then at 600, 650, 700 and 750 ms; the key went up at 800 ms.
  const uint64_t expected[] = {100'000, 600'000, 650'000, 700'000, 750'000};
  ASSERT_EQ(entryTimes.size(), std::size(expected));
  for (size_t i = 0; i < entryTimes.size(); ++i) {
    EXPECT_GE(entryTimes[i], expected[i]) << i;
    // The 100 us allow for the poll that finds the entry and the read that takes it before the
    // clock is looked at.
    EXPECT_LT(entryTimes[i], expected[i] + 100) << i;
  }
  // SHIFT was never released, so its group still shows it although it put nothing in the buffer.
  EXPECT_EQ(Call(0x04, 0x0E).ah, 0x01);
}

// A font with a single kanji. Its 32 pattern bytes run from 1 to 32, all different and none zero,
// so a byte lost, moved or left blank on the way to the buffer is noticed.
class FakeFont : public FontSource {
 public:
  bool Kanji16(uint16_t jis, uint8_t pattern[32]) override {
    asked = jis;
    if (jis != 0x3169) return false;
    for (int i = 0; i < 32; ++i) pattern[i] = static_cast<uint8_t>(i + 1);
    return true;
  }
  bool Half16(uint8_t code, uint8_t pattern[16]) override {
    for (int i = 0; i < 16; ++i) pattern[i] = code;
    return true;
  }
  uint16_t asked = 0;
};

TEST(KeyboardBiosTest, KanjiPatternByJisCode) {
  FakeFont font;
  MachineConfig config;
  // The config holds only a pointer. The font is declared before the machine and so destroyed
  // after it, which keeps the pointer valid for the machine's whole life.
  config.fonts = &font;
  HeadlessMachine headless(config);

  uint8_t buffer[34];
  // Two header bytes and 32 pattern bytes make 34. The filler 0xEE equals none of the expected
  // values, so a byte the BIOS fails to write shows up.
  std::memset(buffer, 0xEE, sizeof buffer);
  BiosRegisters r;
  r.ah = 0x14;
  r.dh = 0x31;
  r.dl = 0x69;
  r.buffer = buffer;
  CallKeyboardBios(r);
  EXPECT_EQ(font.asked, 0x3169);
  EXPECT_EQ(buffer[0], 0x02);
  EXPECT_EQ(buffer[1], 0x02);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(buffer[2 + i], i + 1);

  std::memset(buffer, 0xEE, sizeof buffer);
  // Only dl changes, so this second call counts on the first having left ah, dh and the buffer
  // pointer as they were.
  r.dl = 0x6A;  // a code the font lacks: blank
  CallKeyboardBios(r);
  EXPECT_EQ(buffer[0], 0x02);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(buffer[2 + i], 0) << i;
}

TEST(KeyboardBiosTest, KanjiPatternWithoutAFontIsBlank) {
  HeadlessMachine headless;  // no font source at all
  uint8_t buffer[34];
  std::memset(buffer, 0xEE, sizeof buffer);
  BiosRegisters r;
  r.ah = 0x14;
  r.dh = 0x22;
  r.dl = 0x23;
  r.buffer = buffer;
  CallKeyboardBios(r);
  EXPECT_EQ(buffer[0], 0x02);
  EXPECT_EQ(buffer[1], 0x02);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(buffer[2 + i], 0) << i;
  r.buffer = nullptr;
  CallKeyboardBios(r);  // no buffer: nothing written, no crash
}

}  // namespace
