// Practice around the song, on a headless machine in virtual time: the pointer on the progress
// bar, the A-B loop, and the song that waits for the player at the notes of a muted part.
#include "sequencer/practice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "machine/services.h"
#include "screen/main_screen.h"
#include "sequencer/playback.h"
#include "tests/support/playback_fixture.h"

namespace {

class PracticeTest : public PlaybackFixture {
 protected:
  // The player strikes a key of the instrument at real milliseconds after the start of play.
  void Strike(double ms, int note) {
    if (strikes_.empty()) {
      keys().Watch(500, [this](Machine& m) {
        while (!strikes_.empty() && m.Now_us() >= strikes_.front().first) {
          machine.headless.midiIn.Feed({0x90, static_cast<uint8_t>(strikes_.front().second), 64});
          strikes_.erase(strikes_.begin());
        }
      });
    }
    strikes_.emplace_back(At(ms), note);
  }
  void StopStriking() {
    keys().Watch(0, nullptr);
    strikes_.clear();
  }
  // Times (ms after the start of play) of the note-ons of `note` that sounded.
  std::vector<double> TimesOf(int note) const {
    std::vector<double> times;
    for (const Message& m : Sent()) {
      if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[1] == note && m.bytes[2] > 0)
        times.push_back(m.time_us / 1000.0);
    }
    return times;
  }

 private:
  std::vector<std::pair<uint64_t, int>> strikes_;  // in time order
};

// A note at the start of every bar (note 40 + bar), bars of `bar_ms`, with or without the bar
// markers, and a last note-off before the end.
SongBuilder BarsSong(int bars, int bar_ms, bool markers) {
  SongBuilder song;
  song.Instrument(0x20);
  for (int b = 0; b < bars; ++b) {
    if (markers) song.BarMarker(b + 1);
    song.NoteOn(0, 40 + b, 64).Delta(TicksFor(bar_ms * (b + 1)) - TicksFor(bar_ms * b)).NoteOn(0, 40 + b, 0);
  }
  return song.End();
}

TEST_F(PracticeTest, ThePointerOnTheProgressBarMovesTheSongThere) {
  struct Case {
    std::string name;
    bool markers;
    std::vector<int> xs;  // where the pointer goes down, then moves while held
    int resumeNote;       // the first note once the pointer is let go (note 40 + bar)
  } cases[] = {
      // 70 % of the bar is column 50, whose middle is 27.98 s of the 40 s song: just before bar 15.
      {"a click at 70 % lands on the bar marker nearest it", true, {570}, 40 + 14},
      {"without bar markers, at the time pointed to", false, {570}, 40 + 14},
      {"a drag goes where the button is let go", true, {530, 545, 570}, 40 + 14},
      {"left of the bar is the song's start", true, {500}, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settle();
    Load(BarsSong(20, 2000, c.markers));
    const double down_ms = RealMs(7500);
    keys().Pointer(At(down_ms), KeyEvent::Type::kDown, static_cast<int16_t>(c.xs[0]), 105);
    for (size_t i = 1; i < c.xs.size(); ++i)
      keys().Pointer(At(down_ms + 200.0 * i), KeyEvent::Type::kDown, static_cast<int16_t>(c.xs[i]), 103);
    const double up_ms = down_ms + 200.0 * static_cast<double>(c.xs.size()) + 700;  // past the first repeat
    keys().Pointer(At(up_ms), KeyEvent::Type::kUp, static_cast<int16_t>(c.xs.back()), 103);
    Press(up_ms + 3000, kScanEsc, 0x1B);
    EXPECT_EQ(PlaySong(), 0x1B);

    // The song stands from the click until the button is let go, then goes on from the new place
    // once: the pointer's repeats left in the key buffer do not move it again.
    const double pointed = ProgressTimeAt(c.xs.back());
    const double landed = c.markers ? 2000.0 * (c.resumeNote - 40) : pointed;
    std::vector<int> notes = NotesSounded();
    ASSERT_GE(notes.size(), 6u);
    EXPECT_EQ(std::vector<int>(notes.begin(), notes.begin() + 4), (std::vector<int>{40, 41, 42, 43}));
    EXPECT_EQ(notes[4], c.resumeNote);
    EXPECT_EQ(notes[5], c.resumeNote + 1);
    const double resumed = TimesOf(c.resumeNote).back();
    EXPECT_NEAR(resumed, up_ms + RealMs(2000.0 * (c.resumeNote - 40) - landed), 5);
    EXPECT_NEAR(TimesOf(c.resumeNote + 1).back() - resumed, RealMs(2000), 5);
    if (c.xs.back() == 570) {
      EXPECT_NEAR(pointed, 0.7 * 40000, 100);
      EXPECT_LE(std::abs(landed - 0.7 * 40000), 2000) << "within a bar of 70 %";
    }
  }
}

TEST_F(PracticeTest, TheBarMarkerNearestATimeAndAfterAnother) {
  Load(BarsSong(5, 1000, true));
  EXPECT_EQ(NearestBarMarker(2400, -1), TimeOf(TicksFor(2000)));
  EXPECT_EQ(NearestBarMarker(2600, -1), TimeOf(TicksFor(3000)));
  EXPECT_EQ(NearestBarMarker(2400, 2500), TimeOf(TicksFor(3000))) << "only later than 2.5 s";
  EXPECT_EQ(NearestBarMarker(99000, -1), TimeOf(TicksFor(4000))) << "the last bar";
  EXPECT_EQ(NearestBarMarker(1000, 4500), -1) << "none after the last";
  Load(BarsSong(5, 1000, false));
  EXPECT_EQ(NearestBarMarker(2400, -1), -1);
}

// [ and ] at the nearest bar markers (or the times pressed), the passage played three times, then
// \ lets the song go on to its end.
TEST_F(PracticeTest, ALoopPlaysItsPassageUntilItIsCleared) {
  struct Case {
    std::string name;
    bool markers;
    double startKey_ms, endKey_ms;  // when [ and ] are pressed, in song time
    double start_ms, end_ms;        // the loop they make
  } cases[] = {
      {"at the nearest bar markers", true, 3300, 4600, 3000, 5000},
      {"at the times pressed", false, 2900, 4600, 2900, 4600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settle();
    Load(BarsSong(8, 1000, c.markers));
    Press(RealMs(c.startKey_ms), 0, '[');
    Press(RealMs(c.endKey_ms), 0, ']');
    // Once through, then twice more, with \ a quarter into the third time.
    const double passage = RealMs(c.end_ms - c.start_ms);
    Press(RealMs(c.end_ms) + 1.25 * passage, 0, '\\');
    EXPECT_EQ(PlaySong(), 0x3700);
    EXPECT_EQ(NotesSounded(), (std::vector<int>{40, 41, 42, 43, 44, 43, 44, 43, 44, 45, 46, 47}));
    // Each time the clock reaches the loop's end the song goes back to its start, the note still
    // sounding let go first (then the song's own note-off of bar 3's start comes again).
    const std::vector<double> starts = TimesOf(43);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_NEAR(starts[1], RealMs(c.end_ms) + RealMs(3000 - c.start_ms), 6);
    EXPECT_NEAR(starts[2] - starts[1], passage, 6);
    const std::vector<Message> sent = Sent();
    for (size_t k = 2; k < sent.size(); ++k) {
      if (sent[k].bytes == Bytes{0x90, 43, 64} && sent[k].time_us / 1000.0 > starts[0] + 1) {
        EXPECT_EQ(sent[k - 2].bytes, (Bytes{0x90, 44, 0}));
        EXPECT_EQ(sent[k - 1].bytes, (Bytes{0x90, 42, 0}));
      }
    }
    EXPECT_EQ(loopEnd, -1) << "no loop after the play";
  }
}

// A Piano song whose left hand (channel 1) plays a note every half second, 48 upwards, and whose
// right hand (channel 2) plays 72 at 1 s and the chord 74 + 77 at 2 s.
SongBuilder TwoHandsSong() {
  SongBuilder song;
  song.Instrument(0x40);
  for (int i = 0; i < 6; ++i) {
    if (i == 2) song.NoteOn(1, 72, 64);
    if (i == 4) song.NoteOn(1, 74, 64).NoteOn(1, 77, 64);
    song.NoteOn(0, 48 + i, 64).Delta(TicksFor(500 * (i + 1)) - TicksFor(500 * i)).NoteOn(0, 48 + i, 0);
  }
  return song.NoteOn(1, 72, 0).NoteOn(1, 74, 0).NoteOn(1, 77, 0).End();
}

// With the right hand muted (2) and W, the song holds at each of its notes until the player has
// struck it, the chord until both keys are struck; a wrong key does not let it go on. Without W
// the muted song plays as written.
TEST_F(PracticeTest, TheSongWaitsForTheMutedPartsNotes) {
  for (bool practice : {true, false}) {
    SCOPED_TRACE(practice ? "W" : "no W");
    Settle();
    Load(TwoHandsSong());
    ASSERT_EQ(songChannels, 3);
    Press(100, 0x02, '2');
    if (practice) Press(200, 0x11, 'W');
    Strike(1500, 72);    // half a second late
    Strike(2700, 74);    // one key of the chord ...
    Strike(2900, 60);    // ... a wrong one ...
    Strike(3300, 77);    // ... and the other
    EXPECT_EQ(PlaySong(), 0x3700);
    StopStriking();

    EXPECT_EQ(NotesSounded(), (std::vector<int>{48, 49, 50, 51, 52, 53})) << "the right hand muted";
    std::vector<double> left;
    for (int n = 48; n < 54; ++n) left.push_back(TimesOf(n).at(0));
    // A struck key reaches the program at the cable's pace (1 ms a note-on), and the entries due
    // together leave one interrupt apart, the muted ones first: a few interrupts' leeway.
    const double leeway = 1 + 4 * kPeriod_us / 1000;
    const double stopForMuting = left[1] - RealMs(500);  // the stop of the 2 key
    EXPECT_NEAR(stopForMuting, 0, leeway);
    if (!practice) {
      for (int i = 2; i < 6; ++i) EXPECT_NEAR(left[i] - left[1], RealMs(500 * (i - 1)), leeway) << i;
      continue;
    }
    EXPECT_NEAR(left[2], 1500, leeway) << "with 72, once it is struck";
    EXPECT_NEAR(left[3] - left[2], RealMs(500), leeway) << "then on at the song's pace";
    EXPECT_NEAR(left[4], 3300, leeway) << "with the chord, once both keys are struck";
    EXPECT_NEAR(left[5] - left[4], RealMs(500), leeway);
  }
}

}  // namespace
