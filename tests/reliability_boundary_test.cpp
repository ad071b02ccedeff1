// The drive boundary, through the real tavik binary: no DOS path the program is given or walks
// to (".." chains, "D:\..\..", host separators, links inside the drive that lead out of it,
// control bytes in a name) reads, plays or writes anything outside the mounted folder, and a
// drive mounted ":ro" is never written by any command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "tests/app_fixtures.h"

namespace {

using namespace app_fixtures;

// Everything under a folder: each entry's bytes (a link's target), size and change time.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    struct stat info {};
    lstat(p.c_str(), &info);
    std::string state = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
                        std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + " ";
    if (it->is_symlink()) {
      state += "-> " + fs::read_symlink(p).string();
    } else if (it->is_regular_file()) {
      std::vector<uint8_t> bytes = ReadBytes(p);
      state += std::string(bytes.begin(), bytes.end());
    }
    // Named by its own path: fs::relative would follow a link to its target's name, and the
    // link's state would then stand for the target's.
    entries[p.lexically_relative(root).string()] = state;
  }
  return entries;
}

// A drive folder with a song folder, links out of it, and songs beside it that play notes 100
// and 101: hearing either means a path led out of the drive.
class DriveBoundary : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSongFolder(Drive() / "SONGS", NumberedSongs(2));
    WriteSongFolder(root_.path() / "OUTSIDE", {{"PIANO001.FIL", OneNoteSong(100)}});
    WriteBytes(root_.path() / "OUTSIDE.FIL", OneNoteSong(101));
    fs::create_symlink(root_.path() / "OUTSIDE", Drive() / "LINKOUT");
    fs::create_symlink(root_.path() / "OUTSIDE.FIL", Drive() / "LINK.FIL");
    fs::create_symlink(root_.path() / "OUTSIDE" / "PIANO001.FIL", Drive() / "SONGS" / "PIANO009.FIL");
  }
  fs::path Drive() const { return root_.path() / "drive"; }
  TavikRun Run(const std::vector<std::string>& dosArguments, const std::string& keys, bool readOnly = false) {
    RunOptions options;
    options.hostOptions = {"--drive", "D=" + Drive().string() + (readOnly ? ":ro" : "")};
    options.dosArguments = dosArguments;
    options.keys = keys;
    options.timeout_s = 30;
    return RunTavikWith(options);
  }
  std::map<std::string, std::string> Outside() const {
    std::map<std::string, std::string> all = Snapshot(root_.path());
    std::erase_if(all, [](const auto& e) { return e.first.rfind("drive", 0) == 0; });
    return all;
  }
  TempFolder root_;
};

TEST_F(DriveBoundary, NoPathLeadsOutOfTheDrive) {
  struct Case {
    std::string path;
    int exitCode;
    std::vector<int> notes;  // what P then plays (folder) or the single file plays
  };
  const std::vector<Case> cases = {
      {"D:\\SONGS\\PIANO001.FIL", 0, {61}},              // inside: the file plays
      {"D:\\SONGS\\..\\..\\..\\SONGS", 0, {61}},         // ".." at the root stays there
      {"D:\\..\\OUTSIDE", 1, {}},
      {"D:\\..\\..\\..\\OUTSIDE.FIL", 1, {}},
      {"..\\..\\OUTSIDE", 1, {}},
      {"D:\\LINKOUT", 1, {}},                             // a link to a folder outside
      {"D:\\LINKOUT\\PIANO001.FIL", 1, {}},
      {"D:\\LINK.FIL", 1, {}},                            // a link to a file outside
      {"D:\\SONGS\\PIANO009.FIL", 1, {}},
      {"D:\\SONGS\\..\\../OUTSIDE", 1, {}},               // a host separator: an option to DOS
      {"D:\\SONGS\\\\PIANO001.FIL", 1, {}},
      {"D:\\SONGS\\PIANO001.FIL\x01", 1, {}},             // control bytes in a name
      {"D:\\SONGS\x1b\\PIANO001.FIL", 1, {}},
  };
  const auto outside = Outside();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TavikRun run = Run({c.path, "/A0"}, "wait 800\nkey P\nwait 1500\nkey Q\nwait 300\nkey Q\n");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(NotesPlayed(run.midi), c.notes);
  }
  EXPECT_EQ(Outside(), outside);
}

TEST_F(DriveBoundary, TheBrowserNeverShowsOrEntersALinkOut) {
  // D opens the browser in D:\SONGS; DOWN, RET takes its parent, the root; DOWN, RET enters the
  // first folder listed there, and RET plays its first song. By name LINKOUT would be first: it
  // must not be listed, so SONGS is entered. A folder inside that sorts before it is entered.
  const std::string keys =
      "wait 800\nkey D\nwait 500\nkey DOWN\nkey RET\nwait 500\nkey DOWN\nkey RET\nwait 800\nkey RET\n"
      "wait 1500\nkey Q\nwait 300\nkey Q\n";
  TavikRun run = Run({"D:\\SONGS", "/A0"}, keys);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(NotesPlayed(run.midi), (std::vector<int>{61}));

  WriteSongFolder(Drive() / "ALPHA", {{"PIANO001.FIL", OneNoteSong(70)}});
  TavikRun inside = Run({"D:\\SONGS", "/A0"}, keys);
  EXPECT_EQ(NotesPlayed(inside.midi), (std::vector<int>{70}));
}

TEST_F(DriveBoundary, AReadOnlyDriveIsNeverWritten) {
  WriteSongFolder(Drive() / "NODIR", NumberedSongs(2), false);
  const auto before = Snapshot(root_.path());
  // Record (refused before the take: Q), title (the song save refused), build a directory for a
  // folder without one (refused), and single-file play. Each refused save ends with 1.
  const char* scripts[] = {
      "wait 800\nkey R\nwait 300\nkey RET\nwait 500\nmidi 90 3C 40\nwait 300\nkey RET\nwait 1000\nkey Q\n"
      "wait 1000\nkey Q\nwait 1000\nkey Q\n",
      "wait 800\nkey T\nwait 300\ntype New\nkey RET\nwait 200\nkey RET\nwait 300\nkey RET\nwait 1000\nkey Q\n"
      "wait 1000\nkey Q\nwait 1000\nkey Q\n",
  };
  for (const char* script : scripts) {
    TavikRun run = Run({"D:\\SONGS", "/A0"}, script, true);
    EXPECT_EQ(run.exitCode, 1) << run.err;
  }
  // The browser first (RET keeps the folder), then the question.
  TavikRun build = Run({"D:\\NODIR", "/A0"},
                       "wait 800\nkey RET\nwait 800\nkey Y\nwait 1000\nkey Q\nwait 1000\nkey Q\nwait 1000\nkey Q\n", true);
  EXPECT_EQ(build.exitCode, 1) << build.err;
  TavikRun single = Run({"D:\\SONGS\\PIANO002.FIL"}, "wait 3000\n", true);
  EXPECT_EQ(single.exitCode, 0);
  EXPECT_EQ(NotesPlayed(single.midi), (std::vector<int>{62}));
  EXPECT_EQ(Snapshot(root_.path()), before);
}

TEST_F(DriveBoundary, ASaveThroughDotDotLandsInsideTheDrive) {
  const auto outside = Outside();
  TavikRun run = Run({"D:\\..\\..\\SONGS", "/A0"},
                     "wait 800\nkey R\nwait 300\nkey RET\nwait 500\nmidi 90 3C 40\nwait 300\nkey RET\n"
                     "wait 1000\nkey Q\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::exists(Drive() / "SONGS" / "PIANO003.FIL"));
  EXPECT_EQ(Outside(), outside);
}

}  // namespace
