// The demo folder: the committed files are what the generator makes now, every song passes the
// program's song check with the length it was written for, the demo keeps its promises (lengths,
// a tempo change, both pedals, a two-part piano song for the L/R lamps, titles), and the
// directory lists the songs in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "formats/directory_layout.h"
#include "library/directory_file.h"
#include "sequencer/clock.h"
#include "sequencer/song_format.h"
#include "tests/app_fixtures.h"
#include "tests/demo_stream.h"
#include "tests/support/headless_machine.h"
#include "tests/support/song_builder.h"
#include "tools/demo_songs.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDemoFolder = fs::path(TAVIK_SOURCE_DIR) / "demo";

std::set<std::string> FileNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(DemoFolderTest, CommittedFolderIsWhatTheGeneratorMakesNow) {
  TempFolder made;
  std::string error;
  ASSERT_TRUE(WriteDemoFolder(made.path(), error)) << error;

  ASSERT_EQ(FileNames(kDemoFolder), FileNames(made.path()))
      << "demo/ is out of date: run make_demo demo from the build folder";
  for (const std::string& name : FileNames(made.path())) {
    EXPECT_EQ(app_fixtures::ReadBytes(kDemoFolder / name), app_fixtures::ReadBytes(made.path() / name))
        << name << " differs from what make_demo writes now";
  }
}

// Each committed song carries its own name in its header's name field (8 + 3 characters padded
// with blanks, no dot), as a song saved by the program does: the title command shows it.
TEST(DemoFolderTest, EverySongCarriesItsOwnNameInItsHeader) {
  for (const DemoSong& song : MakeDemoSongs()) {
    std::vector<uint8_t> bytes = app_fixtures::ReadBytes(kDemoFolder / song.fileName);
    ASSERT_GT(bytes.size(), size_t{kSongName + kEntryNameBytes}) << song.fileName;
    std::string field(bytes.begin() + kSongName, bytes.begin() + kSongName + kEntryNameBytes);
    std::string base = song.fileName.substr(0, song.fileName.find('.'));
    std::string extension = song.fileName.substr(song.fileName.find('.') + 1);
    base.resize(8, ' ');
    extension.resize(3, ' ');
    EXPECT_EQ(field, base + extension) << song.fileName;
  }
}

class DemoSongCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramState();
  }
  void TearDown() override { ResetProgramState(); }
  HeadlessMachine headless;
  TestSongBuffer buffer;
};

TEST_F(DemoSongCheckTest, EverySongPassesTheCheckWithItsLength) {
  const std::vector<DemoSong> songs = MakeDemoSongs();
  ASSERT_GE(songs.size(), 4u);
  for (const DemoSong& song : songs) {
    SCOPED_TRACE(song.fileName);
    buffer.Load(song.bytes);
    const int seconds = CheckSong();
    EXPECT_EQ(seconds, song.duration_ms / 1000);
    EXPECT_GE(seconds, 20);
    EXPECT_LE(seconds, 90);
    EXPECT_EQ(AppState.instrumentKind, 1);  // Piano: the part lamps work by the piano rule
    // The check rewrote the duration field from its own measure: the generator's agrees.
    const uint8_t* duration = song.bytes.data() + kSongDuration;
    const uint32_t field = duration[0] | duration[1] << 8 | duration[2] << 16 | static_cast<uint32_t>(duration[3]) << 24;
    EXPECT_EQ(field, static_cast<uint32_t>(song.duration_ms * 468 / 625));
    EXPECT_EQ(AppState.songBuffer[kSongDuration] | AppState.songBuffer[kSongDuration + 1] << 8, static_cast<int>(field & 0xFFFF));
    EXPECT_EQ(std::string(song.bytes.begin() + 7, song.bytes.begin() + 15), "COM-ESEQ");
    EXPECT_EQ(song.bytes.size() % kSongSaveRounding, 0u);
    EXPECT_NE(song.title1.find_first_not_of(' '), std::string::npos);
    EXPECT_LE(song.title1.size(), 16u);
    EXPECT_LE(song.title2.size(), 16u);

    const StreamSummary summary = Summarise(song.bytes);
    EXPECT_TRUE(summary.ended);
    EXPECT_FALSE(summary.unexpected);
    EXPECT_EQ(summary.noteChannels, songChannels);
  }
}

TEST_F(DemoSongCheckTest, DemoHasATempoChangeBothPedalsAndATwoPartSong) {
  bool tempoChange = false, bothPedals = false, twoParts = false;
  for (const DemoSong& song : MakeDemoSongs()) {
    buffer.Load(song.bytes);
    ASSERT_GE(CheckSong(), 0) << song.fileName;
    const StreamSummary summary = Summarise(song.bytes);
    tempoChange |= summary.tempoChanges > 0;
    bothPedals |= summary.damperDowns > 0 && summary.softDowns > 0;
    // The L and R lamps are shown for a piano song on exactly channels 1 and 2.
    twoParts |= songChannels == 0x0003;
  }
  EXPECT_TRUE(tempoChange);
  EXPECT_TRUE(bothPedals);
  EXPECT_TRUE(twoParts);
}

TEST(DemoDirectoryTest, DirectoryListsTheSongsInOrder) {
  MachineConfig config;
  config.drives.push_back({'C', kDemoFolder.string(), true});
  HeadlessMachine headless(config);
  std::vector<uint8_t> image(kDirectoryBytes, 0);
  ResetProgramState();
  AppState.directoryImage = image.data();

  const std::vector<DemoSong> songs = MakeDemoSongs();
  ASSERT_EQ(LoadDirectory(), static_cast<int>(songs.size()));
  for (size_t i = 0; i < songs.size(); ++i) {
    SCOPED_TRACE(songs[i].fileName);
    CurrentEntryRecord entry{};
    FillCurrentEntry(entry, static_cast<int>(i + 1));
    EXPECT_STREQ(entry.name, songs[i].fileName.c_str());
    std::string title1 = songs[i].title1, title2 = songs[i].title2;
    title1.resize(16, ' ');
    title2.resize(16, ' ');
    EXPECT_EQ(std::string(entry.title1), title1);
    EXPECT_EQ(std::string(entry.title2), title2);
    EXPECT_EQ(entry.seconds, songs[i].duration_ms * 468 / 625 / 750);
  }
  ResetProgramState();
}

}  // namespace
