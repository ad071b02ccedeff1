// The main menu of the real tavik binary: one song on show, the keys, the auto-play modes and
// single-file play, checked through the MIDI log, screenshots and exit codes.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/app_fixtures.h"

namespace {

using namespace app_fixtures;

class MainMenuRun : public ::testing::Test {
 protected:
  TavikRun Start(const std::vector<std::string>& dosArguments, const std::string& keys, int timeout_s = 30) {
    return RunOnDriveD(drive_.path(), dosArguments, keys, timeout_s);
  }
  fs::path Folder() const { return drive_.path() / "SONGS"; }
  TempFolder drive_;
};

// Note-on to note-off of the first note of a run, in microseconds.
uint64_t FirstNoteLength_us(const std::vector<MidiMessage>& log, size_t which = 0) {
  std::vector<uint64_t> on, off;
  for (const MidiMessage& m : log) {
    if (!m.out || m.bytes.size() != 3 || (m.bytes[0] & 0xF0) != 0x90) continue;
    (m.bytes[2] > 0 ? on : off).push_back(m.time_us);
  }
  if (which >= on.size() || which >= off.size()) return 0;
  return off[which] - on[which];
}

// The song-number field: two large figures from (208, 40).
struct SongNumberPixels {
  int white = 0;  // lit segments (colour 7 of the waiting state)
  bool digitsAlike = true;
};

SongNumberPixels ReadSongNumber(const Screenshot& shot) {
  SongNumberPixels pixels;
  const uint32_t white = 0xFFFFFF;
  for (int y = 36; y < 84; ++y) {
    for (int x = 208; x < 240; ++x) {
      bool left = shot.At(x, y) == white, right = shot.At(x + 32, y) == white;
      pixels.white += left + right;
      if (left != right) pixels.digitsAlike = false;
    }
  }
  return pixels;
}

TEST_F(MainMenuRun, EmptyDirectoryShowsNoSongAndIgnoresPlayAndTitle) {
  WriteSongFolder(Folder(), NumberedSongs(1), false);
  WriteBytes(Folder() / "PIANODIR.FIL", DirectoryFor({}));
  std::vector<uint8_t> before = ReadBytes(Folder() / "PIANODIR.FIL");
  TavikRun run = Start({"D:\\SONGS"}, "wait 800\nkey P\nwait 800\nkey RET\nwait 800\nkey T\nwait 800\n"
                                 "key -\nwait 800\nscreenshot " + (drive_.path() / "empty.png").string() +
                                 "\nkey Q\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(NotesPlayed(run.midi).empty());
  EXPECT_EQ(ReadBytes(Folder() / "PIANODIR.FIL"), before);
  // "00": two equal lit figures.
  SongNumberPixels number = ReadSongNumber(ReadScreenshot(drive_.path() / "empty.png"));
  EXPECT_GT(number.white, 0);
  EXPECT_TRUE(number.digitsAlike);
}

TEST_F(MainMenuRun, RollKeysStopAtBothEnds) {
  WriteSongFolder(Folder(), NumberedSongs(3));
  TavikRun run = Start({"D:\\SONGS", "/A0"},
                  "wait 500\nkey ROLLUP\nwait 300\nkey P\nwait 1500\n"
                  "key ROLLDOWN\nwait 200\nkey ROLLDOWN\nwait 200\nkey ROLLDOWN\nwait 200\nkey ROLLDOWN\n"
                  "wait 300\nkey P\nwait 1500\nkey Q\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(NotesPlayed(run.midi), (std::vector<int>{61, 63}));
}

TEST_F(MainMenuRun, AutoPlayModes) {
  WriteSongFolder(Folder(), NumberedSongs(3));
  struct Case {
    const char* mode;
    std::string keys;
    int timeout_s;
    int exitCode;
    std::vector<int> notesStart;  // the notes; for a run ended by the timeout, the first ones
  };
  const Case cases[] = {
      {"/A1", "wait 6000\nkey Q\n", 30, 0, {61, 62, 63}},  // stops on the last song
      {"/A2", "", 30, 0, {61, 62, 63}},                    // ends the program itself
      {"/A3", "", 4, 124, {61, 61, 61}},                   // the same song for ever
      {"/A4", "", 4, 124, {61, 62, 63, 61}},               // round again from song 1
      {"/A0", "wait 3000\nkey Q\n", 30, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TavikRun run = Start({"D:\\SONGS", c.mode}, c.keys, c.timeout_s);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    std::vector<int> notes = NotesPlayed(run.midi);
    if (c.exitCode == 124) {
      ASSERT_GE(notes.size(), c.notesStart.size());
      if (std::string(c.mode) == "/A3") {
        EXPECT_EQ(std::count(notes.begin(), notes.end(), 61), static_cast<long>(notes.size()));
      }
      notes.resize(c.notesStart.size());
    }
    EXPECT_EQ(notes, c.notesStart);
  }
}

TEST_F(MainMenuRun, KeyInThePollingWindowComesFirst) {
  WriteSongFolder(Folder(), NumberedSongs(3));
  // Where song 1 ends, from a run without keys.
  TavikRun plain = Start({"D:\\SONGS", "/A1"}, "wait 6000\nkey Q\n");
  uint64_t songOneEnd_us = 0;
  for (const MidiMessage& m : plain.midi) {
    if (m.out && m.bytes.size() == 3 && m.bytes[1] == 61) songOneEnd_us = std::max(songOneEnd_us, m.time_us);
  }
  ASSERT_GT(songOneEnd_us, 0u);
  // ROLL DOWN pressed just after song 1: song 3 plays next, song 2 is passed over.
  TavikRun run = Start({"D:\\SONGS", "/A1"},
                  "wait " + std::to_string(songOneEnd_us / 1000 + 150) + "\nkey ROLLDOWN\nwait 5000\nkey Q\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(NotesPlayed(run.midi), (std::vector<int>{61, 63}));
}

TEST_F(MainMenuRun, EscStopsAutoPlay) {
  std::vector<FixtureSong> songs = NumberedSongs(3, 3000);
  WriteSongFolder(Folder(), songs);
  TavikRun run = Start({"D:\\SONGS", "/A4"}, "wait 1500\nkey ESC\nwait 4000\nkey Q\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(NotesPlayed(run.midi), (std::vector<int>{61}));
}

TEST_F(MainMenuRun, KeyMenu) {
  WriteSongFolder(Folder(), NumberedSongs(3));
  // RET takes the highlighted entry: one step right is "A", so auto-play 1 is on for the P.
  TavikRun autoEntry = Start({"D:\\SONGS", "/A0"},
                        "wait 500\nkey ESC\nwait 300\nkey RIGHT\nwait 300\nkey RET\nwait 500\nkey P\n"
                        "wait 5000\nkey Q\n");
  EXPECT_EQ(autoEntry.exitCode, 0);
  EXPECT_EQ(NotesPlayed(autoEntry.midi), (std::vector<int>{61, 62, 63}));

  // Cursor right stops on the last entry, "Q".
  std::string keys = "wait 500\nkey ESC\n";
  for (int i = 0; i < 8; ++i) keys += "wait 150\nkey RIGHT\n";
  keys += "wait 300\nkey RET\n";
  TavikRun lastEntry = Start({"D:\\SONGS", "/A0"}, keys, 10);
  EXPECT_EQ(lastEntry.exitCode, 0);
  EXPECT_TRUE(NotesPlayed(lastEntry.midi).empty());

  // ESC leaves the menu without a command; a lower-case t then runs the title command at once.
  TavikRun title = Start({"D:\\SONGS", "/A0"},
                    "wait 500\nkey ESC\nwait 300\nkey ESC\nwait 300\nkey ESC\nwait 300\nkey t\n"
                    "wait 500\ntype Hi\nkey RET\nwait 300\nkey RET\nwait 300\nkey RET\nwait 800\nkey Q\n");
  EXPECT_EQ(title.exitCode, 0);
  std::vector<uint8_t> directory = ReadBytes(Folder() / "PIANODIR.FIL");
  auto title1 = directory.begin() + DirectoryEntryOffset(1) + kEntryTitle1;
  EXPECT_EQ(std::string(title1, title1 + kEntryTitleBytes), "Hing 1          ");
}

TEST_F(MainMenuRun, TempoKeysBeforeAPlayAndResetAfterIt) {
  WriteSongFolder(Folder(), {{"LONG.FIL", OneNoteSong(64, 2000)}});
  std::string keys = "wait 500\n";
  for (int i = 0; i < 9; ++i) keys += "key F6\nwait 100\n";  // the ninth finds it at +8 already
  keys += "key P\nwait 3000\nkey P\nwait 4000\nkey Q\n";
  TavikRun run = Start({"D:\\SONGS", "/A0"}, keys);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(NotesPlayed(run.midi).size(), 2u);
  double fast = static_cast<double>(FirstNoteLength_us(run.midi, 0));
  double normal = static_cast<double>(FirstNoteLength_us(run.midi, 1));
  EXPECT_NEAR(normal / fast, 15269.0 / 8770.0, 0.05);  // TempoTable[18] against TempoTable[10]
}

// The menu acts on one key a turn and empties the key buffer before it waits for the next, as
// the original does: two presses one after the other choose sound 2, two that arrive at once
// (one key line of a script) step it once. The play sends the chosen sound.
TEST_F(MainMenuRun, TheSoundKeysStepOncePerTurn) {
  WriteSongFolder(Folder(), NumberedSongs(1));
  const struct {
    const char* keys;
    uint8_t program;
  } cases[] = {{"key DOWN\nwait 100\nkey DOWN\n", 1}, {"key DOWN DOWN\n", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    TavikRun run = Start({"D:\\SONGS", "/A0"}, std::string("wait 500\n") + c.keys + "wait 200\nkey P\nwait 1500\nkey Q\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::vector<uint8_t>> programs;
    for (const MidiMessage& m : run.midi)
      if (m.out && !m.bytes.empty() && (m.bytes[0] & 0xF0) == 0xC0) programs.push_back(m.bytes);
    EXPECT_EQ(programs, (std::vector<std::vector<uint8_t>>{{0xC0, c.program}}));
  }
}

TEST_F(MainMenuRun, SingleFileModePlaysOnceAndEnds) {
  WriteSongFolder(Folder(), {{"PIANO001.FIL", OneNoteSong(61, 300)}, {"LONG.FIL", OneNoteSong(64, 5000)}});
  TavikRun once = Start({"D:\\SONGS\\PIANO001.FIL"},
                   "wait 150\nscreenshot " + (drive_.path() / "single.png").string() + "\n");
  EXPECT_EQ(once.exitCode, 0) << once.err;
  EXPECT_EQ(NotesPlayed(once.midi), (std::vector<int>{61}));
  // Only the dark "88": no lit segment.
  SongNumberPixels number = ReadSongNumber(ReadScreenshot(drive_.path() / "single.png"));
  EXPECT_EQ(number.white, 0);

  TavikRun stopped = Start({"D:\\SONGS\\LONG.FIL", "/A4"}, "wait 1500\nkey ESC\n", 20);
  EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
  EXPECT_EQ(NotesPlayed(stopped.midi), (std::vector<int>{64}));
}

}  // namespace
