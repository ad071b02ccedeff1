// The host panel in the real binary's window under Xvfb, on a JACK server of the test's own:
// F12 opens it over the screen while a song plays; a MIDI port started afterwards is listed; the
// port chosen plays the song from then on; the keys typed into the panel never reach the
// program; a typed path chooses the font; the synth chosen last takes over (the port gets all
// notes off); tavik.conf keeps the user's lines and the choices; F12's pictures are looked at.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/app_fixtures.h"
#include "tests/support/tiny_soundfont.h"

namespace {

using namespace app_fixtures;

// How many pixels of a binary PPM (P6, as xwdtopnm writes it: 8 or 16 bits a sample) have the
// colour.
long PixelsOf(const fs::path& file, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> ppm = ReadBytes(file);
  int width = 0, height = 0, maximum = 0, header = 0;
  if (ppm.size() < 16 || std::sscanf(reinterpret_cast<const char*>(ppm.data()), "P6 %d %d %d%n", &width, &height,
                                     &maximum, &header) != 3)
    return -1;
  const size_t sample = maximum > 255 ? 2 : 1;  // 16 bits: the high byte first, 257 times the 8-bit value
  long count = 0;
  for (size_t at = header + 1; at + 3 * sample <= ppm.size(); at += 3 * sample)
    count += ppm[at] == r && ppm[at + sample] == g && ppm[at + 2 * sample] == b;
  return count;
}

// The panel's background colour (host/window/host_panel.cpp).
constexpr uint8_t kPanel[3] = {16, 24, 64};

TEST(HostPanelRun, F12ChoosesThePortTheFontAndTheSynthWhileTheSongPlays) {
  if (!Have("xvfb-run xdotool jackd jack_midi_dump jack_lsp xwd xwdtopnm pnmtopng"))
    GTEST_SKIP() << "xvfb-run, xdotool, jackd2, x11-apps or netpbm missing";
  // One JACK test at a time on this computer, as the others take it.
  const int lock = open("/tmp/tavik-jack-test.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
  if (lock >= 0) flock(lock, LOCK_EX);
  TempFolder folder;
  fs::copy(fs::path(TAVIK_SOURCE_DIR) / "demo", folder.path() / "SONGS", fs::copy_options::recursive);
  fs::create_directories(folder.path() / "config/tavik");
  const std::string conf = "# my piano settings\nscale = 1\n";
  WriteBytes(folder.path() / "config/tavik/tavik.conf", std::vector<uint8_t>(conf.begin(), conf.end()));
  const fs::path font = folder.path() / "mine.sf2";
  WriteBytes(font, TinySoundfont("mine"));
  const std::string session =
      "export XDG_CONFIG_HOME=$PWD/config JACK_DEFAULT_SERVER=tavik-test JACK_NO_START_SERVER=1\n"
      "shot() { xwd -root -silent | xwdtopnm 2>/dev/null > $1.ppm; pnmtopng < $1.ppm > $1.png; }\n"
      "jackd --no-realtime -n tavik-test -d dummy -r 48000 -p 256 > jackd.out 2>&1 & jackd=$!\n"
      "until jack_lsp >/dev/null 2>&1; do sleep 0.1; done\n"
      "SDL_VIDEODRIVER=x11 " + ShellQuoted(TAVIK_BINARY) + " --midi-out none --midi-log midi.log SONGS /A0 & tavik=$!\n"
      "window=$(xdotool search --sync --name '^tavik')\n"
      "xdotool windowfocus --sync $window\n"
      "sleep 0.8\n"
      "xdotool key p\n"
      "sleep 0.5\n"
      "xdotool key F12\n"
      "sleep 0.5\n"
      "shot opened\n"
      "jack_midi_dump > dump.out 2>&1 & dump=$!\n"
      "until jack_lsp | grep -q midi-monitor; do sleep 0.1; done\n"
      "sleep 1.5\n"  // the panel's next look at the ports
      "shot plugged\n"
      "xdotool key Up Return\n"  // from none, the port above it
      "until grep -q ': 90 ' dump.out; do sleep 0.1; done\n"
      "shot port\n"
      "xdotool type q\n"  // into the path, not the program
      "xdotool key BackSpace\n"
      "xdotool type " + ShellQuoted(font.string()) + "\n"
      "xdotool key Return\n"
      "until grep -q 'soundfont = ' config/tavik/tavik.conf; do sleep 0.1; done\n"
      "sleep 0.3\n"
      "shot font\n"
      "for i in $(seq 20); do xdotool key Up; done\n"
      "xdotool key Return\n"  // the synth, playing the font typed
      "until jack_lsp | grep -q tavik-synth; do sleep 0.1; done\n"
      "until grep -q 'b0 7b 00' dump.out; do sleep 0.1; done\n"
      "sleep 0.3\n"
      "shot synth\n"
      "xdotool key Escape\n"
      "sleep 0.5\n"
      "shot closed\n"
      "xdotool key Escape\n"
      "sleep 0.3\n"
      "xdotool key q\n"
      "wait $tavik\n"
      "echo exit $?\n"
      "kill $dump $jackd; wait\n";
  WriteBytes(folder.path() / "session.sh", std::vector<uint8_t>(session.begin(), session.end()));
  const std::string line = "cd " + ShellQuoted(folder.path().string()) +
                           " && timeout 120 xvfb-run -a -s '-screen 0 800x600x24' sh session.sh >out.txt 2>&1";
  EXPECT_EQ(std::system(line.c_str()), 0) << ReadTextFile(folder.path() / "out.txt");
  if (lock >= 0) close(lock);
  // To look at them: TAVIK_TEST_PICTURES=folder.
  if (const char* keep = std::getenv("TAVIK_TEST_PICTURES"))
    for (const char* shot : {"opened", "plugged", "port", "font", "synth", "closed"})
      fs::copy_file(folder.path() / (std::string(shot) + ".png"), fs::path(keep) / (std::string("host-panel-") + shot + ".png"),
                    fs::copy_options::overwrite_existing);

  const std::string out = ReadTextFile(folder.path() / "out.txt");
  EXPECT_NE(out.find("exit 0"), std::string::npos) << "the q typed into the panel did not end the run: " << out;
  const std::string saved = ReadTextFile(folder.path() / "config/tavik/tavik.conf");
  EXPECT_EQ(saved, "# my piano settings\nscale = 1\nmidi-out = synth\nsoundfont = " + font.string() + "\n");
  // The song played on into the port chosen while it played, which let go of its notes when
  // the synth took over.
  const std::string dump = ReadTextFile(folder.path() / "dump.out");
  EXPECT_NE(dump.find(": 90 "), std::string::npos) << dump;
  EXPECT_NE(dump.find(": b0 7b 00"), std::string::npos) << dump;
  EXPECT_GT(PixelsOf(folder.path() / "opened.ppm", kPanel[0], kPanel[1], kPanel[2]), 100'000) << "the panel is drawn";
  EXPECT_EQ(PixelsOf(folder.path() / "closed.ppm", kPanel[0], kPanel[1], kPanel[2]), 0) << "and gone when closed";
}

}  // namespace
