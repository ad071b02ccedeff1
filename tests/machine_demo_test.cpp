// The machine demo run through the tavik command: headless with a key script, and in a real
// window under Xvfb with keys typed by xdotool. The screenshots must show what it drew.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/window/freetype_fonts.h"
#include "tests/support/headless_machine.h"
#include "tests/support/window_session.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

// The demo's palette: colour 0 black, colour n red n, green 15 - n, blue (n * 5) mod 16.
Rgb DemoColour(int n) {
  if (n == 0) return kBlack;
  return {static_cast<uint8_t>(n * 17), static_cast<uint8_t>((15 - n) * 17),
          static_cast<uint8_t>(n * 5 % 16 * 17)};
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

bool ReadPng(const std::string& path, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a shell command in folder with a time limit; its outputs land in files there.
RunResult RunShell(const std::filesystem::path& folder, const std::string& command) {
  const std::string line = "cd '" + folder.string() + "' && timeout 120 " + command +
                           " >out.txt 2>err.txt";
  const int status = std::system(line.c_str());
  RunResult run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadText(folder / "out.txt");
  run.err = ReadText(folder / "err.txt");
  return run;
}

// Counts pixels of a w x 16 glyph cell at (x, y) that differ from the font's pattern drawn in
// colour on background.
int GlyphMismatches(const Picture& picture, int x, int y, const uint8_t* pattern, int widthBytes,
                    Rgb colour, Rgb background = kBlack) {
  int mismatches = 0;
  for (int row = 0; row < 16; ++row) {
    for (int column = 0; column < widthBytes * 8; ++column) {
      const bool lit = pattern[row * widthBytes + column / 8] & (0x80 >> (column % 8));
      if (picture.At(x + column, y + row) != (lit ? colour : background)) ++mismatches;
    }
  }
  return mismatches;
}

// The typed keys' glyphs from x 0 on row 240, in colour 15.
void ExpectEcho(const Picture& picture, const std::string& shown) {
  FreeTypeFonts fonts;
  for (size_t i = 0; i < shown.size(); ++i) {
    uint8_t pattern[16];
    ASSERT_TRUE(fonts.Half16(static_cast<uint8_t>(shown[i]), pattern));
    EXPECT_EQ(GlyphMismatches(picture, static_cast<int>(i) * 8, 240, pattern, 1, DemoColour(15)), 0)
        << "echo of '" << shown[i] << "'";
  }
  // Nothing after them.
  for (int x = static_cast<int>(shown.size()) * 8; x < static_cast<int>(shown.size()) * 8 + 16; ++x) {
    for (int y = 240; y < 256; ++y) ASSERT_EQ(picture.At(x, y), kBlack) << x << ", " << y;
  }
}

// What the demo drew before it read keys, and the tick count it printed on the text layer.
void ExpectDrawing(const Picture& picture, const std::string& ticksText) {
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 400);
  for (int bar = 0; bar < 16; ++bar) {
    EXPECT_EQ(picture.At(bar * 40 + 20, 50), DemoColour(bar)) << "bar " << bar;
    EXPECT_EQ(picture.At(bar * 40 + 39, 99), DemoColour(bar)) << "bar " << bar;
  }
  EXPECT_EQ(picture.At(20, 100), kBlack);
  struct Square {
    int x, y, colour;
  };
  for (const Square& s : {Square{0, 120, 15}, Square{8, 120, 0}, Square{0, 128, 0},
                          Square{632, 176, 15}, Square{639, 183, 15}}) {
    EXPECT_EQ(picture.At(s.x, s.y), DemoColour(s.colour)) << s.x << ", " << s.y;
  }

  FreeTypeFonts fonts;
  const uint16_t kanji[] = {0x3169, 0x4155};
  for (int i = 0; i < 2; ++i) {
    uint8_t pattern[32];
    ASSERT_TRUE(fonts.Kanji16(kanji[i], pattern));
    EXPECT_EQ(GlyphMismatches(picture, 64 + i * 16, 200, pattern, 2, DemoColour(15)), 0)
        << std::hex << kanji[i];
  }
  // The console's line on the text layer, white over bars 0 and 1, which show between its dots.
  for (size_t i = 0; i < ticksText.size(); ++i) {
    uint8_t pattern[16];
    ASSERT_TRUE(fonts.Half16(static_cast<uint8_t>(ticksText[i]), pattern));
    const int x = static_cast<int>(i) * 8;
    EXPECT_EQ(GlyphMismatches(picture, x, 0, pattern, 1, kWhite, DemoColour(x / 40)), 0)
        << "text layer '" << ticksText[i] << "'";
  }
}

int TicksPrinted(const std::string& out) {
  std::smatch match;
  if (!std::regex_search(out, match, std::regex("ticks ([0-9]+)"))) return -1;
  return std::stoi(match[1]);
}

TEST(MachineDemoTest, HeadlessRunWithScriptedKeys) {
  TempFolder folder;
  const std::string script =
      "wait 300\n"
      "key a b C\n"
      "key UP F1\n"
      "wait 700\n"
      "key ESC\n";
  folder.Write("keys.txt", std::vector<uint8_t>(script.begin(), script.end()));
  const RunResult run = RunShell(folder.path(), std::string(MACHINE_DEMO_BINARY) +
                                              " --headless --keys keys.txt --screenshot shot.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // ESC came at 1000 ms of machine time: 1000 ms / (5205 / 2.4576 MHz) = 472 ticks.
  const int ticks = TicksPrinted(run.out);
  EXPECT_GE(ticks, 470) << run.out;
  EXPECT_LE(ticks, 474) << run.out;

  Picture picture;
  ASSERT_TRUE(ReadPng((folder.path() / "shot.png").string(), picture));
  ExpectDrawing(picture, "ticks " + std::to_string(ticks));
  ExpectEcho(picture, "abC3A62");
}

TEST(MachineDemoTest, WindowUnderXvfbTakesRealKeys) {
  if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Xvfb or xdotool missing";
  }
  TempFolder folder;
  // The window's keys come from the X server: typed text (the capital typed with shift), an
  // arrow, then ESC. They come once half a second of the machine's clock has passed (its key
  // script's screenshot), and the demo echoes each key it reads, in the order typed, before it
  // reads the ESC: nothing to wait for between them.
  const std::string script = "wait 500\nscreenshot ready.png\n";
  folder.Write("keys.txt", std::vector<uint8_t>(script.begin(), script.end()));
  const std::string session =
      kSessionFunctions + "SDL_VIDEODRIVER=x11 " + std::string(MACHINE_DEMO_BINARY) +
      " --midi-out none --keys keys.txt --screenshot shot.png & demo=$!\n"
      "window=$(xdotool search --sync --name '^tavik')\n"
      "xdotool getwindowgeometry $window\n"
      "xdotool windowfocus --sync $window\n"
      "await '[ -e ready.png ]'\n"
      "xdotool type --delay 60 xY\n"
      "xdotool key Up\n"
      "xdotool key Escape\n"
      "wait $demo\n";
  folder.Write("session.sh", std::vector<uint8_t>(session.begin(), session.end()));
  const RunResult run =
      RunShell(folder.path(), UnderXvfb("1400x1100", "sh session.sh"));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  // The default window: twice the monitor's 640 x 400 on a 4:3 screen.
  EXPECT_NE(run.out.find("Geometry: 1280x960"), std::string::npos) << run.out;
  // Real time: at least the half second before the keys.
  const int ticks = TicksPrinted(run.out);
  EXPECT_GT(ticks, 200) << run.out;

  Picture picture;
  ASSERT_TRUE(ReadPng((folder.path() / "shot.png").string(), picture));
  ExpectDrawing(picture, "ticks " + std::to_string(ticks));
  ExpectEcho(picture, "xY3A");
}

}  // namespace
