// Saves killed at random moments: a child process saves a song and its directory over and over
// (each save a new version of a different length) and is killed with SIGKILL after a random
// delay; after every kill each file is whole, one of the versions saved (never a shorter or
// mixed one), and the program started again on the folder lists the directory and plays the
// song. 100 saves here; TAVIK_KILL_SAVES=1000 (bench/kill_saves.sh) makes the long run. Then the
// record command's saves of the real binary, killed the same way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "formats/directory_layout.h"
#include "library/song_files.h"
#include "tests/app_fixtures.h"

namespace {

using namespace app_fixtures;

// Version k of the song and of the directory: lengths differ from one version to the next, and
// the version number stands in carried header bytes, so each file tells which version it is.
std::vector<uint8_t> SongVersion(uint32_t k) {
  std::vector<uint8_t> song = OneNoteSong(40 + static_cast<int>(k % 40), 200, "Version " + std::to_string(k));
  song.resize(512 + (k * 7919) % 60000, 0);
  for (int i = 0; i < 4; ++i) song[1 + i] = static_cast<uint8_t>(k >> (8 * i));
  return song;
}

std::vector<uint8_t> DirectoryVersion(uint32_t k) {
  std::vector<uint8_t> image = DirectoryFor({{"PIANO001.FIL", SongVersion(k)}});
  for (int i = 0; i < 4; ++i) image[1 + i] = static_cast<uint8_t>(k >> (8 * i));
  return image;
}

// The version a file holds, or nullopt when it is not exactly one of them.
template <typename Make>
std::optional<uint32_t> VersionOf(const std::vector<uint8_t>& bytes, Make make) {
  if (bytes.size() < 5) return std::nullopt;
  uint32_t k = bytes[1] | bytes[2] << 8 | bytes[3] << 16 | static_cast<uint32_t>(bytes[4]) << 24;
  if (make(k) != bytes) return std::nullopt;
  return k;
}

// In the child: the directory of the song on the disk when it lags behind, then versions from
// `from` on, the song then its directory, until killed.
[[noreturn]] void SaveForever(const fs::path& folder, uint32_t from, bool directoryBehind) {
  // A bare machine: nothing of the child's may be left behind when it is killed.
  MachineConfig config;
  config.drives = {{'C', folder.string(), false}};
  config.consoleOut = [](const std::string&) {};
  Machine machine(std::move(config));
  machine.MakeCurrent();
  if (directoryBehind) {
    std::vector<uint8_t> directory = DirectoryVersion(from - 1);
    if (SaveFile("PIANODIR.FIL", directory.data(), kDirectoryBytes) != 0) _exit(4);
  }
  for (uint32_t k = from;; ++k) {
    std::vector<uint8_t> song = SongVersion(k), directory = DirectoryVersion(k);
    if (SaveFile("PIANO001.FIL", song.data(), static_cast<uint32_t>(song.size())) != 0) _exit(3);
    if (SaveFile("PIANODIR.FIL", directory.data(), kDirectoryBytes) != 0) _exit(4);
  }
}

TEST(KilledSaves, EveryFileIsOneWholeVersionAndTheProgramReadsIt) {
  const char* wanted = std::getenv("TAVIK_KILL_SAVES");
  const uint32_t saves = wanted != nullptr ? static_cast<uint32_t>(std::atoi(wanted)) : 100;
  TempFolder drive;
  WriteBytes(drive.path() / "PIANO001.FIL", SongVersion(0));
  WriteBytes(drive.path() / "PIANODIR.FIL", DirectoryVersion(0));

  std::mt19937 random(20240611);
  uint32_t songAt = 0, directoryAt = 0;  // the versions on the disk
  int kills = 0;
  useconds_t longest_us = 6000;  // grows while kills come too early for any save (a slow build)
  while (songAt < saves) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) SaveForever(drive.path(), songAt + 1, directoryAt != songAt);
    // Kill anywhere from before the first write to a few saves in.
    usleep(std::uniform_int_distribution<useconds_t>(0, longest_us)(random));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself: " << WEXITSTATUS(status);
    ++kills;

    std::optional<uint32_t> song = VersionOf(ReadBytes(drive.path() / "PIANO001.FIL"), SongVersion);
    std::optional<uint32_t> directory = VersionOf(ReadBytes(drive.path() / "PIANODIR.FIL"), DirectoryVersion);
    ASSERT_TRUE(song.has_value()) << "the song is not a whole version after kill " << kills;
    ASSERT_TRUE(directory.has_value()) << "the directory is not a whole version after kill " << kills;
    // Never back, and the directory is the song's version or the one before it.
    ASSERT_GE(*song, songAt);
    ASSERT_GE(*directory, directoryAt);
    ASSERT_TRUE(*directory == *song || *directory + 1 == *song) << *song << " " << *directory;
    if (*song == songAt && *directory == directoryAt) {
      longest_us = std::min<useconds_t>(longest_us * 2, 2'000'000);
    } else if (longest_us > 6000) {
      longest_us /= 2;
    }
    songAt = *song;
    directoryAt = *directory;
  }
  RecordProperty("kills", kills);
  RecordProperty("versions", static_cast<int>(songAt));

  // Started again on the folder, the program lists the directory and plays the song.
  RunOptions options;
  options.hostOptions = {"--drive", "D=" + drive.path().string()};
  options.dosArguments = {"D:\\", "/A0"};
  options.keys = "wait 800\nkey P\nwait 2000\nkey Q\n";
  TavikRun run = RunTavikWith(options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<uint8_t> song = ReadBytes(drive.path() / "PIANO001.FIL");
  uint32_t k = *VersionOf(song, SongVersion);
  EXPECT_EQ(NotesPlayed(run.midi), (std::vector<int>{40 + static_cast<int>(k % 40)}));
  // What the DOS layer left beside the files when it was killed is never listed as a song.
  for (const auto& e : fs::directory_iterator(drive.path())) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "PIANO001.FIL" || name == "PIANODIR.FIL" || name.rfind(".tavik-save-", 0) == 0) << name;
  }
}

// The record command's saves killed at random moments: the real binary records take after take
// into a folder and is killed with SIGKILL after a random delay. Every entry of the directory left
// on the disk names a file that is there (the song is saved before the entry that names it).
// 60 runs here; TAVIK_KILL_RECORDINGS=300 makes the long run.
TEST(KilledRecordings, NoEntryIsLeftWithoutItsFile) {
  const char* wanted = std::getenv("TAVIK_KILL_RECORDINGS");
  const int runs = wanted != nullptr ? std::atoi(wanted) : 60;
  TempFolder drive, scratch;
  std::string keys = "wait 500\n";
  for (int take = 0; take < 40; ++take) {
    keys += "key R\nwait 100\nkey RET\nwait 50\nmidi 90 3C 40\nwait 50\nkey RET\nwait 100\n";
  }
  WriteBytes(scratch.path() / "keys", std::vector<uint8_t>(keys.begin(), keys.end()));
  const std::string keysPath = (scratch.path() / "keys").string();
  const std::string driveOption = "D=" + drive.path().string();

  std::mt19937 random(20251220);
  useconds_t longest_us = 300000;
  int orphans = 0, songsSaved = 0;
  for (int run = 0; run < runs; ++run) {
    fs::remove_all(drive.path() / "SONGS");
    WriteSongFolder(drive.path() / "SONGS", NumberedSongs(2));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl(TAVIK_BINARY, TAVIK_BINARY, "--headless", "--midi-out", "none", "--timeout", "600", "--keys",
            keysPath.c_str(), "--drive", driveOption.c_str(), "D:\\SONGS", "/A0", static_cast<char*>(nullptr));
      _exit(127);
    }
    usleep(std::uniform_int_distribution<useconds_t>(0, longest_us)(random));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    std::vector<uint8_t> directory = ReadBytes(drive.path() / "SONGS" / "PIANODIR.FIL");
    ASSERT_EQ(directory.size(), size_t{kDirectoryBytes}) << "the directory is not whole after run " << run;
    int count = 0;
    while (count < kDirectoryMaxEntries && directory[DirectoryEntryOffset(count + 1)] != 0) {
      const uint8_t* field = directory.data() + DirectoryEntryOffset(count + 1) + kEntryName;
      std::string name(field, field + 8), extension(field + 8, field + kEntryNameBytes);
      name = name.substr(0, name.find(' ')) + "." + extension.substr(0, extension.find(' '));
      if (!fs::exists(drive.path() / "SONGS" / name)) ++orphans;
      ++count;
    }
    songsSaved += count - 2;
    // Kills that come before the first take's save tell nothing: wait longer next time.
    if (count == 2) longest_us = std::min<useconds_t>(longest_us * 3 / 2, 5'000'000);
  }
  RecordProperty("runs", runs);
  RecordProperty("songs_saved", songsSaved);
  EXPECT_GT(songsSaved, runs / 2) << "the kills came too early to test anything";
  EXPECT_EQ(orphans, 0);
}

}  // namespace
