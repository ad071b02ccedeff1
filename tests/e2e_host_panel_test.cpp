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
#include "tests/support/window_session.h"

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
  if (!Have("Xvfb xdotool jackd jack_midi_dump jack_lsp xwd xwdtopnm pamdepth pamcut ppmhist pnmtopng"))
    GTEST_SKIP() << "Xvfb, xdotool, jackd2, x11-apps or netpbm missing";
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
  // The panel's box and its status line (of the 640 x 400 screen, host/window/host_panel.cpp):
  // the box shows nothing of the picture under it; the status line's right half is empty while
  // a choice is being made ("opening ..."), and tells what was saved once it is made.
  const std::string box = "16 16 608 368";
  // The shot once the status line tells of a save, another than the one in the shot before.
  const auto savedShot = [](const std::string& shot, const std::string& before) {
    return "await 'shot " + shot + " && part " + shot + " 320 352 296 16 && [ $(pixels " + shot +
           "-part.ppm 230 230 230) -gt 0 ] && ! cmp -s " + before + "-said.ppm " + shot + "-part.ppm'\n"
           "mv " + shot + "-part.ppm " + shot + "-said.ppm\n";
  };
  const std::string session =
      kSessionFunctions +
      "export XDG_CONFIG_HOME=$PWD/config JACK_DEFAULT_SERVER=tavik-test JACK_NO_START_SERVER=1\n"
      // Synchronous (-S): each cycle waits for its clients (ten seconds at most), so a client that a
      // busy machine holds up loses none of the cycle's messages (the dump would miss them).
      "jackd --no-realtime -S -t 10000 -n tavik-test -d dummy -r 48000 -p 256 > jackd.out 2>&1 & jackd=$!\n"
      "await 'jack_lsp >/dev/null 2>&1'\n" +
      StartTavik("") +
      "xdotool key p\n"
      "await \"grep -q ' out 9' midi.log\"\n"  // the song plays
      "xdotool key F12\n"
      "await 'shot opened && [ $(pixels opened.ppm 16 24 64) -gt 100000 ]'\n"
      "part opened " + box + "\n"
      "jack_midi_dump > dump.out 2>&1 & dump=$!\n"
      // The panel's next look at the ports lists the port: the box drawn anew.
      "await 'shot plugged && part plugged " + box + " && ! cmp -s opened-part.ppm plugged-part.ppm'\n"
      "xdotool key Up Return\n"  // from none, the port above it
      "await \"grep -q ': 90 ' dump.out\"\n" +
      savedShot("port", "none") +  // no save before it
      "xdotool type q\n"  // into the path, not the program
      "xdotool key BackSpace\n"
      "xdotool type " + ShellQuoted(font.string()) + "\n"
      "xdotool key Return\n"
      "await \"grep -q 'soundfont = ' config/tavik/tavik.conf\"\n" +
      savedShot("font", "port") +
      "for i in $(seq 20); do xdotool key Up; done\n"
      "xdotool key Return\n"  // the synth, playing the font typed
      "await 'jack_lsp | grep -q tavik-synth'\n"
      "await \"grep -q 'b0 7b 00' dump.out\"\n" +
      savedShot("synth", "font") +
      "xdotool key Escape\n"
      "await 'shot closed && [ $(pixels closed.ppm 16 24 64) -eq 0 ]'\n"
      "xdotool key Escape\n"
      "quit\n"
      "wait $tavik\n"
      "echo exit $?\n";  // the dump and the server end with the script
  WriteBytes(folder.path() / "session.sh", std::vector<uint8_t>(session.begin(), session.end()));
  const std::string line = "cd " + ShellQuoted(folder.path().string()) +
                           " && timeout 120 " + UnderXvfb("800x600", "sh session.sh") + " >out.txt 2>&1";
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
