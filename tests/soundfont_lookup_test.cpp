// Which sound font the synth plays: the user's choice, else the best installed in the stated
// order. A folder standing in for /usr/share/sounds holds tiny valid fonts where the packages
// put theirs, so each step of the order is seen; one check looks at this computer's own.
#include "host/instrument/soundfont_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/instrument/fluid_synth.h"
#include "tests/support/headless_machine.h"
#include "tests/support/tiny_soundfont.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> warned;
void KeepWarning(const std::string& line) { warned.push_back(line); }

class SoundsFolder : public ::testing::Test {
 protected:
  // Installs a font as its package does: the file beneath sounds/.
  fs::path Install(const std::string& file) {
    fs::create_directories((sounds() / file).parent_path());
    return folder.Write("sounds/" + file, TinySoundfont(fs::path(file).stem().string()));
  }
  // An alternative: a link to target (as /etc/alternatives makes it, in two steps).
  void Alternative(const std::string& link, const fs::path& target) {
    fs::create_directories((sounds() / link).parent_path());
    fs::path chosen = folder.path() / ("alternatives-" + fs::path(link).filename().string());
    fs::create_symlink(target, chosen);
    fs::create_symlink(chosen, sounds() / link);
  }
  std::vector<std::string> Installed() {
    std::vector<std::string> names;
    for (const InstalledSoundfont& font : InstalledSoundfonts(sounds()))
      names.push_back(fs::path(font.path).lexically_relative(fs::canonical(sounds())).string());
    return names;
  }
  fs::path sounds() const { return folder.path() / "sounds"; }
  TempFolder folder;
};

// Installed from the least to the best, each newcomer becomes the choice.
TEST_F(SoundsFolder, EachBetterFontInstalledBecomesTheChoice) {
  EXPECT_EQ(DefaultSoundfont(sounds()), "");
  const char* worstFirst[] = {"sf2/TimGM6mb.sf2", "sf2/FluidR3_GM.sf2", "sf3/MuseScore_General_Lite.sf3",
                              "sf3/MuseScore_General_Full.sf3", "sf2/MuseScore_General_Full.sf2"};
  for (const char* file : worstFirst) {
    fs::path installed = Install(file);
    EXPECT_EQ(DefaultSoundfont(sounds()), fs::canonical(installed).string()) << file;
  }
  EXPECT_EQ(Installed(), (std::vector<std::string>{"sf2/MuseScore_General_Full.sf2", "sf3/MuseScore_General_Full.sf3",
                                                  "sf3/MuseScore_General_Lite.sf3", "sf2/FluidR3_GM.sf2",
                                                  "sf2/TimGM6mb.sf2"}));
}

// default-GM.sf2 names the system's choice: a font of the list stays at its own place (the
// tiny one still last); any other font comes after the ones with piano samples, before the tiny.
TEST_F(SoundsFolder, TheDefaultGmAlternativeStandsBeforeOnlyTheTinyFont) {
  fs::path tiny = Install("sf2/TimGM6mb.sf2");
  Alternative("sf2/default-GM.sf2", tiny);
  EXPECT_EQ(Installed(), std::vector<std::string>{"sf2/TimGM6mb.sf2"});

  fs::remove(sounds() / "sf2/default-GM.sf2");
  fs::remove(folder.path() / "alternatives-default-GM.sf2");
  fs::path other = Install("sf2/SomeOther_GM.sf2");
  Alternative("sf2/default-GM.sf2", other);
  EXPECT_EQ(Installed(), (std::vector<std::string>{"sf2/SomeOther_GM.sf2", "sf2/TimGM6mb.sf2"}));
  EXPECT_EQ(InstalledSoundfonts(sounds()).front().package, "the default-GM.sf2 alternative");
  Install("sf2/FluidR3_GM.sf2");
  EXPECT_EQ(Installed(), (std::vector<std::string>{"sf2/FluidR3_GM.sf2", "sf2/SomeOther_GM.sf2", "sf2/TimGM6mb.sf2"}));
}

// The user's choice comes first: --soundfont, then tavik.conf's. A --soundfont that is no font
// stops the start; tavik.conf's gets one warning naming its line, and the best font plays.
TEST_F(SoundsFolder, TheUsersChoiceComesFirstAndABadSettingOnlyWarns) {
  fs::path installed = Install("sf2/FluidR3_GM.sf2");
  fs::path mine = folder.Write("mine.sf2", TinySoundfont("mine"));
  fs::path theirs = folder.Write("theirs.sf2", TinySoundfont("theirs"));
  fs::path notAFont = folder.Write("notes.txt", {'h', 'i'});
  struct Case {
    SoundfontAsked asked;
    std::string chosen;
    std::string error;   // a part of it
    std::string warned;  // a part of the one warning
  } cases[] = {
      {{mine.string(), theirs.string(), "tavik.conf line 1"}, mine.string(), "", ""},
      {{"", theirs.string(), "tavik.conf line 1"}, theirs.string(), "", ""},
      {{"", "", ""}, fs::canonical(installed).string(), "", ""},
      {{"", notAFont.string(), "tavik.conf line 3"}, fs::canonical(installed).string(), "",
       "tavik.conf line 3: the sound font " + notAFont.string() + " is not a sound font"},
      {{"", (folder.path() / "gone.sf2").string(), "tavik.conf line 2"}, fs::canonical(installed).string(), "",
       "does not exist; the synth plays " + fs::canonical(installed).string() + " instead"},
      {{notAFont.string(), theirs.string(), "tavik.conf line 1"}, "", "is not a sound font (.sf2 or .sf3) file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked.commandLine + " | " + c.asked.settings);
    warned.clear();
    std::string error;
    EXPECT_EQ(ChooseSoundfont(c.asked, error, KeepWarning, sounds()), c.chosen);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.empty(), c.error.empty()) << error;
    ASSERT_EQ(warned.size(), c.warned.empty() ? 0u : 1u);
    if (!c.warned.empty()) {
      EXPECT_NE(warned[0].find(c.warned), std::string::npos) << warned[0];
    }
  }
  fs::remove(installed);
  std::string error;
  EXPECT_EQ(ChooseSoundfont(SoundfontAsked{}, error, KeepWarning, sounds()), "");
  EXPECT_NE(error.find("musescore-general-soundfont-small"), std::string::npos) << "names the package: " << error;
}

// The loudest sample of the first 0.1 s of a note at velocity 100.
float PeakOfNote(FluidSynth& synth, uint8_t note) {
  synth.Apply(MidiMessage{{0x90, note, 100}, 0x90, false});
  std::vector<float> stereo(2 * 4410);
  synth.Render(stereo.data(), 4410);
  float peak = 0;
  for (float sample : stereo) peak = std::max(peak, std::abs(sample));
  return peak;
}

// The stand-in fonts are real ones: the synth loads them and they sound.
TEST(TinySoundfont, LoadsAndSounds) {
  TempFolder folder;
  fs::path font = folder.Write("tiny.sf2", TinySoundfont());
  std::string error;
  std::unique_ptr<FluidSynth> synth = FluidSynth::Create(font.string(), error);
  ASSERT_TRUE(synth) << error;
  EXPECT_GT(PeakOfNote(*synth, 69), 0.05f);
}

// This computer, as the packages installed it: MuseScore General's small form is the choice
// (the dependency script installs it), and this FluidSynth reads its compressed (.sf3) samples.
TEST(InstalledSoundfonts, ThisComputerPlaysMuseScoreGeneral) {
  const fs::path lite = fs::path(kSystemSoundsFolder) / "sf3/MuseScore_General_Lite.sf3";
  if (!fs::exists(lite)) GTEST_SKIP() << "musescore-general-soundfont-small is not installed";
  std::vector<InstalledSoundfont> installed = InstalledSoundfonts();
  ASSERT_FALSE(installed.empty());
  EXPECT_NE(installed.front().package.find("musescore-general-soundfont"), std::string::npos)
      << installed.front().path;
  std::string error;
  std::unique_ptr<FluidSynth> synth = FluidSynth::Create(lite.string(), error);
  ASSERT_TRUE(synth) << error;
  EXPECT_GT(PeakOfNote(*synth, 60), 0.01f) << "the piano sounds";
}

}  // namespace
