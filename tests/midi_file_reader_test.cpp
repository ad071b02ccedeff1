// The Standard MIDI File reader of formats/: small files made byte by byte, one a feature or a
// fault that real files show (long meta events, running status across meta and system exclusive
// events, deltas past 32 bits, a missing end, a file cut short), then each bound and refusal, then
// the content a song is made of (times by the tempo map, ties, format 2, frames, bars, names).
#include "formats/midi_file_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/midi_files.h"

namespace {

using midi_files::Bytes;
using midi_files::Chunk;
using midi_files::Join;
using midi_files::Meta;
using midi_files::MidiFile;
using midi_files::Text;

const Bytes kNote = {0x00, 0x90, 60, 64, 0x60, 0x80, 60, 0};  // middle C for a quarter at 96

std::string Hex(const std::string& head, const Bytes& bytes) {
  std::string line = head;
  for (uint8_t b : bytes) midi_files::PutHex(line, b);
  return line;
}

// 17 deltas of 2^28 - 1 ticks, each before an empty text: 4,563,402,735 ticks, past 32 bits.
Bytes LongDeltas(int count) {
  Bytes track;
  for (int i = 0; i < count; ++i)
    track.insert(track.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
  return track;
}

midi_file::File Parsed(const Bytes& bytes) {
  midi_file::File file;
  std::string reason;
  EXPECT_TRUE(midi_file::ParseMidiFile(bytes, file, reason)) << reason;
  return file;
}

midi_file::MidiFileContent ContentOf(const Bytes& bytes) {
  midi_file::MidiFileContent content;
  std::string reason;
  EXPECT_TRUE(midi_file::ReadMidiFile(bytes, content, reason)) << reason;
  return content;
}

struct FileCase {
  const char* what;
  Bytes bytes;
  std::vector<std::string> lines;
  std::string cut = "";  // a part of File::cut; "" for a whole file
};

TEST(MidiFileReader, ReadsEveryEventAtItsTick) {
  const Bytes good = MidiFile(1, 96, {Join({{0x00}, Meta(3, Text("Song")), kNote}), kNote});
  Bytes alien = Join({Chunk("MThd", {0, 1, 0, 2, 0, 96}), Chunk("XFIH", {1, 2, 3}),
                      Chunk("MTrk", Join({kNote, {0x00, 0xFF, 0x2F, 0x00}})),
                      Chunk("MTrk", {0x00, 0xC3, 5, 0x00, 0xFF, 0x2F, 0x00})});
  Bytes shortTrack =
      Join({Chunk("MThd", {0, 1, 0, 2, 0, 96}), Chunk("MTrk", {0x00, 0x90, 60, 64, 0x60, 0x80, 60}),
            Chunk("MTrk", {0x00, 0xC3, 5, 0x00, 0xFF, 0x2F, 0x00})});
  Bytes threeDeclared = good;
  threeDeclared[11] = 3;
  const std::string longName(200, 'N'), longText(20000, 'T');
  const FileCase cases[] = {
      {"format 0 under running status",
       MidiFile(0, 96, {{0x00, 0x90, 60, 64, 0x60, 60, 0}}),
       {"0 0 90 3C 40", "0 96 90 3C 00", "0 96 FF 2F"}},
      {"format 1, a chunk of another kind skipped",
       alien,
       {"0 0 90 3C 40", "0 96 80 3C 00", "0 96 FF 2F", "1 0 C3 05", "1 0 FF 2F"}},
      {"format 2, each track from tick 0",
       MidiFile(2, 96, {kNote, {0x10, 0x91, 62, 1}}),
       {"0 0 90 3C 40", "0 96 80 3C 00", "0 96 FF 2F", "1 16 91 3E 01", "1 16 FF 2F"}},
      {"running status across a meta event",
       MidiFile(0, 96, {Join({{0x00, 0x90, 60, 64, 0x30}, Meta(1, Text("hi")), {0x30, 60, 0}})}),
       {"0 0 90 3C 40", "0 48 FF 01 68 69", "0 96 90 3C 00", "0 96 FF 2F"}},
      {"running status across system exclusive and escaped events",
       MidiFile(0, 96,
                {{0x00, 0xB0, 64, 127, 0x10, 0xF0, 0x03, 0x7E, 0x09, 0xF7, 0x10, 0xF7, 0x01, 0xFA,
                  0x10, 64, 0}}),
       {"0 0 B0 40 7F", "0 16 F0 7E 09 F7", "0 32 F7 FA", "0 48 B0 40 00", "0 48 FF 2F"}},
      {"meta events of 200 and 20,000 bytes, and what follows them in place",
       MidiFile(1, 96,
                {Join({{0x00},
                       Meta(3, Text(longName)),
                       {0x00},
                       Meta(1, Text(longText)),
                       {0x00},
                       Meta(0x51, {0x0F, 0x42, 0x40}),
                       kNote})}),
       {Hex("0 0 FF 03", Text(longName)), Hex("0 0 FF 01", Text(longText)), "0 0 FF 51 0F 42 40",
        "0 0 90 3C 40", "0 96 80 3C 00", "0 96 FF 2F"}},
      {"system exclusive in packets, and bytes sent as they are",
       MidiFile(0, 96,
                {{0x00, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x10, 0xF7, 0x02, 0x07, 0xF7, 0x00, 0xF7,
                  0x02, 0xF3, 0x01}}),
       {"0 0 F0 43 12 00", "0 16 F7 07 F7", "0 16 F7 F3 01", "0 16 FF 2F"}},
      {"deltas that add up past 32 bits",
       MidiFile(0, 96, {Join({{0x00, 0x90, 60, 64}, LongDeltas(17), {0x00, 0x80, 60, 0}})}),
       {"0 0 90 3C 40",       "0 268435455 FF 01",  "0 536870910 FF 01",     "0 805306365 FF 01",
        "0 1073741820 FF 01", "0 1342177275 FF 01", "0 1610612730 FF 01",    "0 1879048185 FF 01",
        "0 2147483640 FF 01", "0 2415919095 FF 01", "0 2684354550 FF 01",    "0 2952790005 FF 01",
        "0 3221225460 FF 01", "0 3489660915 FF 01", "0 3758096370 FF 01",    "0 4026531825 FF 01",
        "0 4294967280 FF 01", "0 4563402735 FF 01", "0 4563402735 80 3C 00", "0 4563402735 FF 2F"}},
      {"no end-of-track event", MidiFile(0, 96, {kNote}, false), {"0 0 90 3C 40", "0 96 80 3C 00"}},
      {"a time with no event after it, for an end the writer left out",
       MidiFile(0, 96, {Join({kNote, {0x00}})}, false),
       {"0 0 90 3C 40", "0 96 80 3C 00"}},
      {"what follows the end-of-track event in its chunk is no event",
       MidiFile(0, 96, {Join({kNote, {0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 62, 64}})}, false),
       {"0 0 90 3C 40", "0 96 80 3C 00", "0 96 FF 2F"}},
      {"the file ends inside its last track",
       Bytes(good.begin(), good.end() - 7),
       {"0 0 FF 03 53 6F 6E 67", "0 0 90 3C 40", "0 96 80 3C 00", "0 96 FF 2F", "1 0 90 3C 40"},
       "cut short: the file ends inside track 2 of 2 (read to tick 0)"},
      {"an event runs past its track's end; the next track is read",
       shortTrack,
       {"0 0 90 3C 40", "1 0 C3 05", "1 0 FF 2F"},
       "cut short: an event runs past the end of track 1 of 2"},
      {"fewer tracks than declared",
       threeDeclared,
       {"0 0 FF 03 53 6F 6E 67", "0 0 90 3C 40", "0 96 80 3C 00", "0 96 FF 2F", "1 0 90 3C 40",
        "1 96 80 3C 00", "1 96 FF 2F"},
       "cut short: 3 tracks declared, 2 found"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    midi_file::File file = Parsed(c.bytes);
    EXPECT_EQ(midi_files::EventLines(file), c.lines);
    if (c.cut.empty())
      EXPECT_EQ(file.cut, "");
    else
      EXPECT_NE(file.cut.find(c.cut), std::string::npos) << file.cut;
  }
}

// Where a status byte was left out, and how a track ended.
TEST(MidiFileReader, TellsRunningStatusAndTheTracksEnd) {
  midi_file::File file = Parsed(
      MidiFile(0, 96, {Join({{0x00, 0x90, 60, 64, 0x30}, Meta(1, Text("hi")), {0x30, 60, 0}})}));
  ASSERT_EQ(file.tracks.size(), 1u);
  const std::vector<midi_file::TrackEvent>& events = file.tracks[0].events;
  ASSERT_EQ(events.size(), 4u);
  EXPECT_FALSE(events[0].runningStatus);
  EXPECT_TRUE(events[2].runningStatus);
  EXPECT_FALSE(file.tracks[0].endMissing);
  EXPECT_EQ(file.tracks[0].endTick, 96);

  midi_file::File endless = Parsed(MidiFile(0, 96, {Join({kNote, {0x00}})}, false));
  EXPECT_TRUE(endless.tracks[0].endMissing);
  EXPECT_EQ(endless.tracks[0].endTick, 96) << "the last event's tick";

  midi_file::File smpte = Parsed(MidiFile(0, 0xE728, {kNote}));
  EXPECT_EQ(smpte.division.framesPerSecond, 25);
  EXPECT_EQ(smpte.division.ticksPerFrame, 40);
  EXPECT_EQ(smpte.division.ticksPerQuarter, 0);
}

struct Refusal {
  const char* what;
  Bytes bytes;
  std::string reason;
};

TEST(MidiFileReader, RefusesWhatIsNoMidiFileOrPassesABound) {
  auto one = [](const Bytes& body) {
    return Join({Chunk("MThd", {0, 0, 0, 1, 0, 96}), Chunk("MTrk", body)});
  };
  Bytes manyEvents = {0x00, 0xC0,
                      0x00};  // program changes, then 2,000,000 more under running status
  for (size_t i = 0; i < midi_file::kMaxEvents; ++i)
    manyEvents.insert(manyEvents.end(), {0x00, 0x00});
  Bytes tooLarge = MidiFile(0, 96, {kNote});
  tooLarge.resize(midi_file::kMaxFileBytes + 1);
  const Refusal cases[] = {
      {"no header", Text("RIFF....RMIDdata...."), "not a Standard MIDI File"},
      {"a short header", Join({Chunk("MThd", {0, 0, 0, 1}), Chunk("MTrk", kNote)}),
       "damaged: a header of 4 bytes"},
      {"a header past the end", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 9, 0, 0, 0, 1, 0, 96},
       "cut short in its header"},
      {"format 3", MidiFile(3, 96, {kNote}), "damaged: format 3, not 0, 1 or 2"},
      {"a division of 0", MidiFile(0, 0, {kNote}), "damaged: a time division of 0"},
      {"23 frames a second", MidiFile(0, 0xE928, {kNote}),
       "damaged: a time division of 23 frames a second"},
      {"0 ticks a frame", MidiFile(0, 0xE700, {kNote}), "damaged: a time division of 0"},
      {"a data byte first", one({0x00, 60, 64}), "damaged: a data byte where an event must start"},
      {"a status byte inside a message", one({0x00, 0x90, 60, 0xD7, 0x00, 0xFF, 0x2F, 0x00}),
       "damaged: a status byte inside a message"},
      {"a system message", one({0x00, 0xF1, 0x10}), "damaged: a system message inside a track"},
      {"a five-byte delta", one({0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 64}),
       "damaged: a number longer than four bytes"},
      {"a five-byte length", one({0x00, 0xFF, 0x01, 0x81, 0x80, 0x80, 0x80, 0x00}),
       "damaged: a number longer than four bytes"},
      {"a time past 2^36 ticks", one(LongDeltas(257)), "damaged: a time past tick 68719476736"},
      {"more events than the bound", one(manyEvents),
       "more than 2000000 events, the most a file may hold"},
      {"more bytes than the bound", tooLarge,
       "larger than the 16 MiB a MIDI file of a song can be"},
  };
  for (const Refusal& c : cases) {
    midi_file::File file;
    std::string reason;
    EXPECT_FALSE(midi_file::ParseMidiFile(c.bytes, file, reason)) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
  }
}

// At each bound itself a file is read.
TEST(MidiFileReader, ReadsAFileAtEachBound) {
  Bytes events = {0x00, 0xC0, 0x00};
  for (size_t i = 0; i + 2 < midi_file::kMaxEvents; ++i) events.insert(events.end(), {0x00, 0x00});
  midi_file::File file = Parsed(MidiFile(0, 96, {events}));
  ASSERT_EQ(file.tracks.size(), 1u);
  EXPECT_EQ(file.tracks[0].events.size(), midi_file::kMaxEvents) << "with its end-of-track event";

  // One system exclusive event fills the file to the byte.
  const size_t overhead = 14 + 8 + 1 + 1 + 4 + 4;  // headers, delta, F0, its length, the end
  Bytes dump = {0x00, 0xF0};
  Bytes length = midi_files::Number(static_cast<uint32_t>(midi_file::kMaxFileBytes - overhead));
  dump.insert(dump.end(), length.begin(), length.end());
  dump.resize(dump.size() + midi_file::kMaxFileBytes - overhead, 0x7F);
  Bytes largest = MidiFile(0, 96, {dump});
  ASSERT_EQ(largest.size(), midi_file::kMaxFileBytes);
  EXPECT_EQ(Parsed(largest).payload.size(), midi_file::kMaxFileBytes - overhead);

  Bytes latest = Join({LongDeltas(256), {0x82, 0x00, 0xFF, 0x01, 0x00}});  // 2^36 - 256, then 256
  EXPECT_EQ(Parsed(MidiFile(0, 96, {latest})).tracks[0].endTick, midi_file::kMaxTick);
}

// ---- The content ----------------------------------------------------------------------------

// Tempo events in any track make one map: at one tick the later in file order holds. Times are
// exact to the microsecond, past 32 bits of ticks too.
TEST(MidiFileContent, TimesByTheTempoMapOfAllTracks) {
  Bytes tempi =
      Join({{0x00}, Meta(0x51, {0x07, 0xA1, 0x20}), {0x81, 0x40}, Meta(0x51, {0x03, 0xD0, 0x90})});
  Bytes notes = {
      0x00, 0x90, 60,   64,   0x60, 62,   64,   0x60, 64,   64, 0x60, 65,
      64,   0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x60, 67, 64};  // 1 s a quarter from 288
  midi_file::MidiFileContent content = ContentOf(MidiFile(1, 96, {tempi, notes}));
  ASSERT_EQ(content.events.size(), 5u);
  const int64_t expected_us[] = {0, 500000, 1000000, 1250000, 2250000};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(content.events[i].time_us, expected_us[i]) << i;
  ASSERT_EQ(content.tempi.size(), 3u);
  EXPECT_EQ(content.tempi[1].time_us, 1000000);
  EXPECT_EQ(content.tempi[1].usPerQuarter, 250000);
  EXPECT_EQ(content.tempi[2].usPerQuarter, 1000000);
  EXPECT_EQ(content.length_us, 2250000);

  // A tempo restated at the same tick by a later track replaces it.
  Bytes later = Join({{0x81, 0x40}, Meta(0x51, {0x07, 0xA1, 0x20})});
  content = ContentOf(MidiFile(1, 96, {tempi, later, kNote}));
  EXPECT_EQ(content.tempi.size(), 1u) << "500000 throughout";

  // 4,563,402,735 ticks at 500000 us a quarter of 96: 23,767,722,578,125 us.
  content = ContentOf(
      MidiFile(0, 96, {Join({{0x00, 0x90, 60, 64}, LongDeltas(17), {0x00, 0x80, 60, 0}})}));
  ASSERT_EQ(content.events.size(), 2u);
  EXPECT_EQ(content.events[1].time_us, 23'767'722'578'125);
  EXPECT_EQ(content.length_us, 23'767'722'578'125);

  // A track name of 200 bytes and a text of 20,000 take nothing from the tempo after them.
  content = ContentOf(MidiFile(1, 96,
                               {Join({{0x00},
                                      Meta(3, Text(std::string(200, 'N'))),
                                      {0x00},
                                      Meta(1, Text(std::string(20000, 'T'))),
                                      {0x00},
                                      Meta(0x51, {0x0F, 0x42, 0x40}),
                                      kNote})}));
  ASSERT_EQ(content.events.size(), 2u);
  EXPECT_EQ(content.events[0].time_us, 0);
  EXPECT_EQ(content.events[1].time_us, 1000000);
  EXPECT_EQ(content.tempi.front().usPerQuarter, 1000000);
  EXPECT_EQ(content.name, std::string(200, 'N'));

  std::string reason;
  EXPECT_FALSE(midi_file::ReadMidiFile(
      MidiFile(0, 96, {Join({{0x00}, Meta(0x51, {0, 0, 0}), kNote})}), content, reason));
  EXPECT_EQ(reason, "damaged: a tempo of 0");
}

// At one time the earlier track comes first and a track keeps its order; a format 2 file's
// tracks follow one another, a tempo in one holding on into the next; a file timed in frames
// goes by its frame rate alone.
TEST(MidiFileContent, OrderFormatTwoAndFrames) {
  midi_file::MidiFileContent content = ContentOf(MidiFile(
      1, 96, {{0x00, 0x92, 70, 1, 0x00, 0x92, 71, 1}, {0x00, 0x91, 60, 1}, {0x00, 0x90, 50, 1}}));
  ASSERT_EQ(content.events.size(), 4u);
  EXPECT_EQ(content.events[0].data1, 70);
  EXPECT_EQ(content.events[1].data1, 71);
  EXPECT_EQ(content.events[2].data1, 60);
  EXPECT_EQ(content.events[3].data1, 50);

  content =
      ContentOf(MidiFile(2, 96, {kNote, Join({{0x00}, Meta(0x51, {0x0F, 0x42, 0x40}), kNote})}));
  ASSERT_EQ(content.events.size(), 4u);
  const int64_t patterns_us[] = {0, 500000, 500000, 1500000};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(content.events[i].time_us, patterns_us[i]) << i;
  EXPECT_EQ(content.length_us, 1500000);

  // 25 frames of 40 ticks: a tick is a millisecond, whatever the tempo events say.
  content = ContentOf(MidiFile(
      0, 0xE728,
      {Join({{0x00}, Meta(0x51, {0x0F, 0x42, 0x40}), {0x00, 0x90, 60, 64, 0x85, 0x6E, 60, 0}})}));
  ASSERT_EQ(content.events.size(), 2u);
  EXPECT_EQ(content.events[1].time_us, 750000);
  EXPECT_EQ(content.tempi.size(), 1u);
  EXPECT_TRUE(content.barLines_us.empty());
  // 30 drop-frame is 29.97 frames a second: 899 ticks of 30 a frame are 999,888 us.
  content = ContentOf(MidiFile(0, 0xE31E, {{0x00, 0x90, 60, 64, 0x87, 0x03, 60, 0}}));
  EXPECT_EQ(content.events[1].time_us, 999888);
}

// Bars by the time signatures of any track: 3/4, then 2/4 from bar 5; a restated length or a bar
// shorter than a sixteenth changes nothing. Each run of bars says where it starts.
TEST(MidiFileContent, BarLinesAndTheirSignatures) {
  Bytes signatures = Join({{0x00},
                           Meta(0x58, {3, 2, 24, 8}),
                           {0x83, 0x60},
                           Meta(0x58, {6, 3, 24, 8}),
                           {0x00},
                           Meta(0x58, {1, 6, 24, 8}),
                           {0x85, 0x20},
                           Meta(0x58, {2, 2, 24, 8})});
  Bytes notes = {0x00, 0x90, 60, 64, 0x8C, 0x00, 0x80, 60, 0};  // to tick 1536
  midi_file::MidiFileContent content = ContentOf(MidiFile(1, 96, {signatures, notes}));
  std::vector<int64_t> expected;
  for (int64_t tick : {0, 288, 576, 864, 1152, 1344}) expected.push_back(tick * 500000 / 96);
  EXPECT_EQ(content.barLines_us, expected);
  ASSERT_EQ(content.timeSignatures.size(), 2u);
  EXPECT_EQ(content.timeSignatures[0].numerator, 3);
  EXPECT_EQ(content.timeSignatures[0].denominator, 4);
  EXPECT_EQ(content.timeSignatures[0].firstBar, 0u);
  EXPECT_EQ(content.timeSignatures[1].numerator, 2);
  EXPECT_EQ(content.timeSignatures[1].firstBar, 4u);
  EXPECT_EQ(content.timeSignatures[1].time_us, 1152 * 500000 / 96);

  // None stated: 4/4 from the start.
  content = ContentOf(MidiFile(0, 96, {{0x00, 0x90, 60, 64, 0x86, 0x00, 0x80, 60, 0}}));
  EXPECT_EQ(content.barLines_us, (std::vector<int64_t>{0, 2000000}));
  ASSERT_EQ(content.timeSignatures.size(), 1u);
  EXPECT_EQ(content.timeSignatures[0].numerator, 4);
}

// The sequence's name is the first track's, else the earliest of the others'; every track's own
// first name is kept as it is, and so is what was cut.
TEST(MidiFileContent, NamesAndWhatWasCut) {
  auto named = [](int tick, const std::string& name) {
    return Join({{uint8_t(tick)}, Meta(3, Text(name)), kNote});
  };
  midi_file::MidiFileContent content = ContentOf(MidiFile(
      1, 96, {kNote, named(5, "Bass"), named(5, "Piano"), named(1, "\x83\x73\x83\x41\x83\x6D")}));
  EXPECT_EQ(content.trackNames,
            (std::vector<std::string>{"", "Bass", "Piano", "\x83\x73\x83\x41\x83\x6D"}));
  EXPECT_EQ(content.name, "\x83\x73\x83\x41\x83\x6D") << "the earliest";
  content = ContentOf(MidiFile(
      1, 96, {Join({{0x00}, Meta(3, Text("")), {0x50}, Meta(3, Text("Song"))}), named(0, "Bass")}));
  EXPECT_EQ(content.name, "Song") << "the first track's first name that says something";

  Bytes whole = MidiFile(0, 96, {kNote});
  content = ContentOf(Bytes(whole.begin(), whole.end() - 6));
  EXPECT_EQ(content.cut, "cut short: the file ends inside track 1 of 1 (read to tick 0)");
  ASSERT_EQ(content.events.size(), 1u) << "the note that was whole";
  EXPECT_EQ(content.length_us, 0);
}

}  // namespace
