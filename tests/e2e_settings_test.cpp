// The settings files beside a copy of the real tavik binary: the set-up bytes in the MIDI log,
// the palette and the tone names in screenshots.
#include <gtest/gtest.h>

#include "tests/app_fixtures.h"
#include "tests/screen_text.h"

namespace {

using namespace app_fixtures;

// These tests give the program settings files and judge it from outside, by the MIDI it sends and
// the pixels it draws. Each test builds file texts, hands them with a key script to Start, and
// reads the returned log or a screenshot taken by the script. Start may be called many times in
// one test, so it clears the files beside the binary first. The drive folder and the program
// folder are separate, which keeps settings apart from songs.
class SettingsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSongFolder(drive_.path() / "SONGS", NumberedSongs(1));
    binary_ = program_.path() / "tavik";
    // Settings are looked for beside the executable, so a copy in a temporary folder lets a test
    // add and remove them without touching the build's own folder.
    fs::copy_file(TAVIK_BINARY, binary_);
  }
  // Writes the settings files given (extension, text) and runs with the keys; the last screen
  // is read back.
  TavikRun Start(const std::vector<std::pair<std::string, std::string>>& files, const std::string& keys,
                 const std::vector<std::string>& options = {"/A0"},
                 const std::vector<std::string>& environment = {}) {
    // A file left by an earlier call in the same test would otherwise still take effect. Removing
    // one that does not exist is no error.
    for (const char* extension : {"TNF", "PAL", "INI"}) fs::remove(program_.path() / ("TAVIK." + std::string(extension)));
    for (const auto& [extension, text] : files) {
      // The text goes out byte for byte, so callers must supply the CR LF line ends themselves.
      WriteBytes(program_.path() / ("TAVIK." + extension), std::vector<uint8_t>(text.begin(), text.end()));
    }
    RunOptions run;
    run.hostOptions = {"--drive", "D=" + drive_.path().string()};
    run.dosArguments = {"D:\\SONGS"};
    // The caller's options replace the default and are not added to it, which is why the /G1 case
    // has to repeat /A0.
    run.dosArguments.insert(run.dosArguments.end(), options.begin(), options.end());
    run.keys = keys;
    run.timeout_s = 30;
    // The copy has to be the one that runs, or the files written above would lie beside a
    // different executable.
    run.binary = binary_;
    run.environment = environment;
    return RunTavikWith(run);
  }
  TempFolder drive_, program_;
  fs::path binary_;
};

// The last line gets its CR LF too, and an empty list gives an empty text.
std::string DosLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TEST_F(SettingsRun, SetupBytesReachTheInstrument) {
  std::string many;
  // A line end follows each eighth triple: 12 lines of 24 bytes, then 4 triples with no line end,
  // 300 bytes in all.
  for (int i = 0; i < 100; ++i) many += std::string("90 3C 40 ") + (i % 8 == 7 ? "\r\n" : "");
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::vector<uint8_t>> messages;
  };
  const std::vector<uint8_t> note = {0x90, 0x3C, 0x40};
  // In the last case 256 bytes hold 85 whole triples (255 bytes) and one lone 90, which makes no
  // message. The C005 case likewise expects no message in the log, as C0 lacks its data byte.
  const Case cases[] = {
      {"C0 05", "C0 05\r\n", {{0xC0, 0x05}}},
      {"C0,05", "C0,05\r\n", {{0xC0, 0x05}}},
      {"C005 sends C0 alone", "C005\r\n", {}},
      {"a comment not in the first column", "  ; 90 3C 40\r\n", {}},
      {"a comment line, then bytes", "; 90 3C 40\r\nB0 07 64\r\n", {{0xB0, 0x07, 0x64}}},
      {"300 bytes: the first 256 make 85 messages", many, std::vector<std::vector<uint8_t>>(85, note)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TavikRun run = Start({{"INI", c.file}}, "wait 800\nkey Q\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::vector<uint8_t>> sent;
    for (const MidiMessage& m : run.midi) {
      // The keys only wait and quit, so no song plays and everything sent must come from the file.
      if (m.out) sent.push_back(m.bytes);
    }
    EXPECT_EQ(sent, c.messages);
  }
}

TEST_F(SettingsRun, PaletteFileReplacesTheBuiltInPalette) {
  // Colour 11 is the screen's background; the file gives blue, red, green.
  std::vector<std::string> full;
  // The line for colour n sits at index n, so the positions used in the cases below are also
  // colour numbers.
  for (int n = 0; n < 16; ++n) full.push_back(std::string(1, "0123456789ABCDEF"[n]) + ":" + (n == 11 ? "F00" : "777"));
  // The lines are taken by value, so full stays as it is for the next case. A position equal to
  // the size appends.
  auto with = [](std::vector<std::string> lines, size_t at, const std::string& line) {
    lines.insert(lines.begin() + static_cast<long>(at), line);
    return lines;
  };
  std::vector<std::string> lowerCase = full;
  lowerCase[11] = "b:\tF 0 0";
  struct Case {
    const char* what;
    std::string file;  // empty: no file
    std::vector<std::string> options;
    uint32_t background;
  };
  // Where the bad line stands matters. Put in at 3, it comes before the B line, so F00 is not
  // reached. The line " B:0F0" comes after the B line, so if it were read the background would
  // turn red, 0xFF0000, and not stay blue.
  const Case cases[] = {
      {"a full palette", DosLines(full), {"/A0"}, 0x0000FF},
      {"lower-case index, blanks and tabs", DosLines(lowerCase), {"/A0"}, 0x0000FF},
      {"G:123 and a line that starts with a blank are skipped",
       DosLines(with(with(full, 16, "G:123"), 17, " B:0F0")), {"/A0"}, 0x0000FF},
      {"3:1 2 ends the reading: the built-in palette", DosLines(with(full, 3, "3:1 2")), {"/A0"}, 0xAAFFDD},
      {"no file: the built-in palette", "", {"/A0"}, 0xAAFFDD},
      {"/G1 takes the monochrome palette, the file is not read", DosLines(full), {"/A0", "/G1"}, 0x000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, std::string>> files;
    if (!c.file.empty()) files.push_back({"PAL", c.file});
    fs::path shot = program_.path() / "palette.png";
    TavikRun run = Start(files, "wait 800\nscreenshot " + shot.string() + "\nkey Q\n", c.options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    Screenshot screen = ReadScreenshot(shot);
    ASSERT_TRUE(screen.valid());
    EXPECT_EQ(screen.At(2, 2), c.background);
    // A second point near the opposite corner shows that the colour fills more than one spot.
    EXPECT_EQ(screen.At(630, 390), c.background);
  }
}

// Pixels of the sound name's ink (colour 2, green) in columns x1..x2 - 1 of the sound box.
int NameInk(const Screenshot& screen, int x1, int x2) {
  int ink = 0;
  for (int y = 147; y < 163; ++y) {
    for (int x = x1; x < x2; ++x) ink += screen.At(x, y) == 0x00FF00;
  }
  return ink;
}

TEST_F(SettingsRun, ToneNamesShowBesideTheSoundNumber) {
  // Three heading lines come before the names, so sound n is named by line n + 3.
  std::vector<std::string> heading = {"tone names", "----", ""};
  std::vector<std::string> lines = heading;
  lines.push_back("ABCDEFGHIJKLMN");  // sound 1: cut to 10
  lines.push_back("Piano");           // sound 2: 5 characters and the line end
  std::vector<std::string> two00 = heading, one30 = heading;
  for (int n = 1; n <= 197; ++n) two00.push_back("N" + std::to_string(n));
  for (int n = 1; n <= 127; ++n) one30.push_back("N" + std::to_string(n));
  std::string toSound128;
  // The first DOWN selects sound 1, so 128 presses reach sound 128. The waits add about 5 s, which
  // must stay within Start's 30 s limit.
  for (int i = 0; i < 128; ++i) toSound128 += "key DOWN\nwait 40\n";
  fs::path shot = program_.path() / "names.png";
  auto screenAfter = [&](const std::vector<std::string>& file, const std::string& keys) {
    Start({{"TNF", DosLines(file)}}, "wait 800\n" + keys + "wait 300\nscreenshot " + shot.string() + "\nkey Q\n");
    return ReadScreenshot(shot);
  };

  Screenshot first = screenAfter(lines, "key DOWN\n");
  // Names start at x = 336 with 8 pixels a character, so the 10th covers 336 + 9 * 8 = 408 to 415.
  EXPECT_GT(NameInk(first, 408, 416), 0);   // the 10th character, J
  EXPECT_EQ(NameInk(first, 416, 424), 0);   // nothing after it
  Screenshot second = screenAfter(lines, "key DOWN\nwait 200\nkey DOWN\n");
  EXPECT_GT(NameInk(second, 336, 376), 0);  // Piano
  EXPECT_EQ(NameInk(second, 376, 424), 0);  // the line end takes no column
  Screenshot headingOnly = screenAfter(heading, "key DOWN\n");
  // A file without names leaves the field empty; the built-in names do not step in, unlike when
  // there is no file.
  EXPECT_EQ(NameInk(headingOnly, 336, 424), 0);
  // Line 131 names sound 128; a file that ends at line 130 leaves it empty.
  EXPECT_GT(NameInk(screenAfter(two00, toSound128), 336, 424), 0);
  EXPECT_EQ(NameInk(screenAfter(one30, toSound128), 336, 424), 0);
}

TEST_F(SettingsRun, WithoutAToneNameFileSoundsCarryGeneralMidiNames) {
  fs::path shot = program_.path() / "gm.png";
  struct Case {
    std::string keys;
    const char* name;
  };
  // With no key pressed no sound is chosen and dashes fill the field; four presses reach sound 4.
  const Case cases[] = {
      {"", " -------- "},
      {"key DOWN\n", "Grand Pno"},
      {"key DOWN\nwait 100\nkey DOWN\nwait 100\nkey DOWN\nwait 100\nkey DOWN\n", "Honky-tonk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TavikRun run = Start({}, "wait 800\n" + c.keys + "wait 300\nscreenshot " + shot.string() + "\nkey Q\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ShowsText(ReadScreenshot(shot), 336, 147, c.name));
  }
}

// The user's settings folder ($XDG_CONFIG_HOME/tavik, else ~/.config/tavik) comes first, file by
// file; beside the executable is looked at for what it does not hold.
TEST_F(SettingsRun, TheUsersSettingsFolderComesFirst) {
  TempFolder home;
  const fs::path xdg = home.path() / "xdg" / "tavik", dotConfig = home.path() / ".config" / "tavik";
  struct Case {
    const char* what;
    fs::path userFolder;  // where the user's TAVIK.INI is written; empty: none
    bool besideFile;
    std::vector<std::string> environment;
    std::vector<uint8_t> sent;
  };
  // Each case sets HOME to the temporary folder, so the settings of whoever runs the tests cannot
  // take part.
  const std::string homeVariable = "HOME=" + home.path().string();
  const std::string xdgVariable = "XDG_CONFIG_HOME=" + (home.path() / "xdg").string();
  // The second byte tells which file was read: 01 is the user's, 02 the one beside the binary.
  const Case cases[] = {
      {"XDG_CONFIG_HOME's folder", xdg, false, {homeVariable, xdgVariable}, {0xC0, 0x01}},
      {"the user's file over the one beside", xdg, true, {homeVariable, xdgVariable}, {0xC0, 0x01}},
      {"~/.config/tavik without XDG_CONFIG_HOME", dotConfig, true, {homeVariable}, {0xC0, 0x01}},
      {"a relative XDG_CONFIG_HOME is passed over", dotConfig, false, {homeVariable, "XDG_CONFIG_HOME=xdg"},
       {0xC0, 0x01}},
      {"no file of the user's: the one beside", {}, true, {homeVariable, xdgVariable}, {0xC0, 0x02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home.path() / "xdg");
    fs::remove_all(home.path() / ".config");
    fs::create_directories(xdg);  // the folder is there; only the file may be missing
    // The name is in lower case here, while the files beside the binary are in upper case, so this
    // also checks that the user's file is found in that spelling.
    if (!c.userFolder.empty()) WriteBytes(c.userFolder / "tavik.ini", {'C', '0', ' ', '0', '1', '\r', '\n'});
    std::vector<std::pair<std::string, std::string>> beside;
    if (c.besideFile) beside.push_back({"INI", "C0 02\r\n"});
    TavikRun run = Start(beside, "wait 800\nkey Q\n", {"/A0"}, c.environment);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(BytesSent(run.midi), c.sent);
  }
  // A palette and tone names of the user's own take effect as well.
  fs::remove_all(home.path() / ".config");
  std::vector<std::string> palette;
  const char* digits = "0123456789ABCDEF";
  // Colour 11 is F00 again, to be found as blue; the others differ from each other, for example
  // 2:2D1.
  for (int n = 0; n < 16; ++n)
    palette.push_back(std::string(1, digits[n]) + ":" + (n == 11 ? std::string("F00") : std::string{digits[n], digits[15 - n], '1'}));
  const std::string colours = DosLines(palette), tones = DosLines({"h", "h", "h", "MyPiano"});
  WriteBytes(dotConfig / "TAVIK.PAL", std::vector<uint8_t>(colours.begin(), colours.end()));
  WriteBytes(dotConfig / "TAVIK.TNF", std::vector<uint8_t>(tones.begin(), tones.end()));
  fs::path shot = program_.path() / "own.png";
  // No files are given, so Start leaves none beside the binary, and XDG_CONFIG_HOME is not passed.
  // Both results below must then come from ~/.config/tavik.
  TavikRun run = Start({}, "wait 800\nkey DOWN\nwait 300\nscreenshot " + shot.string() + "\nkey Q\n", {"/A0"},
                       {homeVariable});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  Screenshot screen = ReadScreenshot(shot);
  ASSERT_TRUE(screen.valid());
  EXPECT_EQ(screen.At(2, 2), 0x0000FFu);
  EXPECT_TRUE(ShowsText(screen, 336, 147, "MyPiano"));
}

}  // namespace
