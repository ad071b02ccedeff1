// The directory file: reading and counting, the CurrentEntry record, updating after a recording,
// and the field conversions.
#include "library/directory_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "formats/directory_layout.h"
#include "formats/song_layout.h"
#include "tests/support/byte_fields.h"
#include "tests/support/headless_machine.h"

namespace {

// The layout's numbers as the file has them. Every test names them, so a wrong one is caught here.
static_assert(kDirectoryBytes == 6144 && kDirectoryHeaderBytes == 16 && kDirectoryEntryBytes == 80 &&
              kDirectoryMaxEntries == 60 && kDirectoryTotalDuration == 4880 && kDirectoryCountPlusOne == 4886);
static_assert(kEntryName == 0 && kEntryNameBytes == 11 && kEntryTempo == 12 && kEntryDuration == 16 &&
              kEntryTitle1 == 48 && kEntryTitle2 == 64 && kEntryTitleBytes == 16);

// The last entry number whose bytes still lie inside the image.
constexpr int kLastEntryInImage = (kDirectoryBytes - kDirectoryHeaderBytes) / kDirectoryEntryBytes;

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (uint32_t{bytes[at + 3]} << 24);
}
// An 80-byte entry: 11 name bytes, duration at 16, two titles at 48 and 64; other bytes marked.
std::vector<uint8_t> Entry(const std::string& name11, uint32_t duration, const std::string& title1 = "",
                           const std::string& title2 = "") {
  std::vector<uint8_t> e(kDirectoryEntryBytes);
  for (int i = 0; i < kDirectoryEntryBytes; ++i) e[i] = static_cast<uint8_t>(0x60 + i);
  std::memcpy(e.data() + kEntryName, name11.data(), kEntryNameBytes);
  Put32(e.data() + kEntryDuration, duration);
  std::string t1 = (title1 + std::string(kEntryTitleBytes, ' ')).substr(0, kEntryTitleBytes);
  std::string t2 = (title2 + std::string(kEntryTitleBytes, ' ')).substr(0, kEntryTitleBytes);
  std::memcpy(e.data() + kEntryTitle1, t1.data(), kEntryTitleBytes);
  std::memcpy(e.data() + kEntryTitle2, t2.data(), kEntryTitleBytes);
  return e;
}

// A machine with a DirectoryImage and a SongBuffer in AppState.
class DirectoryTest : public ::testing::Test {
 protected:
  DirectoryTest() : image(kDirectoryBytes, 0xEE), song(327680, 0) {
    ResetProgramState();
    AppState.directoryImage = image.data();
    AppState.songBuffer = song.data();
    AppState.songBufferSize = static_cast<uint32_t>(song.size());
  }
  ~DirectoryTest() override { ResetProgramState(); }

  // A PIANODIR.FIL of the given entries (then a zero entry), summary fields marked.
  std::vector<uint8_t> DirectoryFile(const std::vector<std::vector<uint8_t>>& entries) {
    std::vector<uint8_t> file(kDirectoryBytes, 0);
    file[0] = 0xFE;
    for (size_t i = 0; i < entries.size(); ++i) std::memcpy(&file[DirectoryEntryOffset(i + 1)], entries[i].data(), kDirectoryEntryBytes);
    return file;
  }
  void SetEntry(int n, const std::vector<uint8_t>& e) { std::memcpy(&image[DirectoryEntryOffset(n)], e.data(), kDirectoryEntryBytes); }

  HeadlessMachine hm;
  std::vector<uint8_t> image;
  std::vector<uint8_t> song;
};

TEST_F(DirectoryTest, LoadDirectoryCountsTheEntriesInUse) {
  EXPECT_EQ(LoadDirectory(), -1);  // no file: the image is not touched
  EXPECT_EQ(image, std::vector<uint8_t>(kDirectoryBytes, 0xEE));

  std::vector<std::vector<uint8_t>> five(5, Entry("PIANO001FIL", 750));
  hm.driveC().Write("PIANODIR.FIL", DirectoryFile(five));
  EXPECT_EQ(LoadDirectory(), 5);
  EXPECT_EQ(image, DirectoryFile(five));

  // Entry 1 empty: no songs, whatever follows.
  std::vector<uint8_t> file = DirectoryFile(five);
  file[DirectoryEntryOffset(1)] = 0;
  hm.driveC().Write("PIANODIR.FIL", file);
  EXPECT_EQ(LoadDirectory(), 0);

  // Every byte set: only the 60 entries ahead of the summary fields count.
  hm.driveC().Write("PIANODIR.FIL", std::vector<uint8_t>(kDirectoryBytes, 0x41));
  EXPECT_EQ(LoadDirectory(), kDirectoryMaxEntries);

  // A short file fills the first bytes of the image and the rest is zero, whatever the image held.
  std::fill(image.begin(), image.end(), 0xEE);
  hm.driveC().Write("PIANODIR.FIL", std::vector<uint8_t>(100, 0x41));
  EXPECT_EQ(LoadDirectory(), 2);  // entry 2 starts inside the 100 bytes, entry 3 after them
  EXPECT_EQ(image[99], 0x41);
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 100, image.end()), std::vector<uint8_t>(kDirectoryBytes - 100, 0));
  hm.driveC().Write("PIANODIR.FIL", {});
  std::fill(image.begin(), image.end(), 0xEE);
  EXPECT_EQ(LoadDirectory(), 0);
  EXPECT_EQ(image, std::vector<uint8_t>(kDirectoryBytes, 0));
}

TEST_F(DirectoryTest, FillCurrentEntryFromImageOrSong) {
  struct Case {
    std::vector<uint8_t> entry;
    const char* name;
    const char* title1;
    uint32_t duration;
    uint16_t seconds;
  };
  std::vector<uint8_t> zeroTitle = Entry("SONG    MID", 749, "ABCDE");
  zeroTitle[kEntryTitle1 + 5] = 0;  // a 0 as the sixth byte of title 1
  const std::vector<Case> cases = {
      {Entry("PIANO001FIL", 45000, "Title one", "Line two"), "PIANO001.FIL", "Title one       ", 45000, 60},
      {zeroTitle, "SONG.MID", "ABCDE           ", 749, 0},
      {Entry("NAME       ", 750), "NAME.", "                ", 750, 1},
      {Entry("A B C  D E ", 0xFFFFFFFF), "ABCD.E", "                ", 0xFFFFFFFF, (0xFFFFFFFFu / 750) & 0xFFFF},
  };
  for (const Case& c : cases) {
    SetEntry(3, c.entry);
    CurrentEntryRecord entry;
    std::memset(&entry, 0x55, sizeof entry);
    FillCurrentEntry(entry, 3);
    EXPECT_STREQ(entry.name, c.name);
    EXPECT_STREQ(entry.title1, c.title1);
    EXPECT_EQ(entry.duration, c.duration) << c.name;
    EXPECT_EQ(entry.seconds, c.seconds) << c.name;
  }

  // n = -1: the header of the song in the SongBuffer, its SongInfoBlock.
  std::vector<uint8_t> header = Entry("PIANO007FIL", 1500, "Song title", "second");
  std::memcpy(&song[kSongInfo], header.data(), kSongInfoBytes);
  CurrentEntryRecord entry;
  FillCurrentEntry(entry, -1);
  EXPECT_STREQ(entry.name, "PIANO007.FIL");
  EXPECT_STREQ(entry.title2, "second          ");
  EXPECT_EQ(entry.seconds, 2);

  // n = 0, and a number past the 60 entries (those bytes are the summary fields): blank.
  for (int n : {0, kDirectoryMaxEntries + 1, kLastEntryInImage}) {
    FillCurrentEntry(entry, n);
    EXPECT_STREQ(entry.name, "            ");
    EXPECT_STREQ(entry.title1, "                ");
    EXPECT_STREQ(entry.title2, "                ");
    EXPECT_EQ(entry.duration, 0u);
    EXPECT_EQ(entry.seconds, 0);
  }
}

// Recording over song 2 of 5: entry 2 is the new header, totalDuration is summed over entries
// 1-5, the count plus one is 6, and nothing else of the image changes; the file is the whole image.
TEST_F(DirectoryTest, UpdateAfterRecordingOverSong2Of5) {
  std::fill(image.begin(), image.end(), 0);
  for (int n = 1; n <= 5; ++n) SetEntry(n, Entry("PIANO00" + std::to_string(n) + "FIL", 1000u * n));
  image[kDirectoryCountPlusOne + 1] = 0x77;
  image[5000] = 0x99;
  std::vector<uint8_t> before = image;

  std::vector<uint8_t> header = Entry("XXXXXXXXXXX", 0x80000000u, "old", "old");
  std::memcpy(&song[kSongInfo], header.data(), kSongInfoBytes);
  CurrentEntryRecord entry;
  std::strcpy(entry.name, "PIANO002.FIL");
  std::strcpy(entry.title1, "New title");
  std::strcpy(entry.title2, "");
  EXPECT_EQ(UpdateDirectory(entry, 2, 5), 0);

  std::vector<uint8_t> expected = before;
  std::vector<uint8_t> newEntry = Entry("PIANO002FIL", 0x80000000u, "New title", "");
  std::memcpy(&expected[DirectoryEntryOffset(2)], newEntry.data(), kDirectoryEntryBytes);
  Put32(&expected[kDirectoryTotalDuration], 1000 + 0x80000000u + 3000 + 4000 + 5000);
  expected[kDirectoryCountPlusOne] = 6;
  EXPECT_EQ(image, expected);
  EXPECT_EQ(std::vector<uint8_t>(song.begin() + kSongInfo, song.begin() + kSongInfo + kSongInfoBytes), newEntry);  // the header too
  EXPECT_EQ(hm.driveC().Read("PIANODIR.FIL"), expected);

  // A new song 6 extends the list; the sum wraps modulo 2^32.
  Put32(&song[kSongDuration], 0x80000000u);
  std::strcpy(entry.name, "PIANO006.FIL");
  EXPECT_EQ(UpdateDirectory(entry, 6, 6), 0);
  EXPECT_EQ(Get32(image, kDirectoryTotalDuration), 1000u + 3000 + 4000 + 5000);
  EXPECT_EQ(image[kDirectoryCountPlusOne], 7);
  EXPECT_EQ(image[kDirectoryCountPlusOne + 1], 0x77);

  // n = 0 writes the image unchanged.
  image[200] = 0x42;
  std::vector<uint8_t> unchanged = image;
  EXPECT_EQ(UpdateDirectory(entry, 0, 6), 0);
  EXPECT_EQ(image, unchanged);
  EXPECT_EQ(hm.driveC().Read("PIANODIR.FIL"), unchanged);

  // No entry 61: it would lie over the summary fields.
  EXPECT_NE(UpdateDirectory(entry, 61, 61), 0);
  EXPECT_EQ(image, unchanged);
}

TEST(DirectoryFileWriteProtected, UpdateReturnsTheErrorAndKeepsTheChange) {
  TempFolder disk;
  MachineConfig config;
  config.drives = {{'A', disk.path().string(), true}};
  config.currentDrive = 'A';
  HeadlessMachine hm(config);
  std::vector<uint8_t> image(kDirectoryBytes, 0), song(256, 0);
  AppState.directoryImage = image.data();
  AppState.songBuffer = song.data();
  CurrentEntryRecord entry;
  std::strcpy(entry.name, "PIANO001.FIL");
  std::strcpy(entry.title1, "T");
  std::strcpy(entry.title2, "");
  EXPECT_EQ(UpdateDirectory(entry, 1, 1), kDosWriteProtected);
  EXPECT_EQ(image[DirectoryEntryOffset(1)], 'P');
  EXPECT_EQ(image[kDirectoryCountPlusOne], 2);
  EXPECT_FALSE(std::filesystem::exists(disk.path() / "PIANODIR.FIL"));
  ResetProgramState();
}

TEST(FieldConversions, PaddedFieldsAndTexts) {
  struct NameCase {
    const char* name;
    const char* field;
  };
  for (const NameCase& c : std::vector<NameCase>{{"PIANO001.FIL", "PIANO001FIL"},
                                                 {"A.B", "A       B  "},
                                                 {"SONG.MID", "SONG    MID"},
                                                 {"NOEXT", "NOEXT      "},
                                                 {"NAME.", "NAME       "}}) {
    uint8_t field[12] = {};
    field[11] = 0x5A;
    NameToField(field, c.name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 11), c.field) << c.name;
    EXPECT_EQ(field[11], 0x5A);
  }

  uint8_t field[17];
  std::memset(field, 0x5A, sizeof field);
  TextToField(field, "A longer text than sixteen", 16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 17), "A longer text thZ");
  TextToField(field, "short", 16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 16), "short           ");

  char text[17];
  const uint8_t withZero[16] = {'a', 'b', 0, 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o'};
  FieldToText(text, withZero, 16);
  EXPECT_STREQ(text, "ab              ");
  // Shift-JIS bytes are copied as they are.
  FieldToText(text, reinterpret_cast<const uint8_t*>("\x89\x89\x91\x74 title      "), 16);
  EXPECT_STREQ(text, "\x89\x89\x91\x74 title      ");
  BlankText(text, 12);
  EXPECT_STREQ(text, "            ");

  std::vector<uint8_t> source(70000), destination(70000, 0);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i % 253);
  CopyFarBytes(destination.data(), source.data(), 70000);
  EXPECT_EQ(destination, source);
}

}  // namespace
