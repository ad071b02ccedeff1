// Whole files between the disk and far memory, moves between drives and folders, song file names.
#include "library/song_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/headless_machine.h"

namespace {

using Transfers = std::vector<DosFiles::Transfer>;

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

// LoadFile reads in pieces of 32768 bytes up to the maximum; a short piece does not stop it, the
// next read of 0 bytes does.
TEST(LoadFile, ReadsInPiecesUpToTheMaximum) {
  struct Case {
    size_t fileBytes;
    uint32_t maximum;
    uint32_t size;
    Transfers reads;  // {'r', asked, read}
  };
  const std::vector<Case> cases = {
      {70000, 327680, 70000, {{'r', 32768, 32768}, {'r', 32768, 32768}, {'r', 32768, 4464}, {'r', 32768, 0}}},
      {6000, 256, 256, {{'r', 256, 256}}},
      {100, 256, 100, {{'r', 256, 100}}},
      {0, 327680, 0, {{'r', 32768, 0}}},
      {65536, 65536, 65536, {{'r', 32768, 32768}, {'r', 32768, 32768}}},
      {40000, 40000, 40000, {{'r', 32768, 32768}, {'r', 7232, 7232}}},
  };
  for (const Case& c : cases) {
    HeadlessMachine hm;
    std::vector<uint8_t> file = Pattern(c.fileBytes);
    hm.driveC().Write("SONG.FIL", file);
    std::vector<uint8_t> buffer(327680 + 16, 0xAA);
    Transfers reads;
    hm.machine().dos.LogTransfers(&reads);
    uint32_t size = 12345;
    EXPECT_EQ(LoadFile("SONG.FIL", buffer.data(), size, c.maximum), 0);
    EXPECT_EQ(size, c.size) << c.fileBytes;
    EXPECT_EQ(reads, c.reads) << c.fileBytes;
    // The bytes land in order across the 64 KB boundary; nothing past them is touched.
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + c.size, buffer.begin())) << c.fileBytes;
    EXPECT_EQ(buffer[c.size], 0xAA) << c.fileBytes;
  }
}

TEST(LoadFile, ErrorsOfOpeningAndReading) {
  HeadlessMachine hm;
  std::vector<uint8_t> buffer(256, 0xAA);
  uint32_t size = 99;
  EXPECT_EQ(LoadFile("MISSING.FIL", buffer.data(), size, 256), kDosFileNotFound);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(LoadFile("NOWHERE\\SONG.FIL", buffer.data(), size, 256), kDosPathNotFound);
  EXPECT_EQ(buffer[0], 0xAA);

  // A read error after opening ends the reading like the end of the file.
  hm.driveC().Write("SONG.FIL", Pattern(1000));
  hm.machine().dos.FailReads(true);
  size = 99;
  EXPECT_EQ(LoadFile("SONG.FIL", buffer.data(), size, 256), 0);
  EXPECT_EQ(size, 0u);
}

TEST(SaveFile, WritesAllBytesOrReportsTheFailure) {
  HeadlessMachine hm;
  std::vector<uint8_t> song = Pattern(70000);
  Transfers writes;
  hm.machine().dos.LogTransfers(&writes);
  EXPECT_EQ(SaveFile("PIANO001.FIL", song.data(), 70000), 0);
  EXPECT_EQ(hm.driveC().Read("PIANO001.FIL"), song);
  EXPECT_EQ(writes, (Transfers{{'w', 32768, 32768}, {'w', 32768, 32768}, {'w', 4464, 4464}}));

  // A full disk (the second piece comes back short) is a failed save that stops there; the old
  // file stays whole.
  std::vector<uint8_t> other = Pattern(70001);
  writes.clear();
  hm.machine().dos.FailWriteAfter(2);
  int result = SaveFile("PIANO001.FIL", other.data(), 70001);
  EXPECT_NE(result, 0);
  EXPECT_EQ(result, kDosWriteFault);
  EXPECT_EQ(writes, (Transfers{{'w', 32768, 32768}, {'w', 32768, 16384}}));
  EXPECT_EQ(hm.driveC().Read("PIANO001.FIL"), song);
  hm.machine().dos.FailWriteAfter(0);
  hm.machine().dos.LogTransfers(nullptr);

  EXPECT_EQ(SaveFile("NOWHERE\\PIANO001.FIL", song.data(), 10), kDosPathNotFound);
  EXPECT_EQ(SaveFile("EMPTY.FIL", song.data(), 0), 0);
  EXPECT_TRUE(hm.driveC().Read("EMPTY.FIL").empty());
}

TEST(SaveFile, WriteProtectedDiskFailsWithItsCode) {
  TempFolder disk;
  disk.Write("PIANODIR.FIL", {1, 2, 3});
  MachineConfig config;
  config.drives = {{'A', disk.path().string(), true}};
  config.currentDrive = 'A';
  HeadlessMachine hm(config);
  uint8_t bytes[4] = {9, 9, 9, 9};
  EXPECT_EQ(SaveFile("PIANODIR.FIL", bytes, 4), kDosWriteProtected);
  EXPECT_EQ(disk.Read("PIANODIR.FIL"), (std::vector<uint8_t>{1, 2, 3}));
}

// Drives A: and C:, each with folders, A: current and in \SONGS.
class FolderTest : public ::testing::Test {
 protected:
  FolderTest() : hm(Config()) {
    DosSelectDrive(1);
    EXPECT_EQ(DosChangeFolder("\\SONGS"), 0);
    EXPECT_EQ(DosChangeFolder("C:\\WORK"), 0);
  }
  MachineConfig Config() {
    driveA.Write("SONGS/JAZZ/PIANODIR.FIL", {0});
    driveC.Write("WORK/SUB/X.FIL", {0});
    MachineConfig config;
    config.drives = {{'A', driveA.path().string(), false}, {'C', driveC.path().string(), false}};
    config.currentDrive = 'A';
    return config;
  }
  std::string Folder(uint8_t drive) {
    char buffer[65];
    EXPECT_EQ(DosGetCurrentFolder(drive, buffer), 0);
    return buffer;
  }

  TempFolder driveA, driveC;
  HeadlessMachine hm;
  char record[68] = {};
};

TEST_F(FolderTest, ChangeFolderRecordsWhereToGoBack) {
  struct Case {
    const char* path;
    int result;
    const char* record;
    uint8_t drive;        // current afterwards
    const char* folderA;  // afterwards
    const char* folderC;
  };
  const std::vector<Case> cases = {
      {"", 0, "A:\\SONGS", 1, "SONGS", "WORK"},
      {"JAZZ", 0, "A:\\SONGS", 1, "SONGS\\JAZZ", "WORK"},
      {"c:", 0, "A:\\WORK", 3, "SONGS", "WORK"},
      {"C:SUB", 0, "A:\\WORK", 3, "SONGS", "WORK\\SUB"},
      {"c:\\", 0, "A:\\WORK", 3, "SONGS", ""},
      {"a:\\", 0, "A:\\SONGS", 1, "", "WORK"},
      {"Q:\\SONGS", -1, "A:\\", 1, "SONGS", "WORK"},       // no such drive
      {"C:\\MISSING", -1, "A:\\WORK", 1, "SONGS", "WORK"},  // back on A:, C: unchanged
      {"MISSING", -1, "A:\\SONGS", 1, "SONGS", "WORK"},
  };
  for (const Case& c : cases) {
    DosSelectDrive(1);
    ASSERT_EQ(DosChangeFolder("A:\\SONGS"), 0);
    ASSERT_EQ(DosChangeFolder("C:\\WORK"), 0);
    std::strcpy(record, "garbage garbage");
    EXPECT_EQ(ChangeFolder(c.path, record), c.result) << c.path;
    EXPECT_STREQ(record, c.record) << c.path;
    EXPECT_EQ(DosGetDrive(), c.drive) << c.path;
    EXPECT_EQ(Folder(1), c.folderA) << c.path;
    EXPECT_EQ(Folder(3), c.folderC) << c.path;
  }
}

TEST_F(FolderTest, RestoreFolderGoesBack) {
  // From A:, into C:\WORK\SUB and back: C: in its former folder, A: current again.
  ASSERT_EQ(ChangeFolder("C:\\WORK\\SUB", record), 0);
  EXPECT_EQ(DosGetDrive(), 3);
  EXPECT_EQ(RestoreFolder(record), 0);
  EXPECT_EQ(DosGetDrive(), 1);
  EXPECT_EQ(Folder(3), "WORK");
  EXPECT_EQ(Folder(1), "SONGS");

  // Within one drive, through several folders.
  ASSERT_EQ(ChangeFolder("JAZZ", record), 0);
  char second[68];
  ASSERT_EQ(ChangeFolder("\\", second), 0);
  EXPECT_EQ(RestoreFolder(record), 0);
  EXPECT_EQ(Folder(1), "SONGS");

  // A folder that no longer exists cannot be gone back to; the drive is still selected.
  std::strcpy(record, "C:\\GONE");
  DosSelectDrive(1);
  EXPECT_EQ(RestoreFolder(record), -1);
  EXPECT_EQ(DosGetDrive(), 3);
}

TEST(SongFileName, TwoDigitsOfTheSongNumber) {
  const std::vector<std::pair<int, const char*>> cases = {
      {7, "PIANO007.FIL"}, {42, "PIANO042.FIL"}, {1, "PIANO001.FIL"}, {60, "PIANO060.FIL"}, {99, "PIANO099.FIL"}};
  for (const auto& [number, expected] : cases) {
    char name[13];
    SongFileName(name, number);
    EXPECT_STREQ(name, expected);
  }
}

}  // namespace
