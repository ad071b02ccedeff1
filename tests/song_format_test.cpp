// The song scan and check over small songs: timing, channel sets, the FE prefix, the malformed
// streams and where reading stops, the header tempo, durationField and positionScale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "sequencer/clock.h"
#include "sequencer/song_format.h"
#include "tests/support/headless_machine.h"
#include "tests/support/song_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

class SongFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramState();
  }
  // Loads header + events and runs CheckSong; a Data Error screen is answered by a key.
  int Check(const SongBuilder& song) {
    buffer.Load(song.Build());
    headless.keys.Press(headless.machine().Now_us(), 0x1C, 0x0D);
    return CheckSong();
  }
  uint32_t ReaderOffset() const {
    return static_cast<uint32_t>(SongReader.position - AppState.songBuffer);
  }
  HeadlessMachine headless;
  TestSongBuffer buffer;
};

TEST(SongKeys, KeyIndexAndMessageAreInverse) {
  struct Case {
    int status, data1, index;
  } cases[] = {
      {0x90, 21, 0},  {0x90, 108, 87}, {0x91, 60, 39}, {0x90, 20, -1}, {0x90, 109, -1},
      {0x80, 60, -1}, {0x92, 60, -1},  {0xB0, 67, 88}, {0xB1, 64, 89}, {0xB0, 7, -1},
      {0xB2, 64, -1}, {0xA0, 60, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyIndexOf(c.status, c.data1), c.index) << std::hex << c.status << " " << c.data1;
    if (c.index >= 0 && (c.status & 0x0F) == 0) {
      EXPECT_EQ(KeyMessageOf(c.index), (c.status << 8) | c.data1);
    }
  }
  EXPECT_EQ(KeyMessageOf(90), -1);
  EXPECT_EQ(KeyMessageOf(-1), -1);
  EXPECT_EQ(InstrumentKindOf(0x40), 1);
  EXPECT_EQ(InstrumentKindOf(0x20), 2);
  EXPECT_EQ(InstrumentKindOf(0x21), 3);
  EXPECT_EQ(InstrumentKindOf(0x41), 0);
}

TEST(SongTemplate, NewSongHeaderFields) {
  EXPECT_EQ(NewSongTemplate[0], 0xFE);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(NewSongTemplate + 7), 8), "COM-ESEQ");
  EXPECT_EQ(NewSongTemplate[25], 0x40);
  EXPECT_EQ(NewSongTemplate[27] | (NewSongTemplate[28] << 8), 80);
  EXPECT_EQ(NewSongTemplate[36], 0xE5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(NewSongTemplate + 39), 11), "           ");
  EXPECT_EQ(NewSongTemplate[51], 88);
  const int fixed[][2] = {{23, 0x80}, {31, 1}, {32, 2}, {35, 1}, {68, 0x77}, {71, 0x10},
                          {72, 0x7F}, {75, 0x41}, {76, 0x04}, {79, 0x80}, {86, 0}};
  for (const auto& [offset, value] : fixed) EXPECT_EQ(NewSongTemplate[offset], value) << offset;
}

// The song layout's numbers as the file has them; the other tests name them.
static_assert(kSongSignature == 7 && kSongInstrument == 25 && kSongInfoLength == 27 && kSongOtherTempo == 36 &&
              kSongInfo == 39 && kSongInfoBytes == 80 && kSongName == 39 && kSongPianoTempo == 51 &&
              kSongDuration == 55 && kSongTitle1 == 87 && kSongTitle2 == 103 && kNewSongEvents == 119);
static_assert(kTempoBias == 29 && kSongSaveRounding == 2048 && kInstrumentPiano == 0x40 &&
              kInstrumentOrgan == 0x20 && kInstrumentEnsemble == 0x21);

// Whole-song checks of well-formed songs (Organ, so the durationField is left alone).
TEST_F(SongFormatTest, WellFormedSongs) {
  struct Case {
    std::string name;
    Bytes events;
    int seconds;
    uint16_t channels;
    int32_t eventTime;
  } cases[] = {
      {"only the end marker", {0xF2}, 0, 0, 0},
      {"FE prefix: note on then end", {0xFE, 0x10, 0x3C, 0x40, 0xF4, 0x50, 0x0E, 0xFE, 0x72}, 2, 0x0001, 2500},
      {"lead-in of 1872 ticks is 2500 ms", {0xF4, 0x50, 0x0E, 0xF2}, 2, 0, 2500},
      {"b2 is not masked to 7 bits", {0xF4, 0x05, 0x81, 0xF2}, 22, 0, (0x81 * 128 + 5) * 625 / 4 / 117},
      {"F3 delta, times of consecutive deltas add up", {0xF3, 0xFF, 0xF3, 0x10, 0xF2}, 0, 0, 271 * 625 / 4 / 117},
      {"velocity 0 on channel 4 counts", {0x93, 0x3C, 0x00, 0xF2}, 0, 0x0008, 0},
      {"notes on all 16 channels are no error",
       {0x90, 60, 1, 0x91, 60, 1, 0x92, 60, 1, 0x93, 60, 1, 0x94, 60, 1, 0x95, 60, 1, 0x96, 60, 1,
        0x97, 60, 1, 0x98, 60, 1, 0x99, 60, 1, 0x9A, 60, 1, 0x9B, 60, 1, 0x9C, 60, 1, 0x9D, 60, 1,
        0x9E, 60, 1, 0x9F, 60, 1, 0xF2},
       0, 0xFFFF, 0},
      {"note offs and controllers are no channel", {0x85, 60, 0, 0xB6, 64, 127, 0xF2}, 0, 0, 0},
      {"every skipped kind", {0xA0, 1, 2, 0xC0, 1, 0xD0, 1, 0xE0, 1, 2, 0xF1, 0, 0xF5, 0xF6, 0xF8,
                              0xFA, 0xFC, 0xFD, 0xF9, 1, 2, 0xFF, 1, 0xF2}, 0, 0, 0},
      {"tempo 500 halves the tempo after the time reached",
       {0xF4, 0x50, 0x0E, 0xFB, 500 & 0x7F, 500 >> 7, 0xF4, 0x50, 0x0E, 0xF2}, 7,
       0, 2500 + 1872 * 625 / 4 / 58},
      {"tempo 1000 restores the header tempo",
       {0xFB, 500 & 0x7F, 500 >> 7, 0xFB, 1000 & 0x7F, 1000 >> 7, 0xF4, 0x50, 0x0E, 0xF2}, 2, 0, 2500},
      {"the time of the last delta before the end", {0xF4, 0x50, 0x0E, 0x90, 60, 64, 0xF2}, 2, 1, 2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int seconds = Check(SongBuilder().Instrument(0x20).Tempo(117).Raw(c.events));
    EXPECT_EQ(seconds, c.seconds);
    EXPECT_EQ(songChannels, c.channels);
    EXPECT_EQ(SongReader.eventTime, c.eventTime);
    EXPECT_EQ(AppState.instrumentKind, 2);
    int16_t scale = static_cast<int16_t>(c.eventTime / 144);
    EXPECT_EQ(positionScale, scale > 0 ? scale : 32767);
    EXPECT_EQ(headless.ConsoleText().find("Data Error"), std::string::npos);
  }
}

// Malformed streams: -1, the Data Error screen with the offset and byte where reading stopped.
TEST_F(SongFormatTest, MalformedSongsNameTheByteWhereReadingStopped) {
  Bytes sysex1023 = {0xF0};
  sysex1023.insert(sysex1023.end(), 1023, 0x11);
  sysex1023.push_back(0xF7);
  Bytes sysex1024 = {0xF0};
  sysex1024.insert(sysex1024.end(), 1024, 0x11);
  sysex1024.push_back(0xF7);
  sysex1024.push_back(0xF2);
  sysex1023.push_back(0xF2);

  struct Case {
    std::string name;
    Bytes events;
    int stopOffset;  // from the first event
    std::string screen;
  } cases[] = {
      {"data byte where an event starts", {0x90, 60, 64, 0x3C, 0xF2}, 3, "      7A - 3C"},
      {"F7 alone", {0xF7, 0xF2}, 0, "      77 - F7"},
      {"FE FE", {0xFE, 0xFE, 0xF2}, 1, "      78 - FE"},
      {"FE before F7", {0xFE, 0x77}, 1, "      78 - 77"},
      {"system exclusive of 1024 data bytes", sysex1024, 1025, "     478 - F7"},
      {"no end marker: stops at the end of the data", {0x90, 60, 64, 0xF4, 1, 0}, 6, "      7D - 00"},
      {"an event cut by the end of the data", {0x90, 60}, 2, "      79 - 00"},
      {"tempo factor that makes the tempo 0", {0xF4, 1, 0, 0xFB, 8, 0, 0xF4, 1, 0, 0xF2}, 3, "      7A - FB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    headless.consoleLines.clear();
    EXPECT_EQ(Check(SongBuilder().Instrument(0x20).Tempo(117).Raw(c.events)), -1);
    EXPECT_EQ(ReaderOffset(), 119u + c.stopOffset);
    std::string console = headless.ConsoleText();
    EXPECT_NE(console.find("Data Error\n" + c.screen + "\n"), std::string::npos) << console;
  }

  // The 1023-byte message is read whole.
  EXPECT_EQ(Check(SongBuilder().Instrument(0x20).Raw(sysex1023)), 0);
}

TEST_F(SongFormatTest, HeaderTempoAndPianoDurationField) {
  // Piano: tempo from its own byte, durationField rewritten: 60000 ms -> 44928.
  SongBuilder piano;
  piano.Instrument(kInstrumentPiano).Tempo(117).Raw({0x36}).Delta(TicksFor(60000)).End();
  Bytes song = piano.Build();
  song[kSongOtherTempo] = 0x00;  // must not be read for a Piano song
  buffer.Load(song);
  headless.keys.Press(0, 0x1C, 0x0D);
  ASSERT_EQ(TimeOf(TicksFor(60000)), 60000);
  EXPECT_EQ(CheckSong(), -1);  // the stray 0x36 byte is malformed
  song.erase(song.begin() + kNewSongEvents);
  buffer.Load(song);
  EXPECT_EQ(CheckSong(), 60);
  EXPECT_EQ(SongReader.headerTempo, 117);
  EXPECT_EQ(AppState.instrumentKind, 1);
  uint8_t* b = AppState.songBuffer;
  b += kSongDuration;
  EXPECT_EQ(b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24), 44928);
  EXPECT_EQ(positionScale, 60000 / 144);

  // Another kind: tempo from the other tempo byte, durationField untouched.
  for (uint8_t instrument : {kInstrumentOrgan, kInstrumentEnsemble, uint8_t{0x41}}) {
    song = SongBuilder().Instrument(instrument).Delta(4 * 200).End().Build();
    song[kSongPianoTempo] = 0;
    song[kSongOtherTempo] = 200 - kTempoBias;
    song[kSongDuration] = 0xAA;
    buffer.Load(song);
    EXPECT_EQ(CheckSong(), 0);
    EXPECT_EQ(SongReader.headerTempo, 200);
    EXPECT_EQ(SongReader.eventTime, 4 * 200 * 625 / 4 / 200);
    EXPECT_EQ(AppState.songBuffer[kSongDuration], 0xAA);
    EXPECT_EQ(AppState.instrumentKind, InstrumentKindOf(instrument));
  }
}

TEST_F(SongFormatTest, InfoBlockLengthMovesTheStream) {
  // N = 90: the events start at 129; the bytes between are not read.
  Bytes song = SongBuilder().Instrument(0x20).InfoLength(90).Raw(Bytes(10, 0x00)).NoteOn(2, 60, 1).End().Build();
  buffer.Load(song);
  EXPECT_EQ(CheckSong(), 0);
  EXPECT_EQ(songChannels, 0x0004);
  // A length that points before the file is malformed, not read out of bounds.
  buffer.Load(SongBuilder().Instrument(0x20).InfoLength(-100).End().Build());
  headless.keys.Press(0, 0x1C, 0x0D);
  EXPECT_EQ(CheckSong(), -1);
}

TEST_F(SongFormatTest, ScanStopsAtTheLimitInTheSongClock) {
  // Notes at 0 ms (ch 1), 2500 ms (ch 2), 5000 ms (ch 3).
  SongBuilder song;
  song.Instrument(0x20).Tempo(117).NoteOn(0, 60, 1).Delta(1872).NoteOn(1, 60, 1).Delta(1872).NoteOn(2, 60, 1).End();
  buffer.Load(song.Build());
  ASSERT_EQ(CheckSong(), 5);
  ASSERT_EQ(songChannels, 0x0007);

  SongClock = 0;  // returns at once: the reader on the first event, nothing read
  EXPECT_EQ(ScanSong(), 0);
  EXPECT_EQ(ReaderOffset(), 119u);

  struct Case {
    int32_t limit;
    int32_t channels;
    uint32_t offset;  // next event to read
    int32_t eventTime;
  } cases[] = {
      {1, 0x0001, 125, 2500},     // stops after the delta that reaches the limit
      {2500, 0x0001, 125, 2500},  // equal is reached
      {2501, 0x0003, 131, 5000},
      {0x7FFFFFFF, 0x0007, 134, 5000},  // on the end marker
  };
  for (const Case& c : cases) {
    SongClock = c.limit;
    EXPECT_EQ(ScanSong(), c.channels) << c.limit;
    EXPECT_EQ(ReaderOffset(), c.offset) << c.limit;
    EXPECT_EQ(SongReader.eventTime, c.eventTime) << c.limit;
  }
}

}  // namespace
