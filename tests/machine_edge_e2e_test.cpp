// The machine's edge through the real binary: a request is taken right after the write that
// unmasks it, bytes from the instrument come at the cable's pace, and a headless run ends by
// itself only when nothing can happen any more.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/app_fixtures.h"
#include "tests/support/song_builder.h"

namespace {

using namespace app_fixtures;

constexpr double kTickPeriod_us = 5205 / 2.4576;  // counter 0 at 2.4576 MHz

// Machine times of the note-ons sent (velocity above 0).
std::vector<uint64_t> NoteOnTimes(const std::vector<MidiMessage>& log) {
  std::vector<uint64_t> times;
  for (const MidiMessage& m : log) {
    if (m.out && m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0)
      times.push_back(m.time_us);
  }
  return times;
}

class MachineEdgeRun : public ::testing::Test {
 protected:
  TavikRun Start(const std::vector<std::string>& dosArguments, const std::string& keys,
                 int timeout_s = 60, std::vector<std::string> hostOptions = {}) {
    RunOptions options;
    options.hostOptions = {"--drive", "D=" + drive_.path().string()};
    options.hostOptions.insert(options.hostOptions.end(), hostOptions.begin(), hostOptions.end());
    options.dosArguments = dosArguments;
    options.keys = keys;
    options.timeout_s = timeout_s;
    return RunTavikWith(options);
  }
  fs::path Folder() const { return drive_.path() / "SONGS"; }
  TempFolder drive_;
};

// An event due at 0 and one due at 10 s lie 4670 clock interrupts apart (10 s of song time at
// 8770/4096 ms a tick), whether the song is played from the main menu or alone: the first tick
// after the play unmasks IRQ 0 is not one late.
TEST_F(MachineEdgeRun, AnEventDueAtZeroGoesOutAtTheFirstTickFromTheMenuAsAlone) {
  SongBuilder song;
  song.Title(1, "Ten seconds").NoteOn(0, 60, 64).Delta(TicksFor(10'000)).NoteOn(0, 62, 64);
  song.Delta(TicksFor(100)).NoteOn(0, 60, 0).NoteOn(0, 62, 0).End();
  WriteSongFolder(Folder(), {{"PIANO001.FIL", song.Build(512)}});
  struct Way {
    const char* name;
    std::vector<std::string> arguments;
    std::string keys;
  };
  const Way ways[] = {
      {"from the menu", {"D:\\SONGS", "/A0"}, "wait 500\nkey P\nwait 11000\nkey Q\n"},
      {"alone", {"D:\\SONGS\\PIANO001.FIL"}, ""},
  };
  for (const Way& way : ways) {
    TavikRun run = Start(way.arguments, way.keys);
    EXPECT_EQ(run.exitCode, 0) << way.name << ": " << run.err;
    std::vector<uint64_t> on = NoteOnTimes(run.midi);
    ASSERT_EQ(on.size(), 2u) << way.name;
    const double ticks = (on[1] - on[0]) / kTickPeriod_us;
    EXPECT_EQ(std::lround(ticks), 4670) << way.name << ": " << ticks << " ticks apart";
  }
}

// 300 note-ons that the instrument sends in one burst (a USB keyboard's batch) reach the board
// one byte every 320 us, so the recording keeps every one of them.
TEST_F(MachineEdgeRun, ABurstOfThreeHundredNotesIsRecordedWhole) {
  WriteSongFolder(Folder(), NumberedSongs(1));
  std::string burst = "midi 90";
  for (int i = 0; i < 300; ++i) {
    char pair[8];
    std::snprintf(pair, sizeof pair, " %02X 40", 24 + i % 80);
    burst += pair;
  }
  // R, RET records song 2; the burst comes a second into the recording; RET ends it 2 s later
  // (900 bytes take 288 ms down the cable); Q ends the run.
  TavikRun run = Start({"D:\\SONGS", "/A0"},
                       "wait 500\nkey R\nwait 300\nkey RET\nwait 1000\n" + burst +
                           "\nwait 2000\nkey RET\nwait 1500\nkey Q\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<uint8_t> recorded = ReadBytes(Folder() / "PIANO002.FIL");
  ASSERT_GT(recorded.size(), 119u);
  // The recorded stream from offset 119: count the note-ons with velocity 0x40.
  int notes = 0;
  for (size_t at = 119; at + 2 < recorded.size();) {
    const uint8_t first = recorded[at];
    if (first == 0xF2) break;
    const size_t length = first == 0xF1 ? 2 : 3;
    if ((first & 0xF0) == 0x90 && recorded[at + 2] == 0x40) ++notes;
    at += length;
  }
  EXPECT_EQ(notes, 300);
}

// A song with a 70-second rest, converted headless with --record-smf, plays to its end: the run
// ends with the program (exit 0 after Q), not with "the program waits for a key" (124).
TEST_F(MachineEdgeRun, ASongWithALongRestPlaysToItsEndHeadless) {
  SongBuilder song;
  song.Title(1, "Long rest").NoteOn(0, 60, 64).Delta(TicksFor(500)).NoteOn(0, 60, 0);
  song.Delta(TicksFor(70'000)).NoteOn(0, 64, 64).Delta(TicksFor(500)).NoteOn(0, 64, 0);
  song.Delta(TicksFor(100)).End();
  WriteSongFolder(Folder(), {{"PIANO001.FIL", song.Build(512)}});
  TempFolder out;
  const fs::path smf = out.path() / "song.mid";
  TavikRun run = Start({"D:\\SONGS\\PIANO001.FIL"}, "", 300, {"--record-smf", smf.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("waits for a key"), std::string::npos) << run.err;
  std::vector<uint64_t> on = NoteOnTimes(run.midi);
  ASSERT_EQ(on.size(), 2u);
  EXPECT_GT(on[1] - on[0], 69'000'000u);
  EXPECT_FALSE(ReadBytes(smf).empty());
}

}  // namespace
