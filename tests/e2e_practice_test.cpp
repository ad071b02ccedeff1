// Practice with the real tavik binary, headless, by key scripts: a loop played three times and
// shown on the progress bar, the tempo kept from song to song by /K, and a song that waits for
// the player's notes arriving late by `midi` lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/main_screen.h"
#include "tests/app_fixtures.h"

namespace {

using namespace app_fixtures;

class PracticeRun : public ::testing::Test {
 protected:
  TavikRun Run(const std::vector<FixtureSong>& songs, const std::vector<std::string>& options,
               const std::string& keys) {
    WriteSongFolder(drive_.path() / "SONGS", songs);
    std::vector<std::string> arguments = {"D:\\SONGS"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return RunOnDriveD(drive_.path(), arguments, keys, 60);
  }
  TempFolder drive_;
};

// The times (µs) of the note-ons of `note` sent, and of the bytes of `note` received.
std::vector<uint64_t> SentAt(const std::vector<MidiMessage>& log, int note) {
  std::vector<uint64_t> times;
  for (const MidiMessage& m : log) {
    if (m.out && m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[1] == note && m.bytes[2] > 0)
      times.push_back(m.time_us);
  }
  return times;
}
uint64_t ReceivedAt(const std::vector<MidiMessage>& log, int note) {
  for (const MidiMessage& m : log) {
    if (!m.out && m.bytes.size() >= 2 && m.bytes[1] == note) return m.time_us;
  }
  return 0;
}

// "X Y": the pixel of the progress bar's middle row at a share of the bar's width from its left.
std::string PointerAt(double share) {
  return std::to_string(ProgressBar.x + static_cast<int>(share * ProgressBar.w)) + " " +
         std::to_string(ProgressBar.y + ProgressBar.h / 2);
}

// The window's pointer on the progress bar, by key script: a click at 70 % of the bar goes on
// from the bar marker nearest 70 % of the song (bar 8, at 7 s); a drag goes on from where it is
// let go, however far it went on the way.
TEST_F(PracticeRun, ThePointerOnTheProgressBarMovesTheSong) {
  const struct {
    const char* what;
    std::string pointer;
    std::vector<int> notes;
  } cases[] = {
      {"a click at 70 %", "down POINTER " + PointerAt(0.7) + "\nwait 50\nup POINTER\n", {50, 51, 57, 58, 59}},
      {"a drag from 20 % past the bar's end and back to 50 %",
       "down POINTER " + PointerAt(0.2) + "\nwait 300\ndown POINTER " + PointerAt(1.6) +
           "\nwait 300\ndown POINTER " + PointerAt(0.5) + "\nwait 300\nup POINTER\n",
       {50, 51, 55, 56, 57, 58, 59}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TavikRun run = Run({{"PIANO001.FIL", BarsSong(10)}}, {"/A0"},
                       "wait 800\nkey P\nwait 1500\n" + c.pointer + "wait 6000\nkey Q\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(NotesPlayed(run.midi), c.notes);
    // Playback goes on once the pointer is let go: the bar's note comes at once, the next a bar
    // (a second of song time) later.
    const int resumed = c.notes[2];
    ASSERT_EQ(SentAt(run.midi, resumed).size(), 1u);
    ASSERT_EQ(SentAt(run.midi, resumed + 1).size(), 1u);
    EXPECT_NEAR(static_cast<double>(SentAt(run.midi, resumed + 1)[0] - SentAt(run.midi, resumed)[0]),
                1000 / (8770 / 4096.0) * 2117.9, 5000);
  }
}

// [ in bar 3 and ] in bar 5 make the loop of bars 3 and 4 (the nearest markers); it plays three
// times, then \ lets the song go on. The loop shows under the progress bar from bar 3 to bar 5.
TEST_F(PracticeRun, ALoopPlaysItsPassageThreeTimes) {
  TempFolder shots;
  const std::string shot = (shots.path() / "loop.png").string();
  TavikRun run = Run({{"PIANO001.FIL", BarsSong(10)}}, {"/A0"},
                     "wait 800\nkey P\nwait 3300\nkey [\nwait 1300\nkey ]\nwait 3000\nscreenshot " + shot +
                         "\nwait 1000\nkey \\\nwait 7000\nkey Q\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(NotesPlayed(run.midi),
            (std::vector<int>{50, 51, 52, 53, 54, 53, 54, 53, 54, 55, 56, 57, 58, 59}));
  const std::vector<uint64_t> starts = SentAt(run.midi, 53);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_NEAR(static_cast<double>(starts[2] - starts[1]), 2000 / (8770 / 4096.0) * 2117.9, 5000)
      << "two bars of song time apart";

  // The progress bar while the loop plays: its dots up to the time, and the loop in red (colour 4)
  // on the black bed under them, from bar 3 (column 27 of 72: 3 s of the 10 s song) to bar 5.
  Screenshot picture = ReadScreenshot(shot);
  ASSERT_TRUE(picture.valid());
  const int row = 108;
  std::string line;
  for (int x = 519; x <= 592; ++x) line += picture.At(x, row) == 0xFF0000 ? 'r' : picture.At(x, row) == 0 ? '.' : '?';
  const size_t from = line.find('r'), to = line.rfind('r');
  ASSERT_NE(from, std::string::npos) << line;
  EXPECT_NEAR(static_cast<double>(519 + from), 520 + 72 * 0.3, 2) << line;
  EXPECT_NEAR(static_cast<double>(519 + to), 520 + 72 * 0.5, 2) << line;
  EXPECT_EQ(line.find('?'), std::string::npos) << line;
  EXPECT_EQ(line.substr(from, to - from + 1), std::string(to - from + 1, 'r')) << line;
}

// In auto-play mode 3 the song plays again and again; f6 twice during the first play makes the
// second one faster with /K, while without it the second play is at the song's tempo again.
TEST_F(PracticeRun, KIsWhatKeepsTheTempoWhenModeThreeRepeatsASong) {
  SongBuilder song;
  song.Instrument(kInstrumentOrgan);
  for (int i = 0; i < 4; ++i) song.NoteOn(0, 60 + i, 64).Delta(TicksFor(1000 * (i + 1)) - TicksFor(1000 * i)).NoteOn(0, 60 + i, 0);
  const std::vector<uint8_t> bytes = song.End().Build(512);
  const double step0_us = 1000 / (8770 / 4096.0) * 2117.9, step2_us = 1000 / (10074 / 4096.0) * 2117.9;
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "/K" : "without /K");
    std::vector<std::string> options = {"/A3"};
    if (keep) options.push_back("/K");
    TavikRun run = Run({{"PIANO001.FIL", bytes}}, options, "wait 300\nkey F6\nkey F6\nwait 7500\nkey ESC\nwait 500\nkey Q\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint64_t> first = SentAt(run.midi, 60), last = SentAt(run.midi, 63);
    ASSERT_GE(first.size(), 2u);
    ASSERT_GE(last.size(), 2u);
    EXPECT_LT(static_cast<double>(last[0] - first[0]), 3 * step0_us - 100'000) << "f6 in the first play";
    EXPECT_NEAR(static_cast<double>(last[1] - first[1]), 3 * (keep ? step2_us : step0_us), 3000) << "the second play";
  }
}

// A Piano song: the left hand (channel 1) a note every half second from 48, the right hand
// (channel 2) 72 at 1 s and 74 at 2 s. With the right hand muted and W, the song holds at each
// of its notes until the instrument plays it; the key script plays them late, and a wrong key
// between does not let the song go on.
TEST_F(PracticeRun, AWaitingSongGoesOnOnlyAfterEachNoteIsPlayed) {
  SongBuilder song;
  song.Instrument(kInstrumentPiano).Title(1, "Two hands");
  for (int i = 0; i < 6; ++i) {
    if (i == 2) song.NoteOn(1, 72, 64);
    if (i == 4) song.NoteOn(1, 74, 64);
    song.NoteOn(0, 48 + i, 64).Delta(TicksFor(500 * (i + 1)) - TicksFor(500 * i)).NoteOn(0, 48 + i, 0);
  }
  song.NoteOn(1, 72, 0).NoteOn(1, 74, 0);
  TavikRun run = Run({{"PIANO001.FIL", song.End().Build(512)}}, {"/A0"},
                     "wait 800\nkey P\nwait 100\nkey 2\nwait 100\nkey W\n"
                     "wait 3000\nmidi 90 48 40\n"  // 72 long after its time
                     "wait 2000\nmidi 90 3C 40\n"  // a wrong key while the song waits for 74
                     "wait 1000\nmidi 90 4A 40\n"
                     "wait 3000\nkey Q\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(NotesPlayed(run.midi), (std::vector<int>{48, 49, 50, 51, 52, 53})) << "the right hand muted";
  const uint64_t played72 = ReceivedAt(run.midi, 72), wrong = ReceivedAt(run.midi, 60), played74 = ReceivedAt(run.midi, 74);
  ASSERT_GT(played72, 0u);
  ASSERT_GT(played74, 0u);
  const uint64_t with72 = SentAt(run.midi, 50).at(0), with74 = SentAt(run.midi, 52).at(0);
  EXPECT_GT(played72 - SentAt(run.midi, 49).at(0), 2'000'000u) << "72 came late";
  EXPECT_GE(with72, played72);
  EXPECT_LT(with72 - played72, 15'000u) << "the song goes on when 72 is played";
  EXPECT_GT(with74, wrong + 500'000) << "not on the wrong key";
  EXPECT_GE(with74, played74);
  EXPECT_LT(with74 - played74, 15'000u);
  EXPECT_NEAR(static_cast<double>(SentAt(run.midi, 51).at(0) - with72), 500 / (8770 / 4096.0) * 2117.9, 5000);
}

}  // namespace
