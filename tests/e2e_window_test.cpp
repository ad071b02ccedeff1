// The real binary in a window under Xvfb: a mouse click on the play button, found from the
// window's size and the screen's own layout, plays the song; F11 toggles full screen (under a
// window manager); the window carries the icon.
#include <gtest/gtest.h>

#include <cstdlib>

#include "screen/main_screen.h"
#include "tests/app_fixtures.h"
#include "tests/support/window_session.h"

namespace {

using namespace app_fixtures;

// Runs the session script (after the session's functions) in folder under a virtual X server of
// the given size; its output.
std::string RunSession(const fs::path& folder, const std::string& session,
                       const std::string& screen = "1400x1100") {
  const std::string script = kSessionFunctions + session;
  WriteBytes(folder / "session.sh", std::vector<uint8_t>(script.begin(), script.end()));
  const std::string line = "cd " + ShellQuoted(folder.string()) +
                           " && timeout 120 " + UnderXvfb(screen, "sh session.sh") + " >out.txt 2>&1";
  EXPECT_EQ(std::system(line.c_str()), 0) << ReadTextFile(folder / "out.txt");
  return ReadTextFile(folder / "out.txt");
}

// The mouse to a pixel of the 640 x 400 screen, at the window's size ($width x $height).
std::string MoveTo(int x, int y) {
  return "mousemove --window $window $((" + std::to_string(x) + " * width / 640)) $((" +
         std::to_string(y) + " * height / 400))";
}

// Stops the song, quits, and says how tavik ended.
constexpr const char* kStopAndQuit =
    "xdotool key Escape\n"
    "quit\n"
    "wait $tavik\n"
    "echo exit $?\n";

TEST(WindowRun, TheWheelSetsTheChannelAndAClickOnPlayPlaysTheSong) {
  if (!Have("Xvfb xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  TempFolder folder;
  WriteSongFolder(folder.path() / "SONGS", NumberedSongs(1, 400));
  // The middle of the play button on the 640 x 400 screen, at the window's size.
  const ButtonRecord& play = ButtonTable[2];
  const int x = play.x + play.w / 2, y = play.y + play.h / 2;
  // Before it, the wheel turned twice away from the user over the channel box: channel 3.
  const PanelRecord& channel = PanelTable[kChannelPanel];
  const int cx = channel.x + channel.w / 2, cy = channel.y + channel.h / 2;
  const std::string session =
      StartTavik("--scale 1") +
      "geometry=$(xdotool getwindowgeometry $window | sed -n 's/.*Geometry: //p')\n"
      "width=${geometry%x*}; height=${geometry#*x}\n"
      "echo window $width x $height\n"
      "cp midi.log before.log\n"
      // The click's key comes after the wheel's two in the window's queue, which hands them to
      // the program one at a time: nothing to wait for between them.
      "xdotool " + MoveTo(cx, cy) + " click 4 click 4\n"
      "xdotool " + MoveTo(x, y) + " click 1\n"
      // The song's note on channel 3, in the log as it is played.
      "await \"grep -q ' out 92 3d ' midi.log\"\n"
      "xprop -id $window _NET_WM_ICON | head -c 60; echo\n" +
      kStopAndQuit;
  const std::string out = RunSession(folder.path(), session);
  EXPECT_NE(out.find("window 640 x 480"), std::string::npos) << out;
  EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
  EXPECT_NE(out.find("Icon (64 x 64)"), std::string::npos) << out;
  // Nothing played before the click (no auto-play); the song's note after it.
  EXPECT_EQ(NotesPlayed(ReadMidiLog(folder.path() / "before.log")), std::vector<int>{});
  std::vector<MidiMessage> log = ReadMidiLog(folder.path() / "midi.log");
  EXPECT_EQ(NotesPlayed(log), std::vector<int>{61});
  int notes = 0;
  for (const MidiMessage& m : log) {
    if (!m.out || m.bytes.size() != 3 || (m.bytes[0] & 0xF0) != 0x90) continue;
    EXPECT_EQ(m.bytes[0], 0x92);
    ++notes;
  }
  EXPECT_GT(notes, 0);
}

TEST(WindowRun, F11TogglesFullScreen) {
  if (!Have("Xvfb xdotool evilwm xprop")) GTEST_SKIP() << "Xvfb, xdotool, evilwm or xprop missing";
  TempFolder folder;
  WriteSongFolder(folder.path() / "SONGS", NumberedSongs(1));
  // Full screen is the window manager's to grant; a small one that honours the request.
  const std::string session =
      kEvilwm +
      StartTavik("--scale 1") +
      // The window manager takes its time on a busy machine: the size once it is there.
      "reach() { await \"xdotool getwindowgeometry $window | grep -qx '  Geometry: $1'\"\n"
      "  xdotool getwindowgeometry $window | grep Geometry; }\n"
      "reach 640x480\n"
      "xdotool key F11\n"
      "reach 1400x1100\n"
      "xdotool key F11\n"
      "reach 640x480\n"
      "quit\n"
      "wait $tavik\n";
  const std::string out = RunSession(folder.path(), session);
  EXPECT_NE(out.find("Geometry: 640x480\n  Geometry: 1400x1100\n  Geometry: 640x480\n"), std::string::npos)
      << out;
}

// The window opens no larger than the screen: the default twice 640 x 480 where it fits, once
// on a smaller screen; an asked size is kept where it fits.
TEST(WindowRun, TheWindowFitsTheScreen) {
  if (!Have("Xvfb xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  TempFolder folder;
  WriteSongFolder(folder.path() / "SONGS", NumberedSongs(1));
  struct Case {
    std::string screen, options, geometry;
  };
  const Case cases[] = {
      {"1400x1100", "", "1280x960"},
      {"1024x768", "", "640x480"},
      {"1024x768", "--scale 3", "640x480"},
      {"2000x1600", "--scale 3", "1920x1440"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen + " " + c.options);
    const std::string out = RunSession(folder.path(),
                                       StartTavik(c.options) +
                                           "xdotool getwindowgeometry $window | grep Geometry\n"
                                           "quit\n"
                                           "wait $tavik\n",
                                       c.screen);
    EXPECT_NE(out.find("Geometry: " + c.geometry + "\n"), std::string::npos) << out;
  }
}

// The runs of consecutive notes (a song's bars, each a note one above the bar before).
std::vector<std::vector<int>> RunsOfBars(const std::vector<int>& notes) {
  std::vector<std::vector<int>> runs;
  for (int note : notes) {
    if (runs.empty() || note != runs.back().back() + 1) runs.emplace_back();
    runs.back().push_back(note);
  }
  return runs;
}

// The mouse on the progress bar of a 40-bar song playing (a bar a second, note 50 + its index):
// a click at 70 % of the bar goes on from bar 29 (28 s, 70 % of the song); then a drag from
// 20 % past the bar's end and back to 30 % goes on from bar 13 (12 s) once it is let go.
TEST(WindowRun, AClickAndADragOnTheProgressBarMoveTheSong) {
  if (!Have("Xvfb xdotool xwd xwdtopnm pamdepth pamcut ppmhist pnmtopng"))
    GTEST_SKIP() << "Xvfb, xdotool, x11-apps or netpbm missing";
  TempFolder folder;
  WriteSongFolder(folder.path() / "SONGS", {{"PIANO001.FIL", BarsSong(40)}});
  const auto at = [](double share) {
    return MoveTo(ProgressBar.x + static_cast<int>(share * ProgressBar.w), ProgressBar.y + ProgressBar.h / 2);
  };
  // The bar's units lit in a new shot: the lit pixels of one of its rows (a unit is two columns,
  // one of them lit, on black).
  const std::string bar = std::to_string(ProgressBar.x) + " " + std::to_string(ProgressBar.y + ProgressBar.h / 2) +
                          " " + std::to_string(ProgressBar.w) + " 1";
  const std::string session =
      StartTavik("--scale 1") +
      "geometry=$(xdotool getwindowgeometry $window | sed -n 's/.*Geometry: //p')\n"
      "width=${geometry%x*}; height=${geometry#*x}\n"
      "lit() { shot bar && part bar " + bar + " && echo $((" + std::to_string(ProgressBar.w) +
      " - $(pixels bar-part.ppm 0 0 0))); }\n"
      "xdotool key p\n"
      "await \"grep -q ' out 90 32 ' midi.log\"\n"  // bar 1 plays
      "xdotool " + at(0.7) + " click 1\n"
      "await \"grep -q ' out 90 4e ' midi.log\"\n"  // bar 29 plays (25 units lit)
      // The drag, each step once the bar shows the time pointed at: bar 9 (7 units), the song's
      // end (36) and bar 13 (10); then, let go, bar 13 plays.
      "xdotool " + at(0.2) + " mousedown 1\n"
      "await '[ $(lit) -lt 12 ]'\n"
      "xdotool " + at(1.3) + "\n"
      "await '[ $(lit) -gt 30 ]'\n"
      "xdotool " + at(0.3) + "\n"
      "await '[ $(lit) -lt 16 ]'\n"
      "xdotool mouseup 1\n"
      "await \"sed -n '/ out 90 4e /,\\$p' midi.log | grep -q ' out 90 3e '\"\n" +
      kStopAndQuit;
  const std::string out = RunSession(folder.path(), session);
  EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
  const std::vector<int> notes = NotesPlayed(ReadMidiLog(folder.path() / "midi.log"));
  const std::vector<std::vector<int>> runs = RunsOfBars(notes);
  ASSERT_EQ(runs.size(), 3u) << ::testing::PrintToString(notes);
  EXPECT_EQ(runs[0].front(), 50) << "from the song's start";
  EXPECT_EQ(runs[1].front(), 50 + 28) << "the click: bar 29, at 70 % of the song";
  EXPECT_EQ(runs[2].front(), 50 + 12) << "the drag: bar 13, at 30 %";
}

// Away from the song's own tempo the title bar says how fast it plays, and at it again it
// is as it was.
TEST(WindowRun, TheTitleBarShowsATempoNotTheSongsOwn) {
  if (!Have("Xvfb xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  TempFolder folder;
  WriteSongFolder(folder.path() / "SONGS", NumberedSongs(1));
  // The title as soon as it has (or has not) the text.
  const auto titleOnce = [](const std::string& grepTest) {
    return "await \"xdotool getwindowname $window | grep -q " + grepTest + "\"\nxdotool getwindowname $window\n";
  };
  const std::string out = RunSession(folder.path(), StartTavik("") +
                                                        "xdotool key F6 F6\n" + titleOnce("'tempo 115%'") +
                                                        "xdotool key F5 F5\n" + titleOnce("-v tempo") +
                                                        "quit\n"
                                                        "wait $tavik\n");
  EXPECT_NE(out.find("tavik - PIANO001.FIL - Song 1 - tempo 115%\ntavik - PIANO001.FIL - Song 1\n"),
            std::string::npos)
      << out;
}

// The title bar names the song on show with its title whole: kanji and kana too, in UTF-8.
TEST(WindowRun, TheTitleBarShowsAKanjiAndKanaTitle) {
  if (!Have("Xvfb xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  TempFolder folder;
  std::vector<FixtureSong> songs = {{"PIANO001.FIL", OneNoteSong(61, 300, "\x89\x89\x91\x74\xC3\xBD\xC4")}};
  WriteSongFolder(folder.path() / "SONGS", songs);
  const std::string out = RunSession(folder.path(), StartTavik("") +
                                                        "xdotool getwindowname $window\n"
                                                        "quit\n"
                                                        "wait $tavik\n");
  // 演奏ﾃｽﾄ
  EXPECT_NE(out.find("tavik - PIANO001.FIL - \xE6\xBC\x94\xE5\xA5\x8F\xEF\xBE\x83\xEF\xBD\xBD\xEF\xBE\x84\n"),
            std::string::npos)
      << out;
}

}  // namespace
