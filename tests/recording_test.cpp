// Recording in virtual time, with the instrument's bytes arriving through the MIDI board and
// keys at set machine times: the stored stream byte for byte, the receive rules, the monitor
// echo, the length, a full buffer and long silences.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "machine/keyboard_bios.h"
#include "machine/services.h"
#include "sequencer/clock.h"
#include "sequencer/playback.h"
#include "sequencer/recording.h"
#include "sequencer/song_format.h"
#include "tests/support/sequencer_fixture.h"
#include "tests/support/song_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr double kPeriod_us = 5205 / 2.4576;
constexpr double kSongMsPerRealMs = 8770.0 / 4096.0 / (kPeriod_us / 1000.0);

// Keys and bytes from the instrument, each at its machine time.
class ScriptedInput : public InputSource {
 public:
  void Midi(uint64_t at_us, Bytes bytes) {
    auto at = std::upper_bound(midi.begin(), midi.end(), at_us,
                               [](uint64_t t, const std::pair<uint64_t, Bytes>& e) { return t < e.first; });
    midi.insert(at, {at_us, std::move(bytes)});
  }
  void Poll(uint64_t now_us, InputSink& machine) override {
    keys.Poll(now_us, machine);
    while (!midi.empty() && midi.front().first <= now_us) {
      machine.MidiIn(now_us, midi.front().second);
      midi.pop_front();
    }
  }
  uint64_t NextDue_us() const override {
    return std::min(keys.NextDue_us(), midi.empty() ? UINT64_MAX : midi.front().first);
  }
  TimedKeys keys;
  std::deque<std::pair<uint64_t, Bytes>> midi;
};

// The recorded stream from its start, event by event.
struct Stream {
  std::vector<Bytes> events;    // every event, delta events included
  std::vector<Bytes> messages;  // the note and pedal events only
  int32_t ticks = 0;            // total of the deltas
  uint32_t endOffset = 0;       // of the end marker
};

Stream ReadStream(const uint8_t* song, uint32_t size) {
  Stream stream;
  uint32_t at = kNewSongEvents;
  while (at < size) {
    uint8_t first = song[at];
    uint32_t length = first == 0xF2 ? 1 : first == 0xF1 ? 2 : 3;
    Bytes event(song + at, song + at + length);
    stream.events.push_back(event);
    if (first == 0xF4) stream.ticks += song[at + 1] + 128 * song[at + 2];
    if (first < 0xF0) stream.messages.push_back(event);
    if (first == 0xF2) {
      stream.endOffset = at;
      break;
    }
    at += length;
  }
  return stream;
}

class RecordingTest : public ::testing::Test {
 protected:
  static MachineConfig Config(ScriptedInput& input) {
    MachineConfig config;
    config.input = &input;
    config.timeout_us = 900'000'000;
    return config;
  }
  void SetUp() override {
    ASSERT_EQ(machine.midiOpen, 0);
    AppState.channel = 2;
    start_us = machine.headless.machine().Now_us();
  }
  uint64_t At(double ms) const { return start_us + static_cast<uint64_t>(ms * 1000); }
  void MidiAt(double ms, Bytes bytes) { input.Midi(At(ms), std::move(bytes)); }
  void KeyAt(double ms, uint8_t scan, uint8_t chr) { input.keys.Press(At(ms), scan, chr); }
  int Record() {
    WriteNewSongHeader();
    return RecordSong();
  }
  Stream Recorded() const { return ReadStream(AppState.songBuffer, AppState.songBufferSize); }
  static int32_t DurationField() {
    const uint8_t* b = AppState.songBuffer + kSongDuration;
    return b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24);
  }

  ScriptedInput input;
  SequencerMachine machine{Config(input)};
  TestSongBuffer buffer;
  uint64_t start_us = 0;
};

TEST_F(RecordingTest, ExampleRecordingByteForByte) {
  MidiAt(5000, {0x90, 0x3C, 0x40});
  KeyAt(7000, kScanReturn, 0x0D);
  EXPECT_EQ(Record(), 0);

  // 2 s after the note the clock has gone from 2500 to about 4522.
  EXPECT_NEAR(SongClock, 2500 + 2000 * kSongMsPerRealMs, 3);
  int32_t units = SongClock * 156 / 625;
  int32_t closing = (units - 624) * 3;
  const uint8_t* song = AppState.songBuffer;
  EXPECT_TRUE(std::equal(NewSongTemplate, NewSongTemplate + kSongDuration, song));  // durationField aside
  EXPECT_TRUE(std::equal(NewSongTemplate + kSongDuration + 4, std::end(NewSongTemplate), song + kSongDuration + 4));
  EXPECT_TRUE(std::all_of(song + kSongTitle1, song + kNewSongEvents, [](uint8_t b) { return b == 0; }));
  Bytes expected = {0xF1, 0x00, 0xF4, 0x50, 0x0E, 0x90, 0x3C, 0x40, 0xF4,
                    static_cast<uint8_t>(closing & 0x7F), static_cast<uint8_t>(closing >> 7), 0xF2, 0, 0};
  EXPECT_EQ(Bytes(song + kNewSongEvents, song + kNewSongEvents + expected.size()), expected);
  EXPECT_EQ(AppState.loadedSize, 2048u);
  EXPECT_EQ(DurationField(), units * 3);
  EXPECT_EQ(DurationField(), 1872 + closing);
  // Let go at the end, on the output channel (the monitor was off: nothing else was sent).
  EXPECT_EQ(machine.headless.midiOut.Values(), (Bytes{0x92, 0x3C, 0x00}));
  EXPECT_NE(InPort(0x02) & 0x01, 0) << std::hex << int(InPort(0x02));

  // The recording reads back as a Piano song at tempo 117 of the length recorded.
  AppState.loadedSize = 2048;
  EXPECT_EQ(CheckSong(), (2500 + closing * 625 / 468) / 1000);
  EXPECT_EQ(AppState.instrumentKind, 1);
}

// What the receive rules keep from the bytes played, and what the monitor echoes.
TEST_F(RecordingTest, ReceiveRulesAndMonitor) {
  struct Case {
    std::string name;
    std::vector<std::pair<double, Bytes>> input;
    int monitor;
    std::vector<Bytes> stored;
    Bytes sent;  // echo and the release at the end, on output channel 3
  } cases[] = {
      {"channel bits dropped, echo on the output channel", {{100, {0x93, 0x3C, 0x40}}}, 1,
       {{0x90, 0x3C, 0x40}}, {0x92, 0x3C, 0x40, 0x92, 0x3C, 0x00}},
      {"no echo without the monitor", {{100, {0x93, 0x3C, 0x40}}}, 0, {{0x90, 0x3C, 0x40}}, {0x92, 0x3C, 0x00}},
      {"running status", {{100, {0x90, 0x3C, 0x40, 0x3E, 0x40}}}, 0,
       {{0x90, 0x3C, 0x40}, {0x90, 0x3E, 0x40}}, {0x92, 0x3C, 0x00, 0x92, 0x3E, 0x00}},
      {"data before any status are note ons", {{100, {0x3C, 0x40}}}, 0, {{0x90, 0x3C, 0x40}}, {0x92, 0x3C, 0x00}},
      {"program change takes every data byte", {{100, {0xC1, 0x05, 0x3C, 0x40}}}, 1, {}, {}},
      {"channel pressure likewise", {{100, {0xD0, 0x05, 0x3C}}}, 1, {}, {}},
      {"real-time bytes inside a note", {{100, {0x90, 0xF8, 0x3C, 0xFE, 0x40}}}, 0, {{0x90, 0x3C, 0x40}}, {0x92, 0x3C, 0x00}},
      {"system exclusive dropped whole", {{100, {0xF0, 0x90, 0x3C, 0x40, 0xF7}}, {200, {0x90, 0x3E, 0x40}}}, 0,
       {{0x90, 0x3E, 0x40}}, {0x92, 0x3E, 0x00}},
      {"volume dropped, damper stored, drawn and echoed", {{100, {0xB0, 0x07, 0x64, 0xB0, 0x40, 0x7F}}}, 1,
       {{0xB0, 0x40, 0x7F}}, {0xB2, 0x40, 0x7F, 0xB2, 0x40, 0x00}},
      {"soft pedal", {{100, {0xB5, 0x43, 0x20}}}, 1, {{0xB0, 0x43, 0x20}}, {0xB2, 0x43, 0x20, 0xB2, 0x43, 0x00}},
      {"note off stored and echoed as it came; the key is up before the end",
       {{100, {0x90, 0x3C, 0x40}}, {300, {0x80, 0x3C, 0x00}}}, 1, {{0x90, 0x3C, 0x40}, {0x80, 0x3C, 0x00}},
       {0x92, 0x3C, 0x40, 0x82, 0x3C, 0x00}},
      {"note off with a release velocity, running status, monitor off",
       {{100, {0x90, 0x3C, 0x40}}, {300, {0x81, 0x3C, 0x30, 0x3C, 0x20}}}, 0,
       {{0x90, 0x3C, 0x40}, {0x80, 0x3C, 0x30}, {0x80, 0x3C, 0x20}}, {}},
      {"note off outside the keyboard stored only", {{100, {0x80, 0x10, 0x00}}}, 1, {{0x80, 0x10, 0x00}}, {}},
      {"pitch bend and key pressure dropped", {{100, {0xE0, 0x00, 0x40, 0xA0, 0x3C, 0x10}}}, 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.headless.midiOut.bytes.clear();
    for (int16_t& k : KeyState) k = 0;
    start_us = machine.headless.machine().Now_us();
    for (const auto& [ms, bytes] : c.input) MidiAt(ms, bytes);
    KeyAt(600, kScanSpace, ' ');
    AppState.recordMonitor = static_cast<int16_t>(c.monitor);
    EXPECT_EQ(Record(), 0);
    Stream stream = Recorded();
    EXPECT_EQ(stream.messages, c.stored);
    EXPECT_EQ(machine.headless.midiOut.Values(), c.sent);
    EXPECT_EQ(stream.events.front(), (Bytes{0xF1, 0x00}));
    if (!c.stored.empty()) {
      EXPECT_EQ(stream.events[1], (Bytes{0xF4, 0x50, 0x0E}));  // the lead-in
    }
    EXPECT_EQ(stream.ticks, DurationField());
    for (int16_t k : KeyState) EXPECT_EQ(k, 0);
  }
}

TEST_F(RecordingTest, EndedBeforeAnyNote) {
  KeyAt(3000, kScanEsc, 0x1B);
  EXPECT_EQ(Record(), 1);  // ESC
  Stream stream = Recorded();
  ASSERT_EQ(stream.events.size(), 3u);
  EXPECT_EQ(stream.events[0], (Bytes{0xF1, 0x00}));
  EXPECT_EQ(stream.events[1][0], 0xF4);
  EXPECT_EQ(stream.events[2], (Bytes{0xF2}));
  EXPECT_NEAR(stream.ticks * 625.0 / 468.0, 3000 * kSongMsPerRealMs, 8);
  EXPECT_EQ(AppState.loadedSize, 2048u);
}

TEST_F(RecordingTest, NotesInOneUnitShareTheirTime) {
  MidiAt(100, {0x90, 0x3C, 0x40});
  MidiAt(101, {0x90, 0x3E, 0x40});  // 1 ms later: the same 4-ms unit
  MidiAt(200, {0x90, 0x40, 0x40});  // 100 ms later: a delta of its own
  KeyAt(300, kScanReturn, 0x0D);
  EXPECT_EQ(Record(), 0);
  Stream stream = Recorded();
  ASSERT_EQ(stream.events.size(), 8u);
  EXPECT_EQ(stream.events[2], (Bytes{0x90, 0x3C, 0x40}));
  EXPECT_EQ(stream.events[3], (Bytes{0x90, 0x3E, 0x40}));
  EXPECT_EQ(stream.events[4][0], 0xF4);
  int32_t d = stream.events[4][1] + 128 * stream.events[4][2];
  EXPECT_EQ(d % 3, 0);  // whole units of 3 ticks
  EXPECT_NEAR(d * 625.0 / 468.0, 100 * kSongMsPerRealMs, 5);
  EXPECT_EQ(stream.events[5], (Bytes{0x90, 0x40, 0x40}));
}

TEST_F(RecordingTest, DataOfExactly2048BytesIsSavedAs4096) {
  // 119 + F1 00 + lead-in + two notes in one unit + 319 notes with a delta each + closing + F2.
  MidiAt(100, {0x90, 0x3C, 0x40, 0x3E, 0x40});
  for (int i = 0; i < 319; ++i) MidiAt(200 + 10 * i, {static_cast<uint8_t>(30 + i % 50), 0x40});
  KeyAt(200 + 10 * 319 + 50, kScanReturn, 0x0D);
  EXPECT_EQ(Record(), 0);
  Stream stream = Recorded();
  EXPECT_EQ(stream.messages.size(), 321u);
  EXPECT_EQ(stream.endOffset, 2047u);
  EXPECT_EQ(AppState.loadedSize, 4096u);
}

// When the next event would not fit, the recording ends as RET would and keeps what it has.
TEST_F(RecordingTest, FullBufferEndsTheRecordingAndKeepsIt) {
  struct Case {
    uint32_t bufferSize;
    uint32_t saved;
  } cases[] = {{8192, 8192}, {327680, 63488}};  // the song's length is counted in 16 bits
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bufferSize);
    TestSongBuffer small(c.bufferSize);
    input.midi.clear();
    input.keys.entries.clear();
    start_us = machine.headless.machine().Now_us();
    // Bursts of 40 notes under running status (81 bytes, 26 ms down the cable), each burst
    // 30 ms after the last; ESC long after.
    for (int burst = 0; burst < 600; ++burst) {
      Bytes bytes = {0x90};
      for (int n = 0; n < 40; ++n) {
        bytes.push_back(static_cast<uint8_t>(30 + n));
        bytes.push_back(static_cast<uint8_t>(burst % 2 ? 0 : 0x40));
      }
      MidiAt(100 + 30 * burst, bytes);
    }
    KeyAt(100 + 30 * 600 + 1000, kScanEsc, 0x1B);
    EXPECT_EQ(Record(), 0);
    EXPECT_EQ(AppState.loadedSize, c.saved);
    Stream stream = ReadStream(AppState.songBuffer, c.bufferSize);
    EXPECT_LT(stream.endOffset, c.saved);
    EXPECT_GT(stream.endOffset, c.saved - 12);  // filled up to the last event that fitted
    EXPECT_EQ(stream.ticks, DurationField());
    int seconds = CheckSong();
    EXPECT_GE(seconds, 0);
    EXPECT_EQ(songChannels, 0x0001);
    for (int16_t k : KeyState) EXPECT_EQ(k, 0);
  }
}

// Silences longer than one F4 event holds (32767 ticks, about 43.7 s) become several events.
TEST_F(RecordingTest, LongSilencesAreSplitIntoSeveralDeltas) {
  MidiAt(100, {0x90, 0x3C, 0x40});
  MidiAt(100 + 50'000, {0x90, 0x3E, 0x40});
  KeyAt(100 + 50'000 + 100'000, kScanReturn, 0x0D);
  EXPECT_EQ(Record(), 0);
  Stream stream = Recorded();
  std::vector<int32_t> deltas;
  for (const Bytes& e : stream.events) {
    if (e[0] == 0xF4) deltas.push_back(e[1] + 128 * e[2]);
  }
  // The lead-in; about 50.5 s in two events; about 101 s in three.
  ASSERT_EQ(deltas.size(), 6u);
  EXPECT_EQ(deltas[0], 1872);
  EXPECT_EQ(deltas[1], 32767);
  EXPECT_NEAR((deltas[1] + deltas[2]) * 625.0 / 468.0, 50'000 * kSongMsPerRealMs, 5);
  EXPECT_EQ(deltas[3], 32767);
  EXPECT_EQ(deltas[4], 32767);
  EXPECT_NEAR((deltas[3] + deltas[4] + deltas[5]) * 625.0 / 468.0, 100'000 * kSongMsPerRealMs, 5);
  EXPECT_EQ(stream.ticks, DurationField());

  // Read back, the second note falls at the time it was played.
  ASSERT_GE(CheckSong(), 150);
  SongClock = 2500 + 32767 * 625 / 468 + 1;  // past the first of the two deltas
  ScanSong();
  EXPECT_NEAR(SongReader.eventTime, 2500 + 50'000 * kSongMsPerRealMs, 5);
}

}  // namespace
