// The machine's edge through the real binary: a request is taken right after the write that
// unmasks it, bytes from the instrument come at the cable's pace, and a headless run ends by
// itself only when nothing can happen any more.
#include <gtest/gtest.h>

#include <time.h>

#include <cmath>

#include "formats/midi_file_reader.h"
#include "tests/app_fixtures.h"
#include "tests/support/song_builder.h"
#include "tests/support/window_session.h"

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
                 int timeout_s = 60, const std::vector<std::string>& hostOptions = {}) {
    return RunOnDriveD(drive_.path(), dosArguments, keys, timeout_s, hostOptions);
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
  // The MIDI log has every one as received, stamped when the script handed the burst over (at
  // 1.8 s, the first call after it), however long the cable then took.
  size_t received = 0;
  for (const MidiMessage& m : run.midi) {
    if (m.out) continue;
    ++received;
    EXPECT_GE(m.time_us, 1'800'000u);
    EXPECT_LT(m.time_us, 1'800'100u);
  }
  EXPECT_EQ(received, 300u);
}

// In real time a program that has only waited for a key for a while sleeps until something is
// due; the key that then comes is taken at once, and the next one too.
TEST_F(MachineEdgeRun, AfterAnIdleSleepInRealTimeKeysAreTakenAtOnce) {
  WriteSongFolder(Folder(), NumberedSongs(2));
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  TavikRun run = Start({"D:\\SONGS", "/A0"}, "wait 2500\nkey ROLLDOWN\nwait 1500\nkey Q\n", 30,
                       {"--clock", "real"});
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_LT(seconds, 10.0);
}

// Songs with long rests, converted headless with --record-smf, play to their end: the run ends
// with the program (exit 0), not with "the program waits for a key" (124). Past the hour the
// song's time field shows 00:00 for good and the progress bar steps only every song length / 36,
// so the picture no longer shows that a song plays: the clock interrupt does.
TEST_F(MachineEdgeRun, ASongWithALongRestPlaysToItsEndHeadless) {
  struct LongSong {
    const char* name;
    int notes;          // one every 20 s from 0, each held half a second
    int32_t rest_ms;    // then this rest before the last note
  };
  const LongSong songs[] = {
      {"a 70 s rest in the first minutes", 2, 70'000},
      {"a 150 s rest after the hour", 182, 150'000},  // the last of the notes at 3620 s
  };
  for (const LongSong& c : songs) {
    SongBuilder song;
    song.Title(1, "Long rest");
    for (int i = 0; i < c.notes; ++i) {
      if (i > 0) song.Delta(TicksFor(19'500));
      song.NoteOn(0, 60 + i % 12, 64).Delta(TicksFor(500)).NoteOn(0, 60 + i % 12, 0);
    }
    song.Delta(TicksFor(c.rest_ms)).NoteOn(0, 84, 64).Delta(TicksFor(500)).NoteOn(0, 84, 0);
    song.Delta(TicksFor(100)).End();
    WriteSongFolder(Folder(), {{"PIANO001.FIL", song.Build(512)}});
    TempFolder out;
    const fs::path smf = out.path() / "song.mid";
    TavikRun run = Start({"D:\\SONGS\\PIANO001.FIL"}, "", 5000, {"--record-smf", smf.string()});
    EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.err.find("waits for a key"), std::string::npos) << c.name << ": " << run.err;
    std::vector<uint64_t> on = NoteOnTimes(run.midi);
    ASSERT_EQ(on.size(), size_t(c.notes) + 1) << c.name;
    // (Song time runs 1.1 % ahead of machine time at the normal tempo.)
    EXPECT_GT(on[c.notes] - on[c.notes - 1], uint64_t(c.rest_ms) * 980) << c.name;
    // The last note is in the file, as far from the first as it went out.
    midi_file::MidiFileContent content;
    std::string reason;
    ASSERT_TRUE(midi_file::ReadMidiFile(ReadBytes(smf), content, reason)) << c.name << ": " << reason;
    std::vector<int64_t> smfOn;
    for (const midi_file::MidiFileEvent& e : content.events)
      if ((e.status & 0xF0) == 0x90 && e.data2 > 0) smfOn.push_back(e.time_us);
    ASSERT_EQ(smfOn.size(), on.size()) << c.name;
    EXPECT_NEAR(double(smfOn.back() - smfOn.front()), double(on.back() - on.front()), 2000) << c.name;
  }
}

// A menu left waiting for a key, with nothing to come, still ends by itself a minute after it
// last did anything: its clock interrupt is masked. A paused song runs the clock interrupt, as a
// rest does, so only the timeout ends it.
TEST_F(MachineEdgeRun, AMenuWaitingForAKeyEndsAfterAMinuteAPausedSongDoesNot) {
  SongBuilder song;
  song.Title(1, "Held").NoteOn(0, 60, 64).Delta(TicksFor(30'000)).NoteOn(0, 60, 0).End();
  WriteSongFolder(Folder(), {{"PIANO001.FIL", song.Build(512)}});
  const struct {
    const char* name;
    std::string keys;
    bool idleEnd;       // ended by the idle rule, else by the 200 s timeout
    uint64_t endsAt_us;  // at least; within 3 s
  } cases[] = {
      {"the menu", "", true, 60'000'000},
      {"a paused song", "wait 500\nkey P\nwait 500\nkey SPACE\n", false, 200'000'000},
  };
  for (const auto& c : cases) {
    TavikRun run = Start({"D:\\SONGS", "/A0"}, c.keys, 200);
    EXPECT_EQ(run.exitCode, 124) << c.name << ": " << run.err;
    EXPECT_EQ(run.err.find("waits for a key") != std::string::npos, c.idleEnd) << c.name << ": " << run.err;
    // The run's end is stamped on its all-notes-off messages.
    ASSERT_FALSE(run.midi.empty()) << c.name;
    EXPECT_GE(run.midi.back().time_us, c.endsAt_us) << c.name;
    EXPECT_LT(run.midi.back().time_us, c.endsAt_us + 3'000'000) << c.name;
  }
}

}  // namespace

namespace {

using namespace app_fixtures;

// A dense song: a note every 50 ms for 65 s, each let go 40 ms later.
std::vector<uint8_t> DenseSong() {
  SongBuilder song;
  song.Title(1, "Dense");
  for (int i = 0; i < 1300; ++i) {
    const int note = 48 + i % 24;
    song.NoteOn(0, note, 64).Delta(TicksFor(40)).NoteOn(0, note, 0).Delta(TicksFor(10));
  }
  return song.Delta(TicksFor(100)).End().Build();
}

// The note messages of a MIDI log, at their machine times.
std::vector<std::pair<uint64_t, std::vector<uint8_t>>> NoteMessages(const std::vector<MidiMessage>& log) {
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> notes;
  for (const MidiMessage& m : log) {
    if (m.out && m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90) notes.emplace_back(m.time_us, m.bytes);
  }
  return notes;
}

int64_t Median(std::vector<int64_t> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// In a window (under Xvfb, real time) a dense song's messages go out when the headless virtual
// run sends them: no tick is lost to a frame, so after a minute they are still within one clock
// interrupt of where they stood in the first seconds. The two runs start the song at different
// machine times, so each note's offset is judged against the median offset of the first five
// seconds, never against one note that a loaded host may have sent late. (Real time on a loaded
// machine: a few wake-ups may come late; the test judges the many, not the few.)
TEST(WindowTiming, ADenseSongInAWindowKeepsTheVirtualRunsTimesAfterAMinute) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb missing";
  TempFolder folder;
  WriteSongFolder(folder.path() / "SONGS", {{"PIANO001.FIL", DenseSong()}});
  const std::string binary = ShellQuoted(TAVIK_BINARY);
  const std::string run = "cd " + ShellQuoted(folder.path().string()) + " && ";
  ASSERT_EQ(std::system((run + binary + " --headless --midi-out none --midi-log virtual.log SONGS/PIANO001.FIL"
                         " >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system((run + "SDL_VIDEODRIVER=x11 timeout 150 " +
                         UnderXvfb("1400x1100", binary + " --scale 1 --midi-out none --midi-log window.log SONGS/PIANO001.FIL") +
                         " >/dev/null 2>&1").c_str()), 0);
  auto virtualNotes = NoteMessages(ReadMidiLog(folder.path() / "virtual.log"));
  auto windowNotes = NoteMessages(ReadMidiLog(folder.path() / "window.log"));
  ASSERT_EQ(windowNotes.size(), virtualNotes.size());
  ASSERT_EQ(virtualNotes.size(), 2600u);
  const uint64_t songStart_us = virtualNotes.front().first;
  std::vector<int64_t> early, offsets;
  for (size_t i = 0; i < virtualNotes.size(); ++i) {
    ASSERT_EQ(windowNotes[i].second, virtualNotes[i].second) << i;
    const int64_t offset = static_cast<int64_t>(windowNotes[i].first) - static_cast<int64_t>(virtualNotes[i].first);
    const uint64_t at_us = virtualNotes[i].first - songStart_us;
    if (at_us < 5'000'000) early.push_back(offset);
    if (at_us >= 60'000'000) offsets.push_back(offset);
  }
  ASSERT_GT(early.size(), 50u);
  const int64_t start = Median(early);
  for (int64_t& offset : offsets) offset -= start;
  ASSERT_GT(offsets.size(), 50u);
  // A lost tick moves every later note, and so the median; a wake-up that a loaded host gave
  // late moves one note by a few milliseconds, and nearly all stay within three ticks.
  size_t within = 0;
  for (int64_t offset : offsets) within += std::llabs(offset) <= 3 * std::llround(kTickPeriod_us);
  const int64_t median = Median(offsets);
  EXPECT_LE(std::llabs(median), std::llround(kTickPeriod_us)) << "median offset " << median << " us";
  EXPECT_GE(within * 10, offsets.size() * 9) << within << " of " << offsets.size() << " within three ticks";
}

}  // namespace
