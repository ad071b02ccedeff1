// The product as a user meets it: the run command's headless path (the demo folder played once
// into a WAV of the songs' length, with a screenshot of the main screen mid-song), and the song on
// show as the window's title names it. (Exporting folders: import_export_test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "host/window/freetype_fonts.h"
#include "host/window/window_title.h"
#include "library/directory_file.h"
#include "midi/midi_port.h"
#include "sequencer/clock.h"
#include "tests/app_fixtures.h"
#include "tests/demo_stream.h"
#include "tests/support/byte_fields.h"
#include "tests/support/headless_machine.h"
#include "tools/demo_songs.h"

namespace {

namespace fs = std::filesystem;
using app_fixtures::ReadBytes;
using app_fixtures::ShellQuoted;

const fs::path kSource = TAVIK_SOURCE_DIR;

struct Wav {
  int channels = 0, rate = 0, bits = 0;
  std::vector<int16_t> samples;  // interleaved
  double Seconds() const { return channels ? double(samples.size()) / channels / rate : 0; }
};

// A PCM WAV file's format and samples, chunk by chunk.
Wav ReadWav(const fs::path& file) {
  Wav wav;
  const std::vector<uint8_t> b = ReadBytes(file);
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
      std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
    return wav;
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id(b.begin() + at, b.begin() + at + 4);
    const size_t size = Le32(b, at + 4);
    const size_t body = at + 8;
    if (id == "fmt " && body + 16 <= b.size()) {
      wav.channels = b[body + 2] | b[body + 3] << 8;
      wav.rate = static_cast<int>(Le32(b, body + 4));
      wav.bits = b[body + 14] | b[body + 15] << 8;
    } else if (id == "data") {
      const size_t end = std::min(b.size(), body + size);
      for (size_t i = body; i + 1 < end; i += 2)
        wav.samples.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
    }
    at = body + size + (size & 1);
  }
  return wav;
}



// The run command without a display: the demo folder once, in auto-play mode 2, into demo.wav
// with the screenshot of its key script, exactly as scripts/run-demo.sh runs the built tavik.
TEST(RunCommandTest, HeadlessRunPlaysTheDemoIntoAWavAndAScreenshot) {
  TempFolder work;
  fs::copy(kSource / "demo", work.path() / "demo");
  const CommandResult run = RunTavik({"--headless", "--keys", (kSource / "scripts/demo-screenshot.keys").string(),
                                      "--render-wav", "demo.wav", "./demo", "/A2"},
                                     work.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const Wav wav = ReadWav(work.path() / "demo.wav");
  ASSERT_EQ(wav.channels, 2);
  ASSERT_EQ(wav.bits, 16);
  ASSERT_GT(wav.rate, 0);
  double songs_s = 0;
  const std::vector<DemoSong> songs = MakeDemoSongs();
  for (const DemoSong& song : songs) songs_s += song.duration_ms / 1000.0;
  // The songs one after the other: a little more for loading each and the last notes' ring.
  EXPECT_GE(wav.Seconds(), songs_s);
  EXPECT_LE(wav.Seconds(), songs_s + 2.0 * songs.size());

  // Music all the way through: nearly every second of it has sound in it (no song lost in
  // silence), and it is not clipped.
  const size_t second = static_cast<size_t>(wav.rate) * wav.channels;
  size_t seconds = 0, sounding = 0;
  int16_t peak = 0;
  for (size_t start = 0; start + second <= wav.samples.size(); start += second, ++seconds) {
    int16_t loudest = 0;
    for (size_t i = start; i < start + second; ++i)
      loudest = std::max<int16_t>(loudest, static_cast<int16_t>(std::abs(wav.samples[i])));
    sounding += loudest > 300;  // about -40 dBFS
    peak = std::max(peak, loudest);
  }
  EXPECT_GE(sounding, seconds * 95 / 100) << sounding << " of " << seconds << " seconds sound";
  EXPECT_LT(peak, 32000);

  const app_fixtures::Screenshot shot = app_fixtures::ReadScreenshot(work.path() / "demo.png");
  ASSERT_TRUE(shot.valid());
  EXPECT_EQ(shot.width, 640);
  EXPECT_EQ(shot.height, 400);
  EXPECT_EQ(shot.At(4, 4), 0xAAFFDDu);  // the main screen's background (colour 11), not a blank
  std::set<uint32_t> colours;
  for (int y = 0; y < shot.height; y += 2)
    for (int x = 0; x < shot.width; x += 2) colours.insert(shot.At(x, y));
  EXPECT_GE(colours.size(), 8u);
}

TEST(WindowTitleTest, NamesTheSongWithItsTitleWhole) {
  struct Case {
    SongOnShow song;
    std::optional<std::string> title;
  };
  const Case cases[] = {
      {{"PIANO001.FIL", "Ode to Joy      "}, "tavik - PIANO001.FIL - Ode to Joy"},
      {{"PIANO002.FIL", std::string("Waltz\0\0\0", 8)}, "tavik - PIANO002.FIL - Waltz"},
      {{"PIANO003.FIL", "                "}, "tavik - PIANO003.FIL"},
      {{"PIANO004.FIL", "\x89\x89\x91\x74\xC3\xBD\xC4"}, "tavik - PIANO004.FIL - \xE6\xBC\x94\xE5\xA5\x8F\xEF\xBE\x83\xEF\xBD\xBD\xEF\xBE\x84"},
      {{"", "Ode to Joy"}, std::nullopt},  // no song drawn yet
      // Away from the song's own tempo the title says how fast it plays.
      {{"PIANO002.FIL", "Twinkle, Twinkle", 115}, "tavik - PIANO002.FIL - Twinkle, Twinkle - tempo 115%"},
      {{"PIANO003.FIL", "                ", 50}, "tavik - PIANO003.FIL - tempo 50%"},
      {{"PIANO001.FIL", "Ode to Joy", 100}, "tavik - PIANO001.FIL - Ode to Joy"},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowTitleOf(c.song), c.title) << c.song.name;
}

// The song on show, as the program holds it at each frame the machine hands a window, names the
// song the main screen shows.
TEST(WindowTitleTest, FollowsTheSongOnShow) {
  FreeTypeFonts fonts("");
  struct Probe {
    uint64_t at_us;
    std::optional<std::string> shown;
  };
  std::vector<Probe> probes = {
      {2'000'000, "tavik - PIANO001.FIL - Ode to Joy"},
      {4'000'000, "tavik - PIANO002.FIL - Twinkle, Twinkle"},
      {6'000'000, "tavik - PIANO004.FIL - Minuet in G"},
  };
  // The title made at every frame, with its machine time.
  struct Frames : FrameSink {
    void TakeFrame(uint64_t now_us, const ScreenSnapshot&) override {
      SongOnShow song{std::string(CurrentEntry.name, strnlen(CurrentEntry.name, sizeof CurrentEntry.name)),
                      std::string(CurrentEntry.title1, strnlen(CurrentEntry.title1, sizeof CurrentEntry.title1))};
      read.emplace_back(now_us, WindowTitleOf(song));
    }
    std::vector<std::pair<uint64_t, std::optional<std::string>>> read;
  } frames;

  MachineConfig config;
  config.drives.push_back({'C', kSource.string(), true});
  config.fonts = &fonts;
  config.frames = &frames;
  HeadlessMachine headless(config);
  ResetProgramState();
  headless.keys.Press(3'000'000, 0x37, 0);  // ROLL DOWN: song 2
  headless.keys.Press(5'000'000, 0x37, 0);
  headless.keys.Press(5'100'000, 0x37, 0);  // song 4, the last
  headless.keys.Press(7'000'000, 0x10, 'q');
  EXPECT_EQ(RunProgram({"C:\\DEMO", "/A0"}), 0);
  ASSERT_FALSE(frames.read.empty());
  EXPECT_EQ(frames.read.front().second, std::nullopt);  // no song on show at the first frame
  for (const Probe& probe : probes) {
    // The title as the window last had it at the probe's time.
    std::optional<std::string> shown;
    bool any = false;
    for (const auto& [at_us, title] : frames.read) {
      if (at_us > probe.at_us) break;
      shown = title;
      any = true;
    }
    EXPECT_TRUE(any) << probe.at_us;
    EXPECT_EQ(shown, probe.shown) << "at " << probe.at_us << " us";
  }
  ResetProgramState();
}

}  // namespace
