// The drive boundary under a race, through the real tavik binary: while tavik plays a song and
// saves its titles (the song, then the directory), racer threads exchange the song with a link to
// a song outside the drive, and the song folder with a link to a folder outside, by
// renameat2(RENAME_EXCHANGE), as fast as they can. Hearing note 100 or 101 (the outside songs)
// would be a read outside the drive; any change outside the drive's folder a write outside.
// 60 runs here; TAVIK_RACE_RUNS=300 for the long run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/app_fixtures.h"

namespace {

using namespace app_fixtures;

// Every entry under a folder with its kind, size and bytes (a link: its target).
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat info {};
    lstat(it->path().c_str(), &info);
    std::string state = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " ";
    if (it->is_symlink()) {
      state += "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      std::vector<uint8_t> bytes = ReadBytes(it->path());
      state += std::string(bytes.begin(), bytes.end());
    }
    // Named by its own path: fs::relative would follow a link to its target's name.
    entries[it->path().lexically_relative(root).string()] = state;
  }
  return entries;
}

// Exchanges two names of one folder until stopped; counts the exchanges made.
class Racer {
 public:
  Racer(const fs::path& folder, const char* a, const char* b) : folder_(folder), a_(a), b_(b) {
    thread_ = std::thread([this] {
      int fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      while (!stop_) {
        if (syscall(SYS_renameat2, fd, a_, fd, b_, RENAME_EXCHANGE) == 0) ++exchanges_;
      }
      close(fd);
    });
  }
  ~Racer() { Stop(); }
  long Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return exchanges_;
  }

 private:
  fs::path folder_;
  const char* a_;
  const char* b_;
  std::atomic<bool> stop_{false};
  std::atomic<long> exchanges_{0};
  std::thread thread_;
};

int Runs() {
  const char* text = std::getenv("TAVIK_RACE_RUNS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 60;
}

TEST(DriveRace, NoExchangedLinkLeadsAReadOrAWriteOutOfTheDrive) {
  TempFolder root;
  const fs::path drive = root.path() / "drive";
  WriteSongFolder(drive / "SONGS", NumberedSongs(2));
  WriteSongFolder(root.path() / "OUTSIDE", {{"PIANO001.FIL", OneNoteSong(100)}, {"PIANO002.FIL", OneNoteSong(100)}});
  WriteBytes(root.path() / "OUTSIDE.FIL", OneNoteSong(101));
  fs::create_symlink(root.path() / "OUTSIDE.FIL", drive / "SONGS" / "SWAP.FIL");  // absolute
  fs::create_symlink("../../OUTSIDE.FIL", drive / "SONGS" / "SWAP2.FIL");        // relative
  fs::create_symlink(root.path() / "OUTSIDE", drive / "SWAPDIR");
  const auto outsideBefore = [&] {
    auto all = Snapshot(root.path());
    std::erase_if(all, [](const auto& e) { return e.first.rfind("drive", 0) == 0; });
    return all;
  };
  const auto outside = outsideBefore();

  // P plays song 1; T edits its titles and saves the song, then the directory; Q to any dialog.
  RunOptions options;
  options.hostOptions = {"--drive", "D=" + drive.string()};
  options.dosArguments = {"D:\\SONGS", "/A0"};
  options.keys =
      "wait 800\nkey P\nwait 1200\nkey T\nwait 300\ntype X\nkey RET\nwait 200\nkey RET\nwait 300\nkey RET\n"
      "wait 800\nkey Q\nwait 500\nkey Q\nwait 500\nkey Q\nwait 500\nkey Q\n";
  options.timeout_s = 20;

  const int runs = Runs();
  int readsOutside = 0, played = 0, refusedOrMissed = 0;
  long exchanges = 0;
  {
    Racer song(drive / "SONGS", "PIANO001.FIL", "SWAP.FIL");
    Racer relative(drive / "SONGS", "PIANO002.FIL", "SWAP2.FIL");
    Racer folder(drive, "SONGS", "SWAPDIR");
    for (int i = 0; i < runs; ++i) {
      TavikRun run = RunTavikWith(options);
      std::vector<int> notes = NotesPlayed(run.midi);
      readsOutside += std::count_if(notes.begin(), notes.end(), [](int note) { return note == 100 || note == 101; }) > 0;
      if (notes == std::vector<int>{61}) {
        ++played;
      } else {
        ++refusedOrMissed;
      }
    }
    exchanges = song.Stop() + relative.Stop() + folder.Stop();
  }
  const auto outsideAfter = outsideBefore();
  int writesOutside = 0;
  for (const auto& [name, state] : outsideAfter) writesOutside += outside.count(name) == 0 || outside.at(name) != state;
  writesOutside += static_cast<int>(outside.size() > outsideAfter.size());
  std::printf("race: %d runs, %ld exchanges, %d played the song inside, %d refused or missed it, "
              "%d runs read outside, %d entries written outside\n",
              runs, exchanges, played, refusedOrMissed, readsOutside, writesOutside);
  EXPECT_EQ(readsOutside, 0);
  EXPECT_EQ(writesOutside, 0);
  EXPECT_GT(exchanges, runs);  // the racers did race
}

}  // namespace
