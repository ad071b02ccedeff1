// Saves into a disk image killed at random moments: a child process saves a song and its
// directory onto drive C:, an image, over and over (each version of a different length) and is
// killed with SIGKILL after a random delay. After every kill the image mounts, fsck.fat -n finds
// its sectors sound, and it holds one whole version of each file (the old or a newer one, never
// a mix); saved as one batch, the song and its directory are always of one version. At the end
// tavik plays the song from the image, and the next save removes what the killed saves left
// beside it. 60 saves a form here;
// TAVIK_KILL_SAVES=1000 (bench/kill_saves.sh) makes the long run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>

#include "formats/directory_layout.h"
#include "library/song_files.h"
#include "machine/image_volume.h"
#include "tests/app_fixtures.h"
#include "tests/support/disk_images.h"

namespace {

using namespace app_fixtures;
namespace di = disk_images;

// Version k of a file: the song, or the directory; its first bytes after the first tell k.
std::vector<uint8_t> Version(uint32_t k, bool directory) {
  std::vector<uint8_t> song = OneNoteSong(40 + static_cast<int>(k % 40), 200, "Version " + std::to_string(k));
  song.resize(512 + (k * 7919) % 60000, 0);
  std::vector<uint8_t> bytes = directory ? DirectoryFor({FixtureSong{"PIANO001.FIL", song}}) : song;
  for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<uint8_t>(k >> (8 * i));
  return bytes;
}

std::optional<uint32_t> VersionOf(const std::vector<uint8_t>& bytes, bool directory) {
  if (bytes.size() < 5) return std::nullopt;
  uint32_t k = bytes[1] | bytes[2] << 8 | bytes[3] << 16 | static_cast<uint32_t>(bytes[4]) << 24;
  if (Version(k, directory) != bytes) return std::nullopt;
  return k;
}

// A file of the image as a freshly mounted volume reads it; empty when it cannot.
std::vector<uint8_t> ImageFile(const fs::path& image, const std::string& name) {
  ImageVolume volume(image.string(), true);
  std::unique_ptr<VolumeFile> file;
  if (volume.CheckReady() != 0 || volume.Open({name}, false, file) != 0) return {};
  std::vector<uint8_t> bytes(70000);
  size_t done = 0;
  if (file->Read(bytes.data(), bytes.size(), done) != 0) return {};
  bytes.resize(done);
  return bytes;
}

// Batched: each song and its directory in one batch of saves (one write of the image).
[[noreturn]] void SaveForever(const fs::path& image, uint32_t from, bool directoryBehind, bool batched) {
  MachineConfig config;
  config.drives = {{'C', image.string(), false}};
  config.consoleOut = [](const std::string&) {};
  Machine machine(std::move(config));
  machine.MakeCurrent();
  if (directoryBehind && SaveFile("PIANODIR.FIL", Version(from - 1, true).data(), kDirectoryBytes) != 0) _exit(4);
  for (uint32_t k = from;; ++k) {
    std::vector<uint8_t> song = Version(k, false), directory = Version(k, true);
    if (batched) DosBeginSaves();
    if (SaveFile("PIANO001.FIL", song.data(), static_cast<uint32_t>(song.size())) != 0) _exit(3);
    if (SaveFile("PIANODIR.FIL", directory.data(), kDirectoryBytes) != 0) _exit(4);
    if (batched && DosEndSaves() != 0) _exit(5);
  }
}

struct Form {
  const char* name;
  const char* floppy;
  bool d88;
  bool batched;
};

class KilledImageSaves : public ::testing::TestWithParam<Form> {};

TEST_P(KilledImageSaves, EveryImageMountsIsSoundAndHoldsOneWholeVersion) {
  const char* wanted = std::getenv("TAVIK_KILL_SAVES");
  const uint32_t saves = wanted != nullptr ? static_cast<uint32_t>(std::atoi(wanted)) : 60;
  TempFolder folder;
  fs::path image = folder.path() / (std::string("songs.") + (GetParam().d88 ? "d88" : "img"));
  fs::path raw = folder.path() / "sectors.raw";
  di::MakeImage(raw, di::FloppyNamed(GetParam().floppy));
  di::PutFile(raw, "PIANO001.FIL", Version(0, false));
  di::PutFile(raw, "PIANODIR.FIL", Version(0, true));
  di::WriteFile(image, GetParam().d88 ? di::WrapD88(di::ReadFile(raw)) : di::ReadFile(raw));

  std::mt19937 random(20261220);
  uint32_t songAt = 0, directoryAt = 0;
  int kills = 0;
  useconds_t longest_us = 20000;
  while (songAt < saves) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) SaveForever(image, songAt + 1, directoryAt != songAt, GetParam().batched);
    usleep(std::uniform_int_distribution<useconds_t>(0, longest_us)(random));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself: " << WEXITSTATUS(status);
    ++kills;

    std::string error;
    ASSERT_TRUE(ImageVolume::Mountable(image.string(), error)) << "after kill " << kills << ": " << error;
    std::vector<uint8_t> bytes = di::ReadFile(image);
    di::WriteFile(raw, GetParam().d88 ? di::UnwrapD88(bytes) : bytes);
    std::string report;
    ASSERT_TRUE(di::Sound(raw, report)) << "after kill " << kills << ": " << report;
    std::optional<uint32_t> song = VersionOf(ImageFile(image, "PIANO001.FIL"), false);
    std::optional<uint32_t> directory = VersionOf(ImageFile(image, "PIANODIR.FIL"), true);
    ASSERT_TRUE(song.has_value()) << "the song is not a whole version after kill " << kills;
    ASSERT_TRUE(directory.has_value()) << "the directory is not a whole version after kill " << kills;
    ASSERT_GE(*song, songAt);
    ASSERT_GE(*directory, directoryAt);
    ASSERT_TRUE(*directory == *song || (!GetParam().batched && *directory + 1 == *song)) << *song << " " << *directory;
    if (*song == songAt && *directory == directoryAt) {
      longest_us = std::min<useconds_t>(longest_us * 2, 2'000'000);
    } else if (longest_us > 20000) {
      longest_us /= 2;
    }
    songAt = *song;
    directoryAt = *directory;
  }
  RecordProperty("kills", kills);
  RecordProperty("versions", static_cast<int>(songAt));

  // mtools reads the last version; tavik started on the image plays it.
  bool ok = false;
  EXPECT_EQ(VersionOf(di::GetFile(raw, "PIANO001.FIL", ok), false), songAt);
  RunOptions options;
  options.dosArguments = {image.string(), "/A0"};
  options.keys = "wait 800\nkey P\nwait 2000\nkey Q\n";
  TavikRun run = RunTavikWith(options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(NotesPlayed(run.midi), (std::vector<int>{40 + static_cast<int>(songAt % 40)}));

  // What the killed saves left beside the image goes with the next save into it.
  auto leftOver = [&] {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder.path()))
      count += entry.path().filename().string().rfind(".tavik-save-", 0) == 0;
    return count;
  };
  RecordProperty("left", leftOver());
  ImageVolume volume(image.string(), false);
  std::unique_ptr<VolumeFile> file;
  size_t done = 0;
  ASSERT_EQ(volume.CheckReady(), 0);
  ASSERT_EQ(volume.Create({}, "AFTER.FIL", file), 0);
  ASSERT_EQ(file->Write(reinterpret_cast<const uint8_t*>("after"), 5, done), 0);
  ASSERT_EQ(file->Commit(), 0);
  EXPECT_EQ(leftOver(), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, KilledImageSaves,
                         ::testing::Values(Form{"raw1440K", "1440K", false, false}, Form{"d88_2HD", "PC98-1232K", true, false},
                                           Form{"raw1440K_batched", "1440K", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
