// Building a new directory image from the song files of a folder, compared byte for byte.
#include "library/directory_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "formats/directory_layout.h"
#include "formats/song_layout.h"
#include "library/directory_file.h"
#include "tests/support/byte_fields.h"
#include "tests/support/headless_machine.h"
#include "tests/support/song_builder.h"

namespace {

// The header as the file has it, spelled out so that the builder's template is checked.
const uint8_t kHeader[kDirectoryHeaderBytes] = {0xFE, 0, 0, 0, 0x14, 0, 0, 'P', 'I', 'A', 'N', 'O', 'D', 'I', 'R', 0};

std::vector<uint8_t> Song(uint8_t instrument, uint32_t duration, const std::string& title, size_t size) {
  std::vector<uint8_t> song = SongBuilder().Instrument(instrument).Tempo(100).Title(1, title).End().Build(size);
  Put32(&song[kSongDuration], duration);
  for (size_t i = kSongDuration + 4; i < kSongTitle1; ++i) song[i] = static_cast<uint8_t>(i);  // other info bytes, copied as they are
  song.resize(size);
  return song;
}

class BuilderTest : public ::testing::Test {
 protected:
  BuilderTest() : image(kDirectoryBytes, 0xEE), songBuffer(327680, 0) {
    ResetProgramState();
    AppState.directoryImage = image.data();
    AppState.songBuffer = songBuffer.data();
    AppState.songBufferSize = static_cast<uint32_t>(songBuffer.size());
  }
  ~BuilderTest() override { ResetProgramState(); }

  // The expected image: header template, then entries, the summary fields.
  std::vector<uint8_t> Expected(const std::vector<std::vector<uint8_t>>& entries, uint32_t total) {
    std::vector<uint8_t> expected(kDirectoryBytes, 0);
    std::memcpy(expected.data(), kHeader, kDirectoryHeaderBytes);
    for (size_t i = 0; i < entries.size(); ++i) std::memcpy(&expected[DirectoryEntryOffset(i + 1)], entries[i].data(), kDirectoryEntryBytes);
    Put32(&expected[kDirectoryTotalDuration], total);
    expected[kDirectoryCountPlusOne] = static_cast<uint8_t>(entries.size() + 1);
    expected[kDirectoryCountPlusOne + 1] = static_cast<uint8_t>((entries.size() + 1) >> 8);
    return expected;
  }
  // A Piano song's entry: its SongInfoBlock with the name as found.
  static std::vector<uint8_t> PianoEntry(const std::string& name11, const std::vector<uint8_t>& song) {
    std::vector<uint8_t> entry(song.begin() + kSongInfo, song.begin() + kSongInfo + kSongInfoBytes);
    std::memcpy(entry.data() + kEntryName, name11.data(), kEntryNameBytes);
    return entry;
  }
  // Another instrument's entry: the name, the tempo byte and the instrument name as title 1.
  static std::vector<uint8_t> OtherEntry(const std::string& name11, const std::vector<uint8_t>& song,
                                         const std::string& instrument) {
    std::vector<uint8_t> entry(kDirectoryEntryBytes, 0);
    std::memcpy(entry.data() + kEntryName, name11.data(), kEntryNameBytes);
    entry[kEntryTempo] = song[kSongOtherTempo];
    std::string titles = instrument + std::string(2 * kEntryTitleBytes - instrument.size(), ' ');
    std::memcpy(&entry[kEntryTitle1], titles.data(), 2 * kEntryTitleBytes);
    return entry;
  }

  HeadlessMachine hm;
  std::vector<uint8_t> image;
  std::vector<uint8_t> songBuffer;
};

TEST_F(BuilderTest, TakesSongFilesInSearchOrder) {
  std::vector<uint8_t> a = Song(kInstrumentPiano, 45000, "Alpha", 256);
  std::vector<uint8_t> c = Song(kInstrumentOrgan, 999, "Organ song", 300);
  std::vector<uint8_t> d = Song(kInstrumentPiano, 1500, "Delta", 1000);
  TempFolder& folder = hm.driveC();
  folder.Write("A256.FIL", a);
  folder.Write("B255.FIL", Song(kInstrumentPiano, 7, "Too short", 255));
  folder.Write("c_organ.fil", c);
  folder.Write("D_PIANO.FIL", d);
  folder.Write("NOTSONG.TXT", std::vector<uint8_t>(300, 'x'));
  std::vector<uint8_t> directory(kDirectoryBytes, 0);
  std::memcpy(directory.data(), kHeader, kDirectoryHeaderBytes);
  folder.Write("PIANODIR.FIL", directory);  // the directory file itself is no song
  folder.Write("SUB/SONG.FIL", Song(kInstrumentPiano, 5, "In a folder", 256));
  folder.Write("Z_EMPTY.FIL", {});

  EXPECT_EQ(BuildDirectory(), 3);
  std::vector<uint8_t> expected = Expected({PianoEntry("A256    FIL", a), OtherEntry("C_ORGAN FIL", c, "Organ"),
                                            PianoEntry("D_PIANO FIL", d)},
                                           45000 + 1500);
  EXPECT_EQ(image, expected);
  EXPECT_EQ(image[kDirectoryCountPlusOne], 4);
  EXPECT_EQ(image[kDirectoryCountPlusOne + 1], 0);
  for (int i = DirectoryEntryOffset(4); i < DirectoryEntryOffset(5); ++i) ASSERT_EQ(image[i], 0) << i;  // the entry after the last

  // The song files are left as they were.
  EXPECT_EQ(folder.Read("A256.FIL"), a);
  EXPECT_EQ(folder.Read("c_organ.fil"), c);
}

TEST_F(BuilderTest, FolderWithoutSongs) {
  hm.driveC().Write("README.TXT", std::vector<uint8_t>(400, 'r'));
  EXPECT_EQ(BuildDirectory(), 0);
  EXPECT_EQ(image, Expected({}, 0));
}

// Only 60 entries lie ahead of the summary fields: the first 60 song files are taken.
TEST_F(BuilderTest, TakesAtMost60Songs) {
  std::vector<std::vector<uint8_t>> entries;
  uint32_t total = 0;
  for (int i = 0; i < kDirectoryMaxEntries + 5; ++i) {
    uint8_t instrument = i == 0 ? kInstrumentEnsemble : i == 1 ? 0x7F : kInstrumentPiano;  // 0x7F: an unknown kind
    std::vector<uint8_t> song = Song(instrument, 750u * (i + 1), "Song", 256);
    char name[13];
    std::snprintf(name, sizeof name, "S%03d.FIL", i);
    hm.driveC().Write(name, song);
    std::string name11 = std::string(name, 4) + "    FIL";
    if (i >= kDirectoryMaxEntries) continue;
    if (i == 0) {
      entries.push_back(OtherEntry(name11, song, "Ensemble"));
    } else if (i == 1) {
      entries.push_back(OtherEntry(name11, song, "Unknown"));
    } else {
      entries.push_back(PianoEntry(name11, song));
      total += 750u * (i + 1);
    }
  }
  EXPECT_EQ(BuildDirectory(), kDirectoryMaxEntries);
  EXPECT_EQ(image, Expected(entries, total));
  EXPECT_EQ(image[kDirectoryCountPlusOne], kDirectoryMaxEntries + 1);
}

}  // namespace
