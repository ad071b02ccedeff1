// The host's song-file and directory writer and reader (import and export) against the
// program's own: the same template bytes, the same verdict on every kind of malformed stream,
// the directory's summary fields; and the synth's limiter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "host/instrument/fluid_synth.h"
#include "formats/song_file.h"
#include "sequencer/song_format.h"
#include "tests/support/byte_fields.h"
#include "tests/support/headless_machine.h"
#include "tests/support/song_builder.h"

namespace {

using song_file::Score;
using song_file::ScoreEvent;

// Builds small scores in memory, turns them into bytes with song_file, and compares those bytes
// with the program's template, constants and CheckSong. The two writer and reader tests share the
// program's global state through a fixture, so that state is reset around each of them, and a song
// must be loaded before CheckSong runs. The directory test feeds written songs into a Directory,
// and the limiter test works on plain sample arrays; neither needs the fixture.
ScoreEvent Message(uint32_t tick, uint8_t status, uint8_t data1, uint8_t data2) {
  ScoreEvent e;
  e.tick = tick;
  e.status = status;
  e.data1 = data1;
  e.data2 = data2;
  return e;
}

// The factor is in thousandths of the header tempo, cut to a whole number: 500 turns 117 into 58,
// and 1000 would restore 117.
ScoreEvent Tempo(uint32_t tick, uint16_t factor) {
  ScoreEvent e;
  e.kind = ScoreEvent::kTempo;
  e.tick = tick;
  e.value = factor;
  return e;
}

class HostSongFileTest : public ::testing::Test {
 protected:
  // CheckSong leaves its results in globals such as songChannels, so each test starts from a reset
  // state and leaves one behind. The machine and the buffer are members, so they still exist
  // during both resets.
  void SetUp() override { ResetProgramState(); }
  void TearDown() override { ResetProgramState(); }
  // The program's check of the bytes: seconds, or -1 (its Data Error answered by a key).
  int ProgramCheck(const std::vector<uint8_t>& song) {
    buffer.Load(song);
    // The key is queued before the check because CheckSong does not return from its Data Error
    // screen until one is pressed.
    headless.keys.Press(headless.machine().Now_us(), 0x1C, 0x0D);
    return CheckSong();
  }
  HeadlessMachine headless;
  TestSongBuffer buffer;
};

TEST_F(HostSongFileTest, AWrittenSongIsTheRecordersTemplateAndPassesTheProgramsCheckUnchanged) {
  Score score;
  score.headerTempo = 117;
  score.title1 = "Twinkle";
  score.events = {Message(0, 0x90, 60, 100), Message(384, 0x80, 60, 0), Tempo(384, 500),
                  Message(768, 0x91, 72, 90), Message(20000, 0x81, 72, 0)};
  score.endTick = 20000 + 384;
  const std::vector<uint8_t> song = song_file::BuildSongFile(score, "PIANO007.FIL");
  ASSERT_EQ(song.size() % kSongSaveRounding, 0u);
  for (size_t i = 0; i < kSongTitle1; ++i) {
    // Name and duration differ from song to song, so they are left out here and checked on their
    // own below.
    if (i >= kSongName && i < kSongName + kEntryNameBytes) continue;
    if (i >= kSongDuration && i < kSongDuration + 4) continue;
    EXPECT_EQ(song[i], NewSongTemplate[i]) << "offset " << i;
  }
  // The name field holds 8 + 3 characters without the dot.
  EXPECT_EQ(std::string(song.begin() + kSongName, song.begin() + kSongName + kEntryNameBytes), "PIANO007FIL");
  // 7 letters and 25 spaces fill all 32 bytes from offset 87 to the first event at 119, both title
  // fields together.
  EXPECT_EQ(std::string(song.begin() + kSongTitle1, song.begin() + kNewSongEvents), "Twinkle" + std::string(25, ' '));
  EXPECT_EQ(song[kNewSongEvents], 0xF1) << "a recording's start";

  // One beat at 117, then 384 + 19232 ticks at half the tempo, and the closing 384.
  const int32_t end_ms = TimeOf(384, 117) + TimeOf(384 + 19232 + 384, 58);
  EXPECT_EQ(Le32(song, kSongDuration), static_cast<uint32_t>(end_ms * 468 / 625));
  EXPECT_EQ(ProgramCheck(song), end_ms / 1000);
  // One bit per channel with a note on: 0x90 sets bit 0 and 0x91 sets bit 1.
  EXPECT_EQ(songChannels, 0x3);
  // Reads the program's buffer, not the written bytes, so it has to come after ProgramCheck.
  EXPECT_EQ(Le32(std::vector<uint8_t>(buffer.data(), buffer.data() + kNewSongEvents), kSongDuration), Le32(song, kSongDuration))
      << "the check rewrites the duration field with what it already holds";
}

// The export skips what the player would refuse: the host's reader and the program's check
// agree on every malformed case.
TEST_F(HostSongFileTest, TheHostReaderRefusesWhatTheProgramsCheckRefuses) {
  struct Case {
    const char* what;
    SongBuilder song;
  };
  std::vector<uint8_t> sysex(1030, 0x10);
  sysex[0] = 0xF0;
  // Copied before the F7 is put in, so this one never ends.
  std::vector<uint8_t> longSysex = sysex;
  sysex[1024] = 0xF7;  // 1023 data bytes
  // FE stands for a status byte with its top bit cleared, so FE 10 3C 40 is a note on. A tempo
  // factor of 3 gives 0 for every header tempo, as the largest is 255 + 29 = 284 and 284 * 3 /
  // 1000 is cut to 0.
  Case cases[] = {
      {"good", SongBuilder().NoteOn(0, 60, 64).Delta(400).NoteOff(0, 60, 0).End()},
      {"a data byte first", SongBuilder().Raw({0x3C}).End()},
      {"F7 first", SongBuilder().Raw({0xF7}).End()},
      {"FE FE", SongBuilder().Raw({0xFE, 0xFE, 0x10}).End()},
      {"FE prefix", SongBuilder().Raw({0xFE, 0x10, 0x3C, 0x40}).Delta(10).End()},
      {"system exclusive of 1023", SongBuilder().Raw(sysex).End()},
      {"system exclusive without its end", SongBuilder().Raw(longSysex).End()},
      {"a tempo of 0", SongBuilder().TempoFactor(3).Delta(10).End()},
  };
  for (Case& c : cases) {
    const std::vector<uint8_t> bytes = c.song.Build(4096);
    Score score;
    std::string error;
    const bool hostReads = song_file::ReadSongFile(bytes, score, error);
    // Only agreement is tested: a case passes when both accept or both refuse.
    EXPECT_EQ(hostReads, ProgramCheck(bytes) >= 0) << c.what << ": " << error;
  }
  Score score;
  std::string error;
  EXPECT_FALSE(song_file::ReadSongFile(SongBuilder().NoteOn(0, 60, 64).Build(), score, error))
      << "no end marker in the data";
}

TEST(HostDirectory, AppendedEntriesAndTheSummaryAsTheDirectoryExpects) {
  song_file::Directory directory;
  EXPECT_EQ(directory.Count(), 0u);
  EXPECT_EQ(std::string(directory.bytes().begin() + 7, directory.bytes().begin() + 15), "PIANODIR");
  // The field holds the count plus one, so an empty directory has 1 and a full one 61.
  EXPECT_EQ(directory.bytes()[kDirectoryCountPlusOne], 1);
  uint32_t total = 0;
  for (int n = 1; n <= kDirectoryMaxEntries; ++n) {
    Score score;
    // Song n lasts n beats of 384 ticks, so the durations differ and the total shows whether every
    // song was added.
    score.events = {Message(0, 0x90, 60, 100), Message(uint32_t(n) * 384, 0x80, 60, 0)};
    score.endTick = uint32_t(n) * 384;
    char name[16];
    std::snprintf(name, sizeof name, "PIANO%03d.FIL", n);
    std::vector<uint8_t> song = song_file::BuildSongFile(score, name);
    total += Le32(song, kSongDuration);
    ASSERT_TRUE(directory.Append(song));
    // An entry is the song's own 80-byte info block, copied unchanged; entries are numbered from
    // 1.
    EXPECT_TRUE(std::equal(song.begin() + kSongInfo, song.begin() + kSongInfo + kSongInfoBytes, directory.Entry(n)));
  }
  EXPECT_EQ(directory.Count(), size_t{kDirectoryMaxEntries});
  EXPECT_EQ(Le32(directory.bytes(), kDirectoryTotalDuration), total);
  EXPECT_EQ(directory.bytes()[kDirectoryCountPlusOne], kDirectoryMaxEntries + 1);
  // The lookup ignores case, as the entry was written in capitals.
  EXPECT_TRUE(directory.Names("piano017.fil"));
  EXPECT_FALSE(directory.Append(directory.bytes())) << "entry 61 would overlap the summary";
}

TEST(PeakLimiter, NothingPassesTheCeilingAndQuietPassagesPassUnchanged) {
  PeakLimiter limiter(44100);
  std::vector<float> left(44100 * 2), right(44100 * 2);
  // Half a second quiet, half a second at four times full scale, then a second quiet again.
  for (size_t i = 0; i < left.size(); ++i) {
    float level = (i >= 22050 && i < 44100) ? 4.0f : 0.25f;
    // Sine and cosine put the peaks of the two channels at different samples.
    left[i] = level * std::sin(i * 0.05f);
    right[i] = level * std::cos(i * 0.05f);
  }
  // Process overwrites its input, so the original is kept for the comparisons.
  std::vector<float> before = left;
  limiter.Process(left.data(), right.data(), static_cast<int>(left.size()));
  for (size_t i = 0; i < left.size(); ++i) {
    ASSERT_LE(std::fabs(left[i]), PeakLimiter::kCeiling) << i;
    ASSERT_LE(std::fabs(right[i]), PeakLimiter::kCeiling) << i;
  }
  // Exact equality means the limiter may neither delay the signal nor lower the gain ahead of the
  // burst.
  for (size_t i = 0; i < 22050; ++i) ASSERT_EQ(left[i], before[i]) << "untouched before the burst";
  // A second after the burst the gain is back within 1%.
  EXPECT_NEAR(left.back() / before.back(), 1.0, 0.01);
}

}  // namespace
