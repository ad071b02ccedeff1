// tavik.conf: read before the command line, which overrides it; a bad line is one warning naming
// its line and never stops a start; the host panel's saves keep the user's lines.
#include "host/run/host_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "host/commands/play_options.h"
#include "tests/support/headless_machine.h"
#include "tests/support/tiny_soundfont.h"

namespace fs = std::filesystem;

namespace {

// A u8 literal is char8_t in C++20 and does not convert to std::string; the cast hands over the
// same UTF-8 bytes unchanged.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The search resumes one character after each hit, not after its end, so overlapping matches count
// too: "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Writes the text byte for byte, so a carriage return or a last line without its newline reaches
// the reader as given. The file lies directly in the folder, which must outlive the result for its
// path to stay good.
HostSettings Read(TempFolder& folder, const std::string& text) {
  fs::path file = folder.Write("tavik.conf", std::vector<uint8_t>(text.begin(), text.end()));
  return ReadHostSettings(file, HostSettingKeys());
}

TEST(HostSettingsFile, LinesAreSettingsCommentsOrOneWarningEach) {
  TempFolder folder;
  HostSettings read = Read(folder,
                           "# the piano in the living room\n"
                           "\n"
                           "midi-out = Digital Piano MIDI 1\n"
                           "  soundfont=~/fonts/grand.sf2  \r\n"
                           "volume = 11\n"
                           "just words\n"
                           "scale = 3\n"
                           "scale = 4\n");
  ASSERT_EQ(read.settings.size(), 4u);
  EXPECT_EQ(read.settings[0].key, "midi-out");
  EXPECT_EQ(read.settings[0].value, "Digital Piano MIDI 1");
  EXPECT_EQ(read.settings[0].line, 3);
  // The spaces at both ends and the carriage return are gone, while the ~ is still as typed at
  // this stage.
  EXPECT_EQ(read.settings[1].value, "~/fonts/grand.sf2");
  EXPECT_EQ(read.settings[3].value, "4");
  ASSERT_EQ(read.warnings.size(), 2u);
  // A warning pairs the line number with its message; the message repeats the file and line for
  // the user.
  EXPECT_EQ(read.warnings[0].first, 5);
  EXPECT_NE(read.warnings[0].second.find(read.file.string() + " line 5: no setting 'volume'"), std::string::npos);
  EXPECT_NE(read.warnings[1].second.find("line 6: not a setting"), std::string::npos);

  EXPECT_TRUE(ReadHostSettings(folder.path() / "none.conf", HostSettingKeys()).warnings.empty())
      << "no file is no settings";
  // Unlike a missing file, something that stands at the name but cannot be read as a file earns a
  // warning.
  fs::create_directory(folder.path() / "folder.conf");
  EXPECT_EQ(ReadHostSettings(folder.path() / "folder.conf", HostSettingKeys()).warnings.size(), 1u);
}

// The options they set, the command line over them, and a value the option table refuses.
TEST(HostSettingsFile, TheCommandLineOverridesWhatTheFileSets) {
  TempFolder folder;
  fs::path font = folder.Write("grand.sf2", TinySoundfont());
  HostSettings read = Read(folder,
                           "soundfont = grand.sf2\n"
                           "midi-out = piano\n"
                           "scale = 12\n"
                           "fullscreen = yes\n"
                           "lang = ja\n"
                           "audio-buffer = 512\n");
  HostOptions options;
  // Applying adds its own warnings to the same read result, so the count checked below covers both
  // reading and applying.
  ApplyHostSettings(read, options);
  EXPECT_EQ(options.soundfont, font.string()) << "a relative name lies beside the file";
  EXPECT_EQ(options.midiOut, "piano");
  EXPECT_TRUE(options.midiOutGiven);
  EXPECT_EQ(options.scale, 2) << "the refused value is left out";
  EXPECT_TRUE(options.fullscreen);
  EXPECT_EQ(options.audioBuffer_frames, 512);
  ASSERT_EQ(read.warnings.size(), 1u);
  EXPECT_NE(read.warnings[0].second.find("line 3: bad value for scale: '12'"), std::string::npos)
      << read.warnings[0].second;
  // Remembers which file and line an option's value came from; midi-out stands second in the text
  // above.
  EXPECT_EQ(options.fromSettings.at("midi-out"), read.file.string() + " line 2");

  std::string error;
  // Parses into the same options the file has already filled: what the command line does not name
  // keeps the file's value. Swapping the two steps would let the file win.
  ASSERT_TRUE(ParseHostOptions({"--midi-out", "synth", "--lang=en", "SONGS"}, options, error)) << error;
  EXPECT_EQ(options.midiOut, "synth");
  EXPECT_EQ(options.language, "en");
  EXPECT_EQ(options.fromSettings.count("midi-out"), 0u) << "the command line's value is no setting";
  EXPECT_EQ(options.fromSettings.count("soundfont"), 1u);
}

TEST(HostSettingsFile, ASaveRewritesTheKeysLineAndKeepsTheOthers) {
  const std::string text = "# mine\nmidi-out = old\n\n# the font\nsoundfont = a.sf2\nmidi-out = older\n";
  // With two midi-out lines the last one is rewritten and the earlier one stays as it was.
  EXPECT_EQ(HostSettingsTextWith(text, "midi-out", "Piano 2"),
            "# mine\nmidi-out = old\n\n# the font\nsoundfont = a.sf2\nmidi-out = Piano 2\n");
  EXPECT_EQ(HostSettingsTextWith(text, "midi-in", "Keys"), text + "midi-in = Keys\n");
  // An empty value removes the key's lines, both of them here; were just the last one dropped,
  // "old" would take effect again.
  EXPECT_EQ(HostSettingsTextWith(text, "midi-out", ""), "# mine\n\n# the font\nsoundfont = a.sf2\n");
  // The newline inside the value is dropped, otherwise "y.sf2" would stand as a line of its own.
  EXPECT_EQ(HostSettingsTextWith("", "soundfont", "x\ny.sf2"), "soundfont = xy.sf2\n");
  // The text lacks its final newline, so one is put in before the new line; without it the result
  // would read "scale = 3lang = ja".
  EXPECT_EQ(HostSettingsTextWith("scale = 3", "lang", "ja"), "scale = 3\nlang = ja\n");
}

// The real tavik, with the settings folder of its own: tavik.conf's language takes effect, the
// command line's wins, and --list-ports names the font the file chose.
TEST(HostSettingsFile, ALaunchTakesTheFileAndTheCommandLineWins) {
  TempFolder folder;
  fs::create_directories(folder.path() / "config/tavik");
  fs::path font = folder.Write("mine.sf2", TinySoundfont("mine"));
  const std::string conf = "lang = ja\nsoundfont = " + font.string() + "\nwhat = ever\n";
  folder.Write("config/tavik/tavik.conf", std::vector<uint8_t>(conf.begin(), conf.end()));
  const std::string song = std::string(TAVIK_SOURCE_DIR) + "/demo/PIANO001.FIL";
  // The launched programs inherit this, so it must be set before the runs; it is unset once the
  // last has finished, to keep later tests in this process off the folder.
  setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);

  CommandResult japanese = RunTavik({"--headless", "--midi-out", "none", "--timeout", "1", song});
  CommandResult english = RunTavik({"--headless", "--midi-out", "none", "--lang", "en", "--timeout", "1", song});
  CommandResult ports = RunTavik({"--list-ports"});
  CommandResult otherFont = RunTavik({"--list-ports", "--soundfont", "/usr/share/sounds/sf2/TimGM6mb.sf2"});
  unsetenv("XDG_CONFIG_HOME");

  EXPECT_EQ(japanese.exitCode, 124) << japanese.err;
  EXPECT_NE(japanese.out.find(Utf8(u8"録音")), std::string::npos) << japanese.out;
  EXPECT_EQ(Count(japanese.err, "tavik: warning: "), 1u) << japanese.err;
  EXPECT_NE(japanese.err.find("tavik.conf line 3: no setting 'what'"), std::string::npos) << japanese.err;
  EXPECT_EQ(english.out.find(Utf8(u8"録音")), std::string::npos) << english.out;
  EXPECT_NE(english.out.find("Piano player"), std::string::npos) << english.out;
  // The closing bracket is left out of the expected text, so whatever follows the path does not
  // matter.
  EXPECT_NE(ports.out.find("synth  the built-in synth (" + font.string()), std::string::npos) << ports.out;
  EXPECT_NE(otherFont.out.find("synth  the built-in synth (/usr/share/sounds/sf2/TimGM6mb.sf2"), std::string::npos)
      << otherFont.out;
}

}  // namespace
