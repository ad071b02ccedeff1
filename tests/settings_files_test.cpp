// The three settings files beside the executable: tone names, palette and MIDI set-up bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/settings_files.h"
#include "midi/midi_port.h"
#include "screen/graphics_library.h"
#include "tests/support/headless_machine.h"

namespace {

// Writes small settings files to the C drive of a headless machine, calls the program's readers
// with a program path and checks what they leave behind. Tone names are read back from
// ToneNameTable, palette entries from the machine's graphics and set-up bytes from its MIDI
// output. Most checks are tables of cases, each run on a new machine so that no file is left over
// from the case before. The MIDI tests need the port opened before the reader is called.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Lines joined with CR LF, as a DOS editor writes them.
std::string DosLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string Entry(int n) { return ToneNameTable[n]; }

// ---- Tone names ----------------------------------------------------------------------------------

struct ToneCase {
  const char* what;
  std::string file;
  std::vector<std::pair<int, std::string>> expected;  // entry, name
};

std::vector<ToneCase> ToneCases() {
  std::vector<std::string> many;
  for (int i = 1; i <= 200; ++i) many.push_back("L" + std::to_string(1000 + i));
  // The first 77 characters fill one read and the rest is taken as the next line. The x part
  // therefore names sound 1, the Y part sound 2, and "Next" moves on to sound 3.
  std::string longLine(77, 'x');
  longLine += "YYYYYYYYYYYYZ";
  // A name keeps at most 10 characters, and its line end counts as one of them: "Piano" is stored
  // with its LF, while a name cut at 10 has none. The CR of a CR LF pair is gone from the stored
  // name.
  return {
      {"three heading lines only", DosLines({"a", "b", "c"}), {{1, ""}, {128, ""}}},
      {"200 lines: lines 4..131 name sounds 1..128",
       DosLines(many),
       {{1, "L1004\n"}, {2, "L1005\n"}, {128, "L1131\n"}}},
      {"14 characters are cut to 10, 5 keep their line end",
       DosLines({"h", "h", "h", "ABCDEFGHIJKLMN", "Piano"}),
       {{1, "ABCDEFGHIJ"}, {2, "Piano\n"}, {3, ""}}},
      {"a lone LF also ends a line; a lone CR is a character", "h\nh\nh\nAB\nC\rD\n",
       {{1, "AB\n"}, {2, "C\rD\n"}}},
      {"Ctrl-Z ends the file", "h\r\nh\r\nh\r\nFirst\r\n\x1aSecond\r\n", {{1, "First\n"}, {2, ""}}},
      {"a line over 77 characters is read as two lines", DosLines({"h", "h", "h", longLine, "Next"}),
       {{1, "xxxxxxxxxx"}, {2, "YYYYYYYYYY"}, {3, "Next\n"}}},
      {"no file: General MIDI's names", "", {{1, "Grand Pno"}, {41, "Violin"}, {128, "Gunshot"}}},
  };
}

TEST(ToneNameFile, FillsTheTableFromLineFour) {
  for (const ToneCase& c : ToneCases()) {
    SCOPED_TRACE(c.what);
    HeadlessMachine machine;
    ResetProgramState();
    if (!c.file.empty()) machine.driveC().Write("TAVIK.TNF", Bytes(c.file));
    ReadToneNames("C:\\TAVIK");
    EXPECT_EQ(Entry(0), " -------- ");
    for (const auto& [entry, name] : c.expected) EXPECT_EQ(Entry(entry), name) << "entry " << entry;
  }
}

TEST(SettingsFileNames, ExtensionIsReplacedOrAppended) {
  struct Case {
    const char* programPath;
    // Relative to the root of drive C, with the host's slashes.
    const char* hostFile;
  };
  const Case cases[] = {
      {"C:\\TAVIK", "TAVIK.TNF"},
      {"C:\\BIN\\TAVIK.EXE", "BIN/TAVIK.TNF"},
      {"C:\\V1.0\\TAVIK", "V1.0/TAVIK.TNF"},  // a dot in a folder is no extension
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programPath);
    HeadlessMachine machine;
    ResetProgramState();
    machine.driveC().Write(c.hostFile, Bytes(DosLines({"h", "h", "h", "Found"})));
    ReadToneNames(c.programPath);
    // The name comes back only if the reader opened exactly this file, because without one the
    // table holds General MIDI's names.
    EXPECT_EQ(Entry(1), "Found\n");
  }
}

// ---- Palette -------------------------------------------------------------------------------------

// All 16 entries, entry n given as blue n, red 15 - n, green 1.
std::vector<std::string> FullPalette() {
  std::vector<std::string> lines;
  const char* digits = "0123456789ABCDEF";
  for (int n = 0; n < 16; ++n) {
    // For n = 3 the line is "3:3C1": blue 3, red 12, green 1. Starting from a std::string makes
    // each + append a character instead of adding character codes.
    lines.push_back(std::string(1, digits[n]) + ":" + digits[n] + digits[15 - n] + "1");
  }
  return lines;
}

// The lines of one palette file and the expected return value: 0 when the palette was set, -1 when
// it was left alone.
struct PaletteCase {
  const char* what;
  std::vector<std::string> lines;
  int result;
  int colour;                        // checked entry when the result is 0
  // In red, green, blue order, unlike the file, whose digits run blue, red, green.
  std::array<uint8_t, 3> redGreenBlue;
};

std::vector<PaletteCase> PaletteCases() {
  std::vector<PaletteCase> cases;
  cases.push_back({"all 16 in blue-red-green order", FullPalette(), 0, 3, {12, 1, 3}});
  // Works on its own copy and inserts before index at, so 0 puts the line first and 16 puts it
  // after a full palette.
  auto withLine = [](std::vector<std::string> lines, size_t at, const std::string& line) {
    lines.insert(lines.begin() + static_cast<long>(at), line);
    return lines;
  };
  // Blue 1, red 2, green 3, so the entry reads {2, 3, 1}.
  cases.push_back({"a:1 2 3 sets entry 10", withLine(FullPalette(), 16, "a:1 2 3"), 0, 10, {2, 3, 1}});
  cases.push_back({"A:123 with tabs and trailing text",
                   withLine(FullPalette(), 16, "A:\t1\t2 3 and more"), 0, 10, {2, 3, 1}});
  // F, E, D are blue 15, red 14 and green 13.
  cases.push_back({"a later line replaces an earlier one", withLine(FullPalette(), 16, "5:FED"), 0, 5,
                   {14, 13, 15}});
  // One line starts with a blank and the other with a letter that is no hex digit. Entry 5 keeps
  // its first value: blue 5, red 10, green 1.
  cases.push_back({"lines that do not start with digit and colon are skipped",
                   withLine(withLine(FullPalette(), 0, " 5:999"), 0, "G:123"), 0, 5, {10, 1, 5}});
  std::vector<std::string> fifteen = FullPalette();
  fifteen.pop_back();
  cases.push_back({"entries 0..14 only", fifteen, -1, 0, {}});
  // Index 15 is just ahead of the line for entry 15. The missing third digit stops the reading
  // there, so that entry is never reached.
  cases.push_back({"3:1 2 ends the reading before entry 15", withLine(FullPalette(), 15, "3:1 2"), -1, 0, {}});
  cases.push_back({"a faulty line after all 16 keeps them", withLine(FullPalette(), 16, "3:1 2"), 0, 3,
                   {12, 1, 3}});
  // The literal is split so that the 2 is not taken as part of the hex escape.
  cases.push_back({"a digit at or above 0x80 is no digit", withLine(FullPalette(), 8, "8:1\xB1" "2"), -1, 0, {}});
  // The file has 16 lines but gives 15 entries, so counting lines would wrongly accept it.
  cases.push_back({"a skipped line does not stand in for entry 15",
                   withLine(fifteen, 15, " F:123"), -1, 0, {}});
  return cases;
}

TEST(PaletteFile, SetsThePaletteOnlyWhenAll16AreGiven) {
  for (const PaletteCase& c : PaletteCases()) {
    SCOPED_TRACE(c.what);
    HeadlessMachine machine;
    machine.driveC().Write("TAVIK.PAL", Bytes(DosLines(c.lines)));
    SetVideoMode(0x55);  // the palette belongs to the 16-colour screen
    // Saved after the mode is set, so that a difference found later can come only from
    // ReadPalette.
    std::array<std::array<uint8_t, 3>, 16> before;
    for (int i = 0; i < 16; ++i) before[i] = machine.machine().graphics.PaletteEntry(i);
    EXPECT_EQ(ReadPalette("C:\\TAVIK"), c.result);
    if (c.result == 0) {
      EXPECT_EQ(machine.machine().graphics.PaletteEntry(c.colour), c.redGreenBlue);
    } else {
      // All 16 entries are compared, since a refused file must not leave some of its colours
      // behind.
      for (int i = 0; i < 16; ++i) EXPECT_EQ(machine.machine().graphics.PaletteEntry(i), before[i]) << i;
    }
  }
}

TEST(PaletteFile, MissingFileGivesMinusOne) {
  HeadlessMachine machine;
  EXPECT_EQ(ReadPalette("C:\\TAVIK"), -1);
}

// ---- MIDI set-up bytes ---------------------------------------------------------------------------

struct SetupCase {
  const char* what;
  std::string file;
  // Its length is also the value SendMidiSetupFile must return.
  std::vector<uint8_t> sent;
};

// Comment lines of exactly size bytes.
std::string CommentLines(size_t size) {
  std::string text;
  while (text.size() + 72 <= size) text += ";" + std::string(69, 'x') + "\r\n";
  // The last line takes up what is left: 65536 is 910 lines of 72 bytes and one of 16, made of the
  // semicolon, 13 x and CR LF. A remainder must be at least 3 bytes to hold the semicolon and the
  // line end.
  if (text.size() < size) text += ";" + std::string(size - text.size() - 3, 'x') + "\r\n";
  return text;
}

std::vector<SetupCase> SetupCases() {
  std::string many;
  std::vector<uint8_t> first256;
  for (int i = 0; i < 300; ++i) {
    char byte[4];
    // Two digits, a blank and the closing NUL fill the 4 bytes exactly; the mask keeps the value
    // to two digits.
    std::snprintf(byte, sizeof byte, "%02X ", i & 0x7F);
    many += byte;
    // Twenty bytes to a line, so the limit of 256 falls inside the thirteenth line.
    if (i % 20 == 19) many += "\r\n";
    if (i < 256) first256.push_back(static_cast<uint8_t>(i & 0x7F));
  }
  // "90 3C 40" with its line end is 10 bytes. After 65526 bytes of comments it ends exactly at
  // 65536 and is read; after 65536 it lies wholly beyond the limit.
  return {
      {"separated by a blank", "C0 05\r\n", {0xC0, 0x05}},
      {"without separator only the first byte", "C005\r\n", {0xC0}},
      {"commas pass like blanks", "C0,05\r\n", {0xC0, 0x05}},
      {"lower-case digits, several lines, tabs", "b0 07 7f\r\n\t\tc1\t02\r\n", {0xB0, 0x07, 0x7F, 0xC1, 0x02}},
      {"a comment in the first column is skipped", "; 90 3C 40\r\n91 3C 40\r\n", {0x91, 0x3C, 0x40}},
      {"a comment not in the first column sends nothing", "  ; note 90\r\n", {}},
      {"a line ends at its first non-digit", "90 3C XX 40\r\n80 3C 00\r\n", {0x90, 0x3C, 0x80, 0x3C, 0x00}},
      {"300 bytes send the first 256", many, first256},
      {"a line that ends within the first 64 KB is read", CommentLines(65536 - 10) + "90 3C 40\r\n", {0x90, 0x3C, 0x40}},
      {"nothing past the first 64 KB is read", CommentLines(65536) + "90 3C 40\r\n", {}},
  };
}

TEST(MidiSetupFile, SendsTheBytesOfEveryLine) {
  for (const SetupCase& c : SetupCases()) {
    SCOPED_TRACE(c.what);
    HeadlessMachine machine;
    ResetProgramState();
    ASSERT_EQ(OpenMidiPort(0), 0);
    machine.driveC().Write("TAVIK.INI", Bytes(c.file));
    // Output from before the call is left out of the comparison.
    size_t before = machine.midiOut.bytes.size();
    EXPECT_EQ(SendMidiSetupFile("C:\\TAVIK"), static_cast<int>(c.sent.size()));
    // Gives bytes still on their way time to reach the output before they are compared.
    machine.Run_us(20000);
    std::vector<uint8_t> values = machine.midiOut.Values();
    EXPECT_EQ(std::vector<uint8_t>(values.begin() + static_cast<long>(before), values.end()), c.sent);
    CloseMidiPort();
  }
}

// A huge sparse file (all NUL bytes, which no line can use) is read only to its first 64 KB: the
// readers come back within a few hundred DOS reads of machine time.
TEST(SettingsFiles, AHugeSparseFileIsReadOnlyToItsLimit) {
  HeadlessMachine machine;
  ResetProgramState();
  ASSERT_EQ(OpenMidiPort(0), 0);
  for (const char* name : {"TAVIK.INI", "TAVIK.PAL", "TAVIK.TNF"}) {
    // Resizing the empty file to 8 GB gives it length without data. The 64-bit operand is needed
    // because the shift would overflow an int.
    std::filesystem::resize_file(machine.driveC().Write(name, {}), uint64_t{8} << 30);
  }
  // Machine time, not host time, so a busy host cannot fail the limit of one second.
  const uint64_t start_us = machine.machine().Now_us();
  // The file exists but holds nothing to send, so the result is 0 and not the -1 of a missing
  // file.
  EXPECT_EQ(SendMidiSetupFile("C:\\TAVIK"), 0);
  EXPECT_EQ(ReadPalette("C:\\TAVIK"), -1);
  ReadToneNames("C:\\TAVIK");
  EXPECT_LT(machine.machine().Now_us() - start_us, 1000000u) << "8 GB read";
  CloseMidiPort();
}

TEST(MidiSetupFile, MissingFileSendsNothing) {
  HeadlessMachine machine;
  ResetProgramState();
  ASSERT_EQ(OpenMidiPort(0), 0);
  size_t before = machine.midiOut.bytes.size();
  EXPECT_EQ(SendMidiSetupFile("C:\\TAVIK"), -1);
  // The return value alone would not show a byte sent before the file was found missing.
  EXPECT_EQ(machine.midiOut.bytes.size(), before);
  CloseMidiPort();
}

}  // namespace
