#include "host/commands/key_script_file.h"
#include "host/input/key_script.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/headless_machine.h"

namespace {

// UTF-8 text in a file whose narrow literals are Shift-JIS.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The pointer's place, " at X,Y", for the pointer's key.
std::string Place(const ScriptAction& action) {
  if (action.key.scanCode != kScanPointer) return {};
  return " at " + std::to_string(action.x) + "," + std::to_string(action.y);
}

// One action as text: "<ms> press SS/CC", "<ms> down SS/CC", "<ms> up SS", "<ms> midi 90 3C",
// "<ms> shot FILE".
std::string Describe(const ScriptAction& action) {
  char text[64];
  std::string out = std::to_string(action.at_us / 1000) + " ";
  switch (action.type) {
    case ScriptAction::Type::kPress:
      std::snprintf(text, sizeof text, "press %02X/%02X", action.key.scanCode, action.key.charCode);
      return out + text;
    case ScriptAction::Type::kDown:
      std::snprintf(text, sizeof text, "down %02X/%02X", action.key.scanCode, action.key.charCode);
      return out + text + Place(action);
    case ScriptAction::Type::kUp:
      std::snprintf(text, sizeof text, "up %02X", action.key.scanCode);
      return out + text + Place(action);
    case ScriptAction::Type::kMidi:
      out += "midi";
      for (uint8_t byte : action.bytes) {
        std::snprintf(text, sizeof text, " %02X", byte);
        out += text;
      }
      return out;
    case ScriptAction::Type::kScreenshot:
      return out + "shot " + action.file;
  }
  return out;
}

std::vector<std::string> Described(const std::string& script) {
  KeyScript keys;
  std::string error;
  EXPECT_TRUE(keys.Parse(script, error)) << error;
  std::vector<std::string> out;
  for (const ScriptAction& action : keys.actions()) out.push_back(Describe(action));
  return out;
}

TEST(KeyScript, LinesBecomeTimedActions) {
  const struct {
    std::string script;
    std::vector<std::string> actions;
  } cases[] = {
      {"key ESC RET SPACE BS DEL del",
       {"0 press 00/1B", "0 press 1C/0D", "0 press 34/20", "0 press 0E/08", "0 press 39/7F", "0 press 39/7F"}},
      {"key ROLLUP ROLLDOWN UP DOWN LEFT RIGHT",
       {"0 press 36/00", "0 press 37/00", "0 press 3A/00", "0 press 3D/00", "0 press 3B/00",
        "0 press 3C/00"}},
      {"key F1 f10 F5", {"0 press 62/00", "0 press 6B/00", "0 press 66/00"}},
      {"key a Q 1 ! /", {"0 press 1D/61", "0 press 10/51", "0 press 01/31", "0 press 01/21", "0 press 32/2F"}},
      {"wait 250\nkey r\nwait 1000\nkey q",  {"250 press 13/72", "1250 press 10/71"}},
      {"# a comment\n\n  wait 5   # half a blink\nkey ret", {"5 press 1C/0D"}},
      {"down SHIFT\nwait 10\nup SHIFT", {"0 down 70/00", "10 up 70"}},
      {"key SHIFT", {"0 down 70/00", "0 up 70"}},
      {"down LEFT right\nup LEFT", {"0 down 3B/00", "0 down 3C/00", "0 up 3B"}},
      // Half-width katakana arrive as their single-byte codes.
      {Utf8(u8"type Ab ｱﾞ"), {"0 press 1D/41", "0 press 2D/62", "0 press 34/20", "0 press 03/B1", "0 press 1A/DE"}},
      {"type a#b # the # inside a word is typed", {"0 press 1D/61", "0 press 03/23", "0 press 2D/62"}},
      {"midi 90 3c 40\nwait 1\nmidi 803C00 F", {"0 midi 90 3C 40", "1 midi 80 3C 00 0F"}},
      {"wait 3\nscreenshot out/main screen.png", {"3 shot out/main screen.png"}},
      {"\r\nkey ESC\r\n", {"0 press 00/1B"}},
      // The window's pointer: pressed on a pixel, moved while held, let go where it last was.
      {"down POINTER 570 102\nwait 20\ndown pointer 639 399 SHIFT\nwait 20\nup POINTER SHIFT",
       {"0 down 7F/00 at 570,102", "20 down 7F/00 at 639,399", "20 down 70/00", "40 up 7F at 639,399",
        "40 up 70"}},
      {"down POINTER 0 0\nup POINTER", {"0 down 7F/00 at 0,0", "0 up 7F at 0,0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Described(c.script), c.actions) << c.script;
}

TEST(KeyScript, BadLinesNameTheirNumberAndText) {
  const struct {
    std::string script;
    std::string error;
  } cases[] = {
      {"wait 1\nkey FOO", "line 2: unknown key 'FOO': key FOO"},
      {"# x\n\nwiat 100", "line 3: unknown command 'wiat': wiat 100"},
      {"wait -5", "line 1: wait takes a whole number of milliseconds: wait -5"},
      {"wait 1.5", "line 1: wait takes a whole number of milliseconds: wait 1.5"},
      {"wait", "line 1: wait takes one number of milliseconds: wait"},
      {"wait 1 2", "line 1: wait takes one number of milliseconds: wait 1 2"},
      {"key", "line 1: key needs a key name: key"},
      {"down F11", "line 1: unknown key 'F11': down F11"},
      {Utf8(u8"key あ"), Utf8(u8"line 1: unknown key 'あ': key あ")},
      {"midi 9G", "line 1: bad hex bytes '9G': midi 9G"},
      {"midi 903", "line 1: bad hex bytes '903': midi 903"},
      {"midi", "line 1: midi needs bytes in hex: midi"},
      {Utf8(u8"type 曲"), Utf8(u8"line 1: type text has a character without a key: type 曲")},
      {"screenshot", "line 1: screenshot needs a file name: screenshot"},
      {"down POINTER 570", "line 1: down POINTER takes a screen pixel: X 0..639, Y 0..399: down POINTER 570"},
      {"down POINTER 640 10", "line 1: down POINTER takes a screen pixel: X 0..639, Y 0..399: down POINTER 640 10"},
      {"down POINTER 10 400", "line 1: down POINTER takes a screen pixel: X 0..639, Y 0..399: down POINTER 10 400"},
      {"down POINTER -1 10", "line 1: down POINTER takes a screen pixel: X 0..639, Y 0..399: down POINTER -1 10"},
      {"key POINTER 5 5", "line 1: the pointer is held and let go: down POINTER X Y, up POINTER: key POINTER 5 5"},
  };
  for (const auto& c : cases) {
    KeyScript keys;
    std::string error;
    EXPECT_FALSE(keys.Parse(c.script, error)) << c.script;
    EXPECT_EQ(error, c.error);
  }
}

TEST(KeyScript, LoadNamesTheFile) {
  TempFolder temp;
  std::string text = "key ESC\nkey NOPE\n";
  std::filesystem::path file = temp.Write("keys.txt", {text.begin(), text.end()});
  KeyScript keys;
  std::string error;
  EXPECT_FALSE(LoadKeyScript(file.string(), keys, error));
  EXPECT_EQ(error, "key script " + file.string() + " line 2: unknown key 'NOPE': key NOPE");
  EXPECT_FALSE(LoadKeyScript((temp.path() / "missing.txt").string(), keys, error));
  EXPECT_NE(error.find("missing.txt"), std::string::npos);
}

// Takes one key the way the program does (INT 18h AH=00h); 0xFFFF when none waits.
uint16_t TakeKey(Machine& machine) {
  if (!machine.keyboard.HasKey()) return 0xFFFF;
  BiosRegisters registers;
  registers.ah = 0x00;
  machine.keyboard.Call(registers);
  return static_cast<uint16_t>(registers.ah << 8 | registers.al);
}

TEST(KeyScript, ActsAtTheMachineTimeReached) {
  KeyScript script;
  std::string error;
  ASSERT_TRUE(script.Parse("wait 100\n"
                           "key A ESC\n"
                           "wait 50\n"
                           "midi 90 3C 40\n"
                           "screenshot now.png\n"
                           "down LEFT\n"
                           "wait 600\n"
                           "up LEFT\n"
                           "wait 50\n"
                           "down POINTER 530 102\n"
                           "wait 100\n"
                           "down POINTER 580 104\n"
                           "wait 100\n"
                           "up POINTER\n",
                           error))
      << error;
  struct Shots : ScreenshotSink {
    void Save(const std::string& file, const Frame&) override {
      taken.emplace_back(file, Machine::Current().Now_us());
    }
    std::vector<std::pair<std::string, uint64_t>> taken;
  } screenshots;
  auto& shots = screenshots.taken;
  MachineConfig config;
  config.input = &script;
  config.screenshots = &screenshots;
  HeadlessMachine headless(config);
  Machine& machine = headless.machine();
  EXPECT_EQ(script.NextDue_us(), 100'000u);

  headless.Run_us(99'000, 100);
  EXPECT_FALSE(machine.keyboard.HasKey());
  headless.Run_us(1'000, 100);
  // Both keys of the line are in the buffer at its time, in order.
  EXPECT_EQ(machine.keyboard.KeyCount(), 2u);
  EXPECT_EQ(TakeKey(machine), 0x1D41);
  EXPECT_EQ(TakeKey(machine), 0x001B);

  // The bytes reach the machine at their time, and wait there for a device (no board in UART
  // mode, no receiver on).
  headless.Run_us(49'000, 100);
  EXPECT_EQ(machine.midiIn.size(), 0u);
  EXPECT_TRUE(shots.empty());
  headless.Run_us(1'000, 100);
  EXPECT_EQ(machine.midiIn.size(), 3u);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].first, "now.png");
  EXPECT_GE(shots[0].second, 150'000u);
  EXPECT_LT(shots[0].second, 150'200u);

  // LEFT is held: in its key group at once, repeated after 500 ms, let go at 750 ms.
  EXPECT_EQ(TakeKey(machine), 0x3B00);
  EXPECT_TRUE(machine.keyboard.GroupState(kScanLeft >> 3) & (1 << (kScanLeft & 7)));
  headless.Run_us(500'000, 100);
  EXPECT_EQ(TakeKey(machine), 0x3B00);
  headless.Run_us(100'000, 100);
  EXPECT_FALSE(machine.keyboard.GroupState(kScanLeft >> 3) & (1 << (kScanLeft & 7)));

  // The window's pointer as the window gives it: held (its group's bit, one key-buffer entry) at
  // its place, moved (no entry), and let go there.
  const auto pointerHeld = [&machine] { return (machine.keyboard.GroupState(kPointerGroup) & kPointerBit) != 0; };
  while (machine.keyboard.HasKey()) TakeKey(machine);  // LEFT's repeats
  headless.Run_us(100'000, 100);
  EXPECT_TRUE(pointerHeld());
  EXPECT_EQ(machine.pointer.x, 530);
  EXPECT_EQ(machine.pointer.y, 102);
  EXPECT_EQ(TakeKey(machine), kScanPointer << 8);
  headless.Run_us(100'000, 100);
  EXPECT_EQ(machine.pointer.x, 580);
  EXPECT_EQ(machine.pointer.y, 104);
  EXPECT_FALSE(machine.keyboard.HasKey()) << "a move adds no key";
  headless.Run_us(100'000, 100);
  EXPECT_FALSE(pointerHeld());
  EXPECT_EQ(machine.pointer.x, 580);
  EXPECT_EQ(machine.pointer.y, 104);
  EXPECT_EQ(script.NextDue_us(), UINT64_MAX);
}

// A press waits only while the 16-entry buffer is full: a key the program has not taken yet
// never delays the next one, and a long "type" loses nothing.
TEST(KeyScript, PressesComeAtTheirTimeUnlessTheBufferIsFull) {
  KeyScript script;
  std::string error;
  ASSERT_TRUE(script.Parse("wait 100\n"
                           "key A\n"
                           "wait 50\n"
                           "key B\n"
                           "wait 50\n"
                           "type 0123456789abcdef\n"
                           "wait 10\n"
                           "key ESC\n",
                           error))
      << error;
  MachineConfig config;
  config.input = &script;
  HeadlessMachine headless(config);
  Machine& machine = headless.machine();

  headless.Run_us(150'100, 100);
  EXPECT_EQ(machine.keyboard.KeyCount(), 2u);  // B at 150 ms although A still waits
  headless.Run_us(50'000, 100);
  EXPECT_EQ(machine.keyboard.KeyCount(), 16u);  // A, B and the first 14 typed
  headless.Run_us(20'000, 100);
  EXPECT_EQ(machine.keyboard.KeyCount(), 16u);  // "e", "f" and ESC wait for room
  EXPECT_EQ(TakeKey(machine), 0x1D41);
  EXPECT_EQ(TakeKey(machine), 0x2D42);
  headless.Run_us(100, 100);
  EXPECT_EQ(machine.keyboard.KeyCount(), 16u);  // "e" and "f" came; ESC still waits
  std::vector<uint16_t> taken;
  while (machine.keyboard.HasKey()) taken.push_back(TakeKey(machine));
  headless.Run_us(100, 100);
  while (machine.keyboard.HasKey()) taken.push_back(TakeKey(machine));
  ASSERT_EQ(taken.size(), 17u);
  EXPECT_EQ(taken[0], 0x0A30);   // "0"
  EXPECT_EQ(taken[15], 0x2066);  // "f"
  EXPECT_EQ(taken[16], 0x001B);  // ESC last, in script order
  EXPECT_EQ(script.NextDue_us(), UINT64_MAX);
}

}  // namespace
