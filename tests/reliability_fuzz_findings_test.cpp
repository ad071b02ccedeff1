// Inputs that the fuzz targets found faults with, kept as cases once the faults were mended.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "host/input/key_script.h"
#include "machine/disk_image_container.h"
#include "machine/fat_file_system.h"
#include "sequencer/clock.h"
#include "sequencer/song_format.h"
#include "tests/support/disk_images.h"
#include "tests/support/headless_machine.h"
#include "tests/support/song_builder.h"

namespace {

// A bad script line is reported on one line: its control bytes (a lone CR, ESC, a tab kept from
// the middle of the line) are shown as \xNN instead of breaking or repainting that line.
TEST(KeyScriptFindings, ABadLineIsReportedOnOneLine) {
  struct Case {
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      {"key F1 Fk\r# DOWN\n", "line 1: unknown key 'Fk': key F1 Fk\\x0D# DOWN"},
      {"wait 1\nfoo\x1b[2J\n", "line 2: unknown command 'foo\\x1B[2J': foo\\x1B[2J"},
      {"midi 9\x7f\n", "line 1: bad hex bytes '9\\x7F': midi 9\\x7F"},
  };
  for (const Case& c : cases) {
    KeyScript script;
    std::string error;
    EXPECT_FALSE(script.Parse(c.script, error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(error.find_first_of("\r\n\x1b\x7f"), std::string::npos);
  }
}

// A bad line of any length is reported in a line of its own size: the word and the line are
// cut after 60 bytes, at the start of a character, never inside one.
TEST(KeyScriptFindings, ALongBadLineIsCut) {
  KeyScript script;
  std::string error;
  EXPECT_FALSE(script.Parse(std::string(100000, 'x') + "\n", error));
  EXPECT_EQ(error, "line 1: unknown command '" + std::string(60, 'x') + "...': " + std::string(60, 'x') + "...");
  // 59 ASCII bytes, then a three-byte character that begins inside the limit: kept whole.
  EXPECT_FALSE(script.Parse("key " + std::string(55, 'a') + "\xe3\x81\x82" + std::string(10, 'b') + "\n", error));
  EXPECT_NE(error.find(std::string(55, 'a') + "\xe3\x81\x82..."), std::string::npos) << error;
}

// A Piano song whose SongInfoBlock is shorter than 20 bytes has events where the duration field
// would be (offsets 55..58). The check wrote the duration there, so the song it had just passed
// was no longer the song in the SongBuffer: the next scan (a seek) found it malformed, and a
// title edit would have saved the changed events. Now the field is written only where the block
// holds it.
TEST(SongCheckFindings, TheDurationIsWrittenOnlyIntoAnInfoBlockThatHoldsIt) {
  HeadlessMachine machine;
  ResetProgramState();
  for (int16_t infoLength : {0, 16, 19, 20, 80}) {
    SCOPED_TRACE(infoLength);
    std::vector<uint8_t> song(39, 0);
    song[25] = 0x40;  // Piano
    song[27] = static_cast<uint8_t>(infoLength);
    while (song.size() < 39u + infoLength) song.push_back(0xF5);  // the block; F5 is skipped
    while (song.size() < 55) song.push_back(0xF5);                 // events up to offset 55
    song[51] = 0xF5;  // the tempo byte, in the block or among the events: tempo 274
    const std::vector<uint8_t> tail = {0xF4, 0x50, 0x0E, 0x90, 0x3C, 0x40, 0xF3, 0x0A, 0xF2};
    song.insert(song.end(), tail.begin(), tail.end());

    TestSongBuffer buffer(65536);
    buffer.Load(song);
    ASSERT_EQ(CheckSong(), 1872 * 625 / 4 / 274 / 1000);
    std::vector<uint8_t> after = buffer.Saved();
    if (infoLength < 20) {
      EXPECT_EQ(after, song) << "the check changed the song";
    } else {
      int32_t duration = (1882 * 625 / 4 / 274) * 468 / 625;  // the time of the last delta
      EXPECT_EQ(after[55] | after[56] << 8 | after[57] << 16 | after[58] << 24, duration);
      after[55] = after[56] = after[57] = after[58] = 0xF5;
      EXPECT_EQ(after, song);
    }
    SongClock = 0x7FFFFFFF;  // a later scan (a seek) reads the same, good events
    EXPECT_EQ(ScanSong(), 0x0001);
  }
}

}  // namespace

// .d88 images whose track table points one track into the middle of another: no byte of the
// file is both a sector's and one that the parse reads (a track's first header, any header read,
// the one that ends a track early too), so what a save writes reads back the same, and the
// tracks parse the same way after it. One made here, two the fuzz target found.
namespace disk_image_findings {

std::vector<uint8_t> TrackInsideAnother() {
  TempFolder folder;
  std::filesystem::path raw = folder.path() / "disk.img";
  disk_images::MakeImage(raw, disk_images::FloppyNamed("720K"));
  std::vector<uint8_t> d88 = disk_images::WrapD88(disk_images::ReadFile(raw));
  auto entry = [&](int track) { return &d88[0x20 + 4 * track]; };
  uint32_t track40 = entry(40)[0] | entry(40)[1] << 8 | entry(40)[2] << 16;
  uint32_t inside = track40 + 2 * (16 + 512) + 100;  // in the data of track 40's third sector
  for (int i = 0; i < 4; ++i) entry(41)[i] = static_cast<uint8_t>(inside >> (8 * i));
  return d88;
}

TEST(DiskImageFindings, OverlappingD88TracksShareNoBytes) {
  const std::string corpus = std::string(TAVIK_SOURCE_DIR) + "/fuzz/corpus/disk_image/";
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> images = {
      {"track inside another", TrackInsideAnother()},
      {"overlapping-tracks.d88", disk_images::ReadFile(corpus + "overlapping-tracks.d88")},
      {"header-in-sector-data.d88", disk_images::ReadFile(corpus + "header-in-sector-data.d88")},
  };
  for (const auto& [name, d88] : images) {
    DiskImageContainer container;
    FatFileSystem disk;
    std::string error;
    ASSERT_TRUE(OpenContainer(d88, container, error)) << name << ": " << error;
    std::vector<bool> readable = container.readable;
    ASSERT_TRUE(disk.Mount(container.sectors, container.readable, error)) << name << ": " << error;
    // The save the fuzz target made (up to 3072 bytes of 0x5A), then the rest of the disk filled.
    const std::vector<uint8_t> save(std::min<uint64_t>(3072, disk.FreeBytes()), 0x5A);
    ASSERT_EQ(disk.Write(kFatRootFolder, "SAVE.BIN", save, 0), 0) << name;
    const std::vector<uint8_t> fill(disk.FreeBytes(), 0xA5);
    ASSERT_EQ(disk.Write(kFatRootFolder, "FILL.BIN", fill, 0), 0) << name;

    DiskImageContainer again;
    FatFileSystem reread;
    ASSERT_TRUE(OpenContainer(WrapSectors(container, disk.sectors()), again, error)) << name << ": " << error;
    EXPECT_EQ(again.readable, readable) << name;
    ASSERT_TRUE(reread.Mount(again.sectors, again.readable, error)) << name << ": " << error;
    for (const auto& [file, written] : {std::pair{"SAVE.BIN", save}, std::pair{"FILL.BIN", fill}}) {
      FatEntry entry;
      std::vector<uint8_t> bytes;
      ASSERT_EQ(reread.Find(kFatRootFolder, file, entry), 0) << name << " " << file;
      EXPECT_EQ(reread.Read(entry, bytes), 0) << name << " " << file;
      EXPECT_TRUE(bytes == written) << name << " " << file;
    }
  }
}

}  // namespace disk_image_findings
