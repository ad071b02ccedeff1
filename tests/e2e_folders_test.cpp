// Folders in the real tavik binary: a folder without a directory file at start-up (browser, then
// the create question) and the D command.
#include <gtest/gtest.h>

#include "formats/directory_layout.h"
#include "tests/app_fixtures.h"

namespace {

using namespace app_fixtures;

FixtureSong SongWithNote(const std::string& name, int note) { return {name, OneNoteSong(note, 300, name)}; }

class FoldersRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // D:\EMPTY holds two songs but no directory; D:\OTHER has one; the binary's copy sends the
    // set-up bytes C0 05 at every folder entry.
    WriteSongFolder(drive_.path() / "EMPTY", {SongWithNote("PIANO001.FIL", 61), SongWithNote("PIANO002.FIL", 62)},
                    false);
    WriteSongFolder(drive_.path() / "OTHER", {SongWithNote("PIANO001.FIL", 71)});
    binary_ = program_.path() / "tavik";
    fs::copy_file(TAVIK_BINARY, binary_);
    WriteBytes(program_.path() / "TAVIK.INI", {'C', '0', ' ', '0', '5', '\r', '\n'});
  }
  TavikRun Start(const std::vector<std::string>& dosArguments, const std::string& keys) {
    RunOptions options;
    options.hostOptions = {"--drive", "D=" + drive_.path().string()};
    options.dosArguments = dosArguments;
    options.keys = keys;
    options.timeout_s = 30;
    options.binary = binary_;
    return RunTavikWith(options);
  }
  TempFolder drive_, program_;
  fs::path binary_;
};

int CountSetupMessages(const TavikRun& run) {
  int count = 0;
  for (const MidiMessage& m : run.midi) count += m.out && m.bytes == std::vector<uint8_t>{0xC0, 0x05};
  return count;
}

TEST_F(FoldersRun, NoDirectoryAtStartYesBuildsOne) {
  // The browser opens in D:\EMPTY; RET on its first item keeps that folder; Y builds.
  TavikRun run = Start({"D:\\EMPTY"}, "wait 800\nkey RET\nwait 800\nkey Y\nwait 4000\nkey Q\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<uint8_t> directory = ReadBytes(drive_.path() / "EMPTY" / "PIANODIR.FIL");
  ASSERT_EQ(directory.size(), kDirectoryBytes);
  EXPECT_EQ(directory[kDirectoryCountPlusOne], 3);
  EXPECT_EQ(NotesPlayed(run.midi), (std::vector<int>{61, 62}));  // auto-play from song 1
  EXPECT_EQ(CountSetupMessages(run), 1);
}

TEST_F(FoldersRun, NoDirectoryAtStartNoEndsAfterTheSetupBytes) {
  TavikRun run = Start({"D:\\EMPTY"}, "wait 800\nkey RET\nwait 800\nkey n\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(fs::exists(drive_.path() / "EMPTY" / "PIANODIR.FIL"));
  EXPECT_EQ(CountSetupMessages(run), 1);
  EXPECT_TRUE(NotesPlayed(run.midi).empty());
}

TEST_F(FoldersRun, NoDirectoryAtStartEscReopensTheBrowser) {
  // ESC at the question: the browser again; ".." to the root, then OTHER, which has a directory.
  TavikRun run = Start({"D:\\EMPTY"},
                       "wait 800\nkey RET\nwait 800\nkey ESC\nwait 800\nkey DOWN\nwait 300\nkey RET\n"
                       "wait 800\nkey DOWN\nwait 300\nkey DOWN\nwait 300\nkey RET\nwait 3000\nkey Q\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(fs::exists(drive_.path() / "EMPTY" / "PIANODIR.FIL"));
  EXPECT_EQ(NotesPlayed(run.midi), (std::vector<int>{71}));
}

TEST_F(FoldersRun, DirectoryCommandAcrossTwoColumnsAndBack) {
  // The root lists A01..A12, OTHER and ZZ after the first item: ZZ is item 14, in the right column.
  for (int i = 1; i <= 12; ++i) fs::create_directories(drive_.path() / ("A" + std::string(i < 10 ? "0" : "") + std::to_string(i)));
  fs::remove_all(drive_.path() / "EMPTY");
  WriteSongFolder(drive_.path() / "ZZ", {SongWithNote("PIANO001.FIL", 80)});
  TavikRun run = Start({"D:\\OTHER", "/A0"},
                       // D: ".." to the root, right to A12, down to OTHER and ZZ, RET opens ZZ.
                       "wait 800\nkey D\nwait 800\nkey DOWN\nwait 300\nkey RET\nwait 800\nkey RIGHT\nwait 300\n"
                       "key DOWN\nwait 300\nkey DOWN\nwait 300\nkey RET\nwait 1000\nkey P\nwait 1500\n"
                       // D again: the browser starts in D:\OTHER; ESC after moving to the root
                       // puts the program back in ZZ.
                       "key D\nwait 800\nkey DOWN\nwait 300\nkey RET\nwait 800\nkey ESC\nwait 800\nkey P\n"
                       "wait 1500\nkey Q\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(NotesPlayed(run.midi), (std::vector<int>{80, 80}));
  EXPECT_EQ(CountSetupMessages(run), 2);  // start-up and the folder entry after the first D
}

}  // namespace
