// Start-up of the real tavik binary: command line, far memory, paths and the connection.
#include <gtest/gtest.h>

#include "tests/app_fixtures.h"
#include "tests/support/usage_text.h"

namespace {

using namespace app_fixtures;

class StartUpRun : public ::testing::Test {
 protected:
  void SetUp() override { WriteSongFolder(songs_.path() / "SONGS", NumberedSongs(2)); }
  // The program's own Japanese texts, the songs on D:.
  std::vector<std::string> Drive() const {
    return {"--lang", "ja", "--drive", "D=" + songs_.path().string()};
  }
  TempFolder songs_;
};

struct CommandCase {
  std::vector<std::string> arguments;
  std::string keys;
  std::string output;  // after the banner
  int exitCode;
};

TEST_F(StartUpRun, CommandLineCases) {
  songs_.Write("EMPTY.FIL", {});
  const std::string usage = UsageTextUtf8();
  const std::string optionError = Utf8(u8"ｵﾌﾟｼｮﾝが違います\n\a");
  const std::string pathError = Utf8(u8"ﾊﾟｽ名が違います\n");
  const CommandCase cases[] = {
      {{}, "", usage, 1},
      {{"/I3", "/C2"}, "", usage, 1},
      {{"D:\\SONGS", "/C17"}, "", optionError, 1},
      {{"D:\\SONGS/I3/C0"}, "", optionError, 1},
      {{"D:\\SONGS", "/OFF"}, "", optionError, 1},
      {{"D:\\SONGS", "second/A5"}, "", optionError, 1},  // a second path's options still count
      {{"D:\\NOWHERE"}, "", pathError, 1},
      {{"D:\\EMPTY.FIL"}, "", pathError, 1},  // an empty file is not a song, nor a folder
      {{"Y:\\"}, "", pathError, 1},           // no such drive
      {{"D:\\SONGS", "/C16", "/I3", "/G2", "/on", "/A0"}, "wait 500\nkey Q\n", "", 0},
      {{"d:\\songs/a0/c1"}, "wait 500\nkey Q\n", "", 0},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
    RunOptions options;
    options.hostOptions = Drive();
    options.dosArguments = c.arguments;
    options.keys = c.keys;
    options.timeout_s = 30;
    TavikRun run = RunTavikWith(options);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, Banner() + c.output);
  }
}

// A song whose end marker lies past 196608 bytes plays only when the song buffer is larger.
TEST_F(StartUpRun, SongBufferSizeFollowsTheMemoryThereIs) {
  SongBuilder big;
  big.NoteOn(0, 70, 64).Delta(TicksFor(100)).NoteOn(0, 70, 0);
  while (big.Offset() < 200000) big.Raw({0xF5});  // skipped one-byte events
  songs_.Write("BIG.FIL", big.End().Build());
  struct Case {
    int memoryKb;
    bool plays;
    std::string output;
  };
  const Case cases[] = {
      {512, true, ""},   // 327680 bytes
      {270, true, ""},   // 262144 bytes
      {260, false, ""},  // 196608: the end marker is not loaded, so the song is malformed
      {69, false, Utf8(u8"メモリが足りません")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.memoryKb);
    RunOptions options;
    options.hostOptions = Drive();
    options.hostOptions.insert(options.hostOptions.end(), {"--memory", std::to_string(c.memoryKb)});
    options.dosArguments = {"D:\\BIG.FIL"};
    options.keys = "wait 3000\nkey RET\n";  // answers the "Data Error" screen when it is shown
    options.timeout_s = 30;
    TavikRun run = RunTavikWith(options);
    EXPECT_EQ(run.exitCode, c.output.empty() ? 0 : 1) << run.err;
    EXPECT_TRUE(run.out.starts_with(Banner() + c.output)) << run.out;
    EXPECT_EQ(NotesPlayed(run.midi), c.plays ? std::vector<int>{70} : std::vector<int>{});
  }
}

TEST_F(StartUpRun, ConnectionWithoutTheBoard) {
  RunOptions forced;
  forced.hostOptions = Drive();
  forced.hostOptions.push_back("--no-board");
  forced.dosArguments = {"D:\\SONGS", "/I0"};
  TavikRun failed = RunTavikWith(forced);
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.out, Banner() + Utf8(u8"I/F の準備ができていません\n\a"));

  // Without /I the RS-232C port is taken, and the song still reaches the instrument.
  RunOptions fallback = forced;
  fallback.dosArguments = {"D:\\SONGS"};
  fallback.keys = "wait 3000\nscreenshot " + (songs_.path() / "rs.png").string() + "\nkey Q\n";
  TavikRun rs = RunTavikWith(fallback);
  EXPECT_EQ(rs.exitCode, 0) << rs.err;
  EXPECT_EQ(rs.out, Banner());
  EXPECT_EQ(NotesPlayed(rs.midi), (std::vector<int>{61, 62}));

  RunOptions board = fallback;
  board.hostOptions = Drive();
  board.keys = "wait 3000\nscreenshot " + (songs_.path() / "midi.png").string() + "\nkey Q\n";
  TavikRun midi = RunTavikWith(board);
  EXPECT_EQ(midi.exitCode, 0);

  // The connection field (48, 147) reads " RS " in one and "MIDI" in the other.
  Screenshot rsShot = ReadScreenshot(songs_.path() / "rs.png");
  Screenshot midiShot = ReadScreenshot(songs_.path() / "midi.png");
  ASSERT_TRUE(rsShot.valid() && midiShot.valid());
  int differing = 0, rsBlankColumns = 0;
  for (int x = 48; x < 80; ++x) {
    bool rsInk = false;
    for (int y = 147; y < 163; ++y) {
      if (rsShot.At(x, y) != midiShot.At(x, y)) ++differing;
      if (rsShot.At(x, y) != rsShot.At(48, 147)) rsInk = true;
    }
    if (!rsInk) ++rsBlankColumns;
  }
  EXPECT_GT(differing, 0);
  EXPECT_GE(rsBlankColumns, 8);  // the leading blank of " RS "
}

}  // namespace
