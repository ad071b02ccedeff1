// What the real tavik binary does so that no song is lost or written over: the directory of one
// folder never carries entries of another, takes that the disk refuses stay in memory, failed saves
// end with exit code 1 and a line saying what was not saved, and new songs get numbers of their own.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/app_fixtures.h"

namespace {

using namespace app_fixtures;

class DataSafetyRun : public ::testing::Test {
 protected:
  TavikRun Start(const std::string& folder, const std::string& keys, int timeout_s = 40) {
    RunOptions options;
    options.hostOptions = {"--drive", "D=" + drive_.path().string()};
    options.dosArguments = {"D:\\" + folder, "/A0"};
    options.keys = keys;
    options.timeout_s = timeout_s;
    return RunTavikWith(options);
  }
  fs::path Folder(const std::string& name) const { return drive_.path() / name; }
  TempFolder drive_;
};

// From BIG (three songs) the D command goes to SMALL, whose PIANODIR.FIL is short: nothing of
// BIG's directory may be shown, played or saved there.
TEST_F(DataSafetyRun, AShortDirectoryFileNeverCarriesTheFolderReadBefore) {
  struct Case {
    const char* what;
    size_t bytes;           // of SMALL's directory file
    std::vector<int> notes;  // played after stepping down twice and P
  };
  const Case cases[] = {{"empty", 0, {}}, {"one entry", 96, {71}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(drive_.path() / "BIG");
    fs::remove_all(drive_.path() / "SMALL");
    WriteSongFolder(Folder("BIG"), NumberedSongs(3));
    // SMALL holds three song files too, but its directory names at most the first.
    std::vector<FixtureSong> small;
    for (int n = 1; n <= 3; ++n) small.push_back({"PIANO00" + std::to_string(n) + ".FIL", OneNoteSong(70 + n)});
    WriteSongFolder(Folder("SMALL"), small);
    std::vector<uint8_t> directory = DirectoryFor({small[0]});
    directory.resize(c.bytes);
    WriteBytes(Folder("SMALL") / "PIANODIR.FIL", directory);

    // D, ".." to the root, down past BIG to SMALL; two steps down, P; then a title save (T does
    // nothing without a song on show).
    TavikRun run = Start("BIG",
                         "wait 800\nkey D\nwait 800\nkey DOWN\nwait 300\nkey RET\nwait 800\nkey DOWN\n"
                         "wait 300\nkey DOWN\nwait 300\nkey RET\nwait 1000\nkey ROLLDOWN\nwait 200\n"
                         "key ROLLDOWN\nwait 200\nkey P\nwait 2000\nkey T\nwait 300\ntype X\nkey RET\n"
                         "wait 200\nkey RET\nwait 300\nkey RET\nwait 800\nkey Q\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(NotesPlayed(run.midi), c.notes);
    std::vector<uint8_t> saved = ReadBytes(Folder("SMALL") / "PIANODIR.FIL");
    if (c.bytes == 0) {
      EXPECT_TRUE(saved.empty());
      continue;
    }
    ASSERT_EQ(saved.size(), 6144u);
    EXPECT_EQ(saved[16 + 48], 'X');
    EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 96, saved.end()), std::vector<uint8_t>(6144 - 96, 0));
  }
}

}  // namespace
