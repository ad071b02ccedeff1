// tavik import and tavik export through the binary: MIDI files that nobody here wrote (from
// Debian packages) made into songs and played back headless, every note on time; a round trip
// back to MIDI; refusals; numbering and the directory; export names, overwriting, bad songs,
// rendered lengths and the progress line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "formats/song_file.h"
#include "sequencer/clock.h"
#include "sequencer/song_format.h"
#include "tests/app_fixtures.h"
#include "tests/support/byte_fields.h"
#include "tests/support/headless_machine.h"
#include "tests/support/midi_files.h"
#include "tests/support/raw_pty.h"
#include "tests/support/small_disk.h"
#include "tests/support/song_builder.h"
#include "tests/support/traced_calls.h"

namespace {

namespace fs = std::filesystem;
using app_fixtures::ReadBytes;
using app_fixtures::ShellQuoted;
using app_fixtures::WriteBytes;

const fs::path kOpenMsx = "/usr/share/games/openttd/baseset/openmsx";
const fs::path kMmaExamples = "/usr/share/doc/mma/examples";
const fs::path kBlupi = "/usr/share/planetblupi/music";

struct Command {
  int exitCode = -1;
  std::string out, err;
};

Command Tavik(const std::vector<std::string>& arguments, const fs::path& scratch) {
  std::string command = ShellQuoted(TAVIK_BINARY);
  for (const std::string& a : arguments) command += " " + ShellQuoted(a);
  command += " 2>" + ShellQuoted((scratch / "stderr").string());
  Command result;
  result.out = ShellOutput(command, result.exitCode);
  std::vector<uint8_t> err = ReadBytes(scratch / "stderr");
  result.err.assign(err.begin(), err.end());
  return result;
}

// ---- What a MIDI file holds, read by midicsv (a reader of its own, not the import's) ----------

struct FileEvent {
  double time_us = 0;
  int channel = 0;
  uint8_t kind = 0;  // 0x90 (a note off as velocity 0) or 0xB0
  int data1 = 0, data2 = 0;
};

struct Signature {
  double time_us = 0;
  int numerator = 0, denominatorPower = 0;
};

struct FileView {
  std::vector<FileEvent> events;  // notes 21..108 and pedals 64/67 off channel 10, time order
  double length_us = 0;
  std::set<int> noteChannels;
  std::vector<Signature> signatures;  // in time order, each one that changes the last
  std::map<double, double> tick_us;    // from a time on, the length of a tick

  double TickAt(double time_us) const {
    auto after = tick_us.upper_bound(time_us);
    return after == tick_us.begin() ? 0 : std::prev(after)->second;
  }
};

FileView ReadWithMidicsv(const fs::path& file) {
  int code = 0;
  std::string csv = ShellOutput("midicsv " + ShellQuoted(file.string()) + " 2>/dev/null", code);
  struct Row {
    int track;
    long tick;
    std::string type;
    std::vector<long> values;
  };
  std::vector<Row> rows;
  long division = 0;
  std::istringstream lines(csv);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, ',')) fields.push_back(field.substr(field.find_first_not_of(' ')));
    if (fields.size() < 3) continue;
    Row row{std::stoi(fields[0]), std::stol(fields[1]), fields[2], {}};
    for (size_t i = 3; i < fields.size() && i < 6; ++i) row.values.push_back(std::atol(fields[i].c_str()));
    if (row.type == "Header") division = row.values.at(2);
    rows.push_back(row);
  }
  std::map<long, long> tempi = {{0, 500000}};
  for (const Row& r : rows)
    if (r.type == "Tempo") tempi[r.tick] = r.values.at(0);
  auto time_us = [&](long tick) {
    double t = 0;
    long last = 0, current = 500000;
    for (auto [at, value] : tempi) {
      if (at > tick) break;
      t += double(at - last) * current / division;
      last = at;
      current = value;
    }
    return t + double(tick - last) * current / division;
  };
  FileView view;
  for (auto [at, value] : tempi) view.tick_us[time_us(at)] = double(value) / division;
  for (const Row& r : rows) {
    if (r.type == "End_track") view.length_us = std::max(view.length_us, time_us(r.tick));
    if (r.type == "Time_signature") {
      Signature signature{time_us(r.tick), int(r.values.at(0)), int(r.values.at(1))};
      if (view.signatures.empty() || view.signatures.back().numerator != signature.numerator ||
          view.signatures.back().denominatorPower != signature.denominatorPower)
        view.signatures.push_back(signature);
    }
    bool note = r.type == "Note_on_c" || r.type == "Note_off_c";
    if (!note && r.type != "Control_c") continue;
    FileEvent e{time_us(r.tick), int(r.values[0]), uint8_t(note ? 0x90 : 0xB0), int(r.values[1]), int(r.values[2])};
    if (e.channel == 9) continue;
    if (note && (e.data1 < 21 || e.data1 > 108)) continue;
    if (!note && e.data1 != 64 && e.data1 != 67) continue;
    if (r.type == "Note_off_c") e.data2 = 0;
    if (note && e.data2 > 0) view.noteChannels.insert(e.channel);
    view.events.push_back(e);
  }
  // Tracks merged by time, the earlier track first at one time (midicsv lists track by track).
  std::stable_sort(view.events.begin(), view.events.end(),
                   [](const FileEvent& a, const FileEvent& b) { return a.time_us < b.time_us; });
  return view;
}

// When the player sends each event: at the first timer interrupt (2117.9 us apart) whose song
// clock (8770/4096 ms an interrupt) has passed the event's time, one event an interrupt.
std::vector<double> PlayerSendTimes_us(const std::vector<FileEvent>& events) {
  constexpr double kInterrupt_us = 5205 / 2.4576;
  std::vector<double> times;
  int64_t interrupt = 0;
  for (const FileEvent& e : events) {
    ++interrupt;
    while ((interrupt * 8770) / 4096 <= e.time_us / 1000) ++interrupt;
    times.push_back(interrupt * kInterrupt_us);
  }
  return times;
}

// ---- Real files: imported, then played headless ----------------------------------------------

struct RealFile {
  fs::path path;
  const char* kind;  // what it shows
  uint8_t instrument;
};

class RealFileImport : public ::testing::TestWithParam<RealFile> {};

TEST_P(RealFileImport, EveryNotePlaysInOrderOnTimeAndTheSongLastsAsLong) {
  const RealFile& file = GetParam();
  if (!fs::exists(file.path)) GTEST_SKIP() << file.path << " is not installed (scripts/install-deps.sh)";
  TempFolder work;
  Command import = Tavik({"import", file.path.string(), (work.path() / "songs").string()}, work.path());
  ASSERT_EQ(import.exitCode, 0) << import.err;
  EXPECT_NE(import.out.find("PIANO001.FIL"), std::string::npos) << import.out;
  const fs::path song = work.path() / "songs/PIANO001.FIL";
  const std::vector<uint8_t> bytes = ReadBytes(song);
  ASSERT_GT(bytes.size(), size_t{kNewSongEvents});
  EXPECT_EQ(bytes[kSongInstrument], file.instrument);

  const FileView view = ReadWithMidicsv(file.path);
  ASSERT_FALSE(view.events.empty());
  // The duration field is the file's length, in the player's units of 625/468 ms.
  EXPECT_NEAR(Le32(bytes, kSongDuration) * 625.0 / 468.0, view.length_us / 1000, 2.0);

  Command play = Tavik({"--headless", "--midi-out", "none", "--midi-log", (work.path() / "log").string(),
                        song.string()}, work.path());
  ASSERT_EQ(play.exitCode, 0) << play.err;
  std::vector<app_fixtures::MidiMessage> sent;
  for (const app_fixtures::MidiMessage& m : app_fixtures::ReadMidiLog(work.path() / "log"))
    if (m.out && m.bytes.size() == 3) sent.push_back(m);
  ASSERT_GE(sent.size(), view.events.size());
  const std::vector<double> due = PlayerSendTimes_us(view.events);
  const double start_us = sent[0].time_us - due[0];
  double worst_us = 0;
  for (size_t i = 0; i < view.events.size(); ++i) {
    const FileEvent& e = view.events[i];
    const std::vector<uint8_t> expected = {e.kind, uint8_t(e.data1), uint8_t(e.data2)};
    ASSERT_EQ(sent[i].bytes, expected) << "event " << i << " at " << e.time_us << " us";
    worst_us = std::max(worst_us, std::fabs(sent[i].time_us - start_us - due[i]));
  }
  // One interrupt's step either way: a time that is a millisecond off can miss an interrupt.
  EXPECT_LE(worst_us, 2200) << "the worst event against the player's pace";
  // After the song only releases (velocity or value 0) of keys and pedals still down.
  for (size_t i = view.events.size(); i < sent.size(); ++i) EXPECT_EQ(sent[i].bytes[2], 0);

  // The program's own song check takes the song as it is: same length, same duration field.
  ResetProgramState();
  HeadlessMachine headless;
  TestSongBuffer buffer;
  buffer.Load(bytes);
  EXPECT_NEAR(CheckSong(), view.length_us / 1e6, 1.0);
  EXPECT_EQ(Le32(std::vector<uint8_t>(buffer.data(), buffer.data() + kNewSongEvents), kSongDuration), Le32(bytes, kSongDuration))
      << "the check found the duration the import wrote";
  if (file.instrument == kInstrumentPiano) {
    // L on channel 1, R on channel 2: both parts for two channels of notes; one channel is
    // parted at middle C, which a tune above it leaves on R alone.
    if (view.noteChannels.size() == 2) {
      EXPECT_EQ(songChannels, 0x3);
    }
    EXPECT_EQ(songChannels & ~0x3, 0);
    EXPECT_NE(songChannels, 0);
  } else {
    uint16_t channels = 0;
    for (int c : view.noteChannels) channels |= 1 << c;
    EXPECT_EQ(songChannels, channels) << "the file's channels kept";
  }
  ResetProgramState();
}

INSTANTIATE_TEST_SUITE_P(
    DebianMidiFiles, RealFileImport,
    ::testing::Values(
        RealFile{kMmaExamples / "plectrum/lullaby2.mid", "one channel, three tempi, 3/4", kInstrumentPiano},
        RealFile{kMmaExamples / "wheel/pianos.mid", "two piano channels", kInstrumentPiano},
        RealFile{kMmaExamples / "midi-inc/rec1.mid", "format 0, a played recording", kInstrumentPiano},
        RealFile{kOpenMsx / "midnight_snow_run.mid", "a band, 61 tempo changes", kInstrumentEnsemble},
        RealFile{kOpenMsx / "be_sharp_bw_redfarn.mid", "a band, 18 tempo changes", kInstrumentEnsemble},
        RealFile{kBlupi / "music004.mid", "a game score, four channels", kInstrumentEnsemble}),
    [](const ::testing::TestParamInfo<RealFile>& info) {
      std::string name = info.param.path.stem().string();
      std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name;
    });

// ---- Files made here for cases no package has ----------------------------------------------

using midi_files::Chunk;
using midi_files::Join;
using midi_files::Meta;
using midi_files::MidiFile;
using midi_files::Number;

std::vector<uint8_t> OneNoteTrack() { return {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}; }

// The song's note-on times in whole ms as the player computes them.
std::vector<int32_t> NoteOnTimes(const std::vector<uint8_t>& song) {
  song_file::Score score;
  std::string error;
  EXPECT_TRUE(song_file::ReadSongFile(song, score, error)) << error;
  std::vector<int32_t> times;
  for (const song_file::ScoreEvent& e : score.events)
    if (e.kind == song_file::ScoreEvent::kMessage && (e.status & 0xF0) == 0x90 && e.data2 > 0) times.push_back(e.time_ms);
  return times;
}

// A division in frames a second, with running status.
TEST(ImportTimings, SmpteDivisionAndRunningStatus) {
  TempFolder work;
  // 25 frames of 40 ticks: a tick is a millisecond. Notes at 0, 500, 750 ms, under running status.
  std::vector<uint8_t> track = {0x00, 0x90, 60, 64, 0x83, 0x74, 60, 0, 0x81, 0x7A, 62, 64, 0x81, 0x7A, 62, 0};
  fs::path file = work.Write("smpte.mid", MidiFile(0, 0xE728, {track}));
  Command import = Tavik({"import", file.string(), work.path().string()}, work.path());
  ASSERT_EQ(import.exitCode, 0) << import.err;
  std::vector<int32_t> times = NoteOnTimes(ReadBytes(work.path() / "PIANO001.FIL"));
  ASSERT_EQ(times.size(), 2u);
  EXPECT_NEAR(times[0], 0, 1);
  EXPECT_NEAR(times[1], 750, 1);
}

// Over 80 minutes at a tempo no whole number of beats a minute gives (130.0001), every note stays
// within the player's whole millisecond and half a tick: neither the rounding of ticks nor the
// player's 32-bit product (which passes its range after 3,435,973 ticks) is let add up.
TEST(ImportTimings, AnEightyMinuteSongKeepsEveryNoteOnTime) {
  TempFolder work;
  const uint32_t usPerQuarter = 461538;
  const int division = 480;
  std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, uint8_t(usPerQuarter >> 16), uint8_t(usPerQuarter >> 8),
                                uint8_t(usPerQuarter)};
  const uint32_t gap = 1009 * 7;  // ticks between notes, about 6.7 s
  std::vector<double> expected_ms;
  uint64_t tick = 0;
  for (int i = 0; tick < uint64_t(80) * 60 * 1'000'000 * division / usPerQuarter; ++i) {
    track = Join({track, Number(i == 0 ? 0 : gap - 10)});
    track.insert(track.end(), {0x90, uint8_t(40 + i % 40), 90});
    expected_ms.push_back(double(tick) * usPerQuarter / division / 1000);
    track = Join({track, Number(10)});
    track.insert(track.end(), {0x80, uint8_t(40 + i % 40), 0});
    tick += gap;
  }
  fs::path file = work.Write("long.mid", MidiFile(0, division, {track}));
  Command import = Tavik({"import", file.string(), work.path().string()}, work.path());
  ASSERT_EQ(import.exitCode, 0) << import.err;
  std::vector<int32_t> times = NoteOnTimes(ReadBytes(work.path() / "PIANO001.FIL"));
  ASSERT_EQ(times.size(), expected_ms.size());
  for (size_t i = 0; i < times.size(); ++i) {
    ASSERT_LE(times[i], expected_ms[i] + 0.6) << "note " << i;
    ASSERT_GE(times[i], expected_ms[i] - 1.6) << "note " << i;
  }
}

// MIDI channel 10 stays out unless --drums; with it, it is a part of its own.
TEST(ImportChannels, TheDrumChannelOnlyWithDrums) {
  TempFolder work;
  std::vector<uint8_t> track = {0x00, 0x90, 60, 100, 0x00, 0x99, 36, 100, 0x00, 0x99, 42, 100,
                                0x60, 0x80, 60, 0, 0x00, 0x89, 36, 0, 0x00, 0x89, 42, 0};
  fs::path file = work.Write("band.mid", MidiFile(0, 96, {track}));
  for (bool drums : {false, true}) {
    fs::path songs = work.path() / (drums ? "with" : "without");
    std::vector<std::string> arguments = {"import"};
    if (drums) arguments.push_back("--drums");
    arguments.insert(arguments.end(), {file.string(), songs.string()});
    ASSERT_EQ(Tavik(arguments, work.path()).exitCode, 0);
    std::vector<uint8_t> song = ReadBytes(songs / "PIANO001.FIL");
    song_file::Score score;
    std::string error;
    ASSERT_TRUE(song_file::ReadSongFile(song, score, error)) << error;
    std::set<int> notes;
    for (const song_file::ScoreEvent& e : score.events)
      if (e.kind == song_file::ScoreEvent::kMessage && (e.status & 0xF0) == 0x90) notes.insert(e.data1);
    EXPECT_EQ(notes, (drums ? std::set<int>{36, 42, 60} : std::set<int>{60}));
    // Two channels of notes with the drums: a Piano song whose lower part is the drums'.
    EXPECT_EQ(song[kSongInstrument], kInstrumentPiano);
  }
}

// The import's line says what the song left out of the file, counted; with --drums the drums
// are kept and no longer named.
TEST(ImportLine, SaysWhatWasLeftOut) {
  TempFolder work;
  std::vector<uint8_t> track = {0x00, 0xC0, 1,                 // a program change
                                0x00, 0xB0, 7, 100,            // a volume change
                                0x00, 0xB0, 64, 127,           // the damper pedal: kept
                                0x00, 0x90, 60, 100, 0x00, 0x90, 12, 100,  // a note below A0
                                0x00, 0x99, 36, 100, 0x00, 0x99, 42, 100,  // two drum notes
                                0x00, 0xE0, 0, 0x50, 0x00, 0xD0, 40, 0x00, 0xA0, 60, 30,
                                0x60, 0x80, 60, 0, 0x00, 0x80, 12, 0, 0x00, 0x89, 36, 0, 0x00, 0x89, 42, 0};
  fs::path file = work.Write("mixed.mid", MidiFile(0, 96, {track}));
  Command plain = Tavik({"import", file.string(), (work.path() / "plain").string()}, work.path());
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_NE(plain.out.find("  (left out: 2 drum notes (--drums keeps them), 1 note outside the 88 keys, 1 program change, "
                           "1 controller change (other than the pedals), 1 pitch bend, 2 pressure messages)\n"),
            std::string::npos) << plain.out;
  Command drums = Tavik({"import", "--drums", file.string(), (work.path() / "drums").string()}, work.path());
  ASSERT_EQ(drums.exitCode, 0) << drums.err;
  EXPECT_NE(drums.out.find("  (left out: 1 note outside the 88 keys, 1 program change, "), std::string::npos) << drums.out;
  Command none = Tavik({"import", work.Write("tune.mid", MidiFile(0, 96, {OneNoteTrack()})).string(),
                        (work.path() / "none").string()}, work.path());
  EXPECT_EQ(none.out.find("left out"), std::string::npos) << none.out;
}

// A sequence or first track name that says nothing of the music (empty, "untitled", a General
// MIDI instrument's name, with a number or not) gives way to the file's name.
TEST(ImportLine, TitlesThatNameAnInstrumentGiveWayToTheFileName) {
  TempFolder work;
  auto named = [](const std::string& name) {
    std::vector<uint8_t> track = name.empty() ? std::vector<uint8_t>() : Join({{0x00}, Meta(0x03, midi_files::Text(name))});
    return MidiFile(0, 96, {Join({track, OneNoteTrack()})});
  };
  const std::pair<const char*, const char*> cases[] = {
      {"", "Aria"},  {"Untitled", "Bourree"}, {"UNTITLED-2", "Canon"},   {"Acoustic Grand Piano", "Dance"},
      {"piano 2", "Etude"}, {"Flute", "Fugue"}, {"  Strings ", "Gigue"}, {"Nocturne", "Hymn"},
  };
  std::vector<std::string> arguments = {"import"};
  for (const auto& [name, file] : cases) arguments.push_back(work.Write(std::string(file) + ".mid", named(name)).string());
  arguments.push_back((work.path() / "songs").string());
  Command import = Tavik(arguments, work.path());
  ASSERT_EQ(import.exitCode, 0) << import.err;
  std::istringstream lines(import.out);
  std::string line;
  for (const auto& [name, file] : cases) {
    ASSERT_TRUE(std::getline(lines, line));
    const std::string title = std::string(name) == "Nocturne" ? "Nocturne" : file;
    EXPECT_NE(line.find(".FIL  " + title + "  00:00"), std::string::npos) << line;
  }
}

// ---- Refusals ----------------------------------------------------------------------------

// A track body alone in a format 0 file, as it is (no end-of-track event added).
std::vector<uint8_t> RawTrackFile(const std::vector<uint8_t>& body) {
  return Join({Chunk("MThd", {0, 0, 0, 1, 0, 96}), Chunk("MTrk", body)});
}

// Files that are no songs, each refused in one line that names it and says why, and nothing of
// it left in the folder; the good file among them imported. What stands behind a .mid name may
// be no file at all: a pipe nobody writes to, a device that never ends, a folder, a sparse file
// of 3 GB. None is waited for, and none is read past the bound.
TEST(ImportRefusals, BadFilesAreRefusedInOneLineAndLeaveNothing) {
  TempFolder work;
  std::vector<uint8_t> good = MidiFile(0, 96, {OneNoteTrack()});
  std::vector<uint8_t> random(400);
  std::mt19937 generator(7);
  for (uint8_t& b : random) b = static_cast<uint8_t>(generator());
  std::vector<uint8_t> many;  // 70,000 notes a tick apart: a song of about 840 KB
  for (int i = 0; i < 70000; ++i) many.insert(many.end(), {0x01, 0x90, uint8_t(21 + i % 88), 64, 0x00, uint8_t(21 + i % 88), 0});
  std::vector<uint8_t> huge = MidiFile(0, 960, {many});
  std::vector<uint8_t> tenHours = MidiFile(0, 96, {{0x00, 0x90, 60, 64, 0x83, 0xA5, 0xF0, 0x00, 0x80, 60, 0}});
  // Nine deltas of the largest a file can hold: 2,415,919,095 ticks, past 2^31, months of music.
  std::vector<uint8_t> longDeltas = {0x00, 0x90, 60, 64};
  for (int i = 0; i < 9; ++i) longDeltas.insert(longDeltas.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0x80, 60, 0});
  std::vector<uint8_t> emptyTrack = MidiFile(0, 96, {});
  emptyTrack.insert(emptyTrack.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
  emptyTrack[11] = 1;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"random.mid", random, "not a Standard MIDI File"},
      {"status-in-data.mid", RawTrackFile({0x00, 0x90, 60, 0xD7, 0x00, 0xFF, 0x2F, 0x00}), "a status byte inside a message"},
      {"empty-track.mid", emptyTrack, "no notes"},
      {"huge.mid", huge, "more than the 327680 tavik plays with its default memory"},
      {"ten-hours.mid", tenHours, "longer than the 9 hours 6 minutes a song can last"},
      {"long-deltas.mid", MidiFile(0, 96, {longDeltas}), "longer than the 9 hours 6 minutes a song can last"},
      {"fifo.mid", {}, "a pipe (FIFO), not a MIDI file"},
      {"zero.mid", {}, "a device, not a MIDI file"},
      {"folder.mid", {}, "a folder, not a MIDI file"},
      {"sparse.mid", {}, "larger than the 16 MiB a MIDI file of a song can be"},
  };
  std::vector<std::string> arguments = {"import", work.Write("good.mid", good).string()};
  for (const Case& c : cases) arguments.push_back(c.bytes.empty() ? (work.path() / c.name).string() : work.Write(c.name, c.bytes).string());
  ASSERT_EQ(mkfifo((work.path() / "fifo.mid").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", work.path() / "zero.mid");
  fs::create_directory(work.path() / "folder.mid");
  { std::ofstream(work.path() / "sparse.mid"); }
  fs::resize_file(work.path() / "sparse.mid", uintmax_t{3} << 30);
  arguments.push_back((work.path() / "songs").string());
  Command import = Tavik(arguments, work.path());
  EXPECT_EQ(import.exitCode, 1);
  std::istringstream lines(import.err);
  std::string line;
  std::vector<std::string> refusals;
  while (std::getline(lines, line)) refusals.push_back(line);
  ASSERT_EQ(refusals.size(), std::size(cases)) << import.err;
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_NE(refusals[i].find(cases[i].name), std::string::npos) << refusals[i];
    EXPECT_NE(refusals[i].find(cases[i].reason), std::string::npos) << refusals[i];
  }
  std::set<std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(work.path() / "songs"))
    files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"PIANO001.FIL", "PIANODIR.FIL"})) << "the good file only";
}

// What other readers misread, read right: a track without its end, or with a time and no event
// after it; running status after a system exclusive or a meta event; an escaped (F7) event; a
// text or a name of 128 bytes and more before the notes; the patterns of a format 2 file played
// in turn; a file cut short, which becomes a song of what is whole in it with one line on
// standard error that says what was cut. Every note at its time (500 ms a beat).
TEST(ImportFaults, FilesOtherReadersMisreadImportNoteForNote) {
  const std::vector<uint8_t> twoNotes = {0x00, 0x90, 60, 64, 0x60, 0x80, 60, 0, 0x60, 0x90, 64, 64, 0x60, 0x80, 64, 0};
  const std::vector<uint8_t> good = MidiFile(0, 96, {OneNoteTrack()});
  std::vector<uint8_t> pastEnd = good;
  pastEnd[21] = 0x40;  // the track's length says 64 bytes more than there are, after its end
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> noteOns_ms;
    const char* warning;  // on standard error; "" for none
  };
  const Case cases[] = {
      {"no-end.mid", RawTrackFile(OneNoteTrack()), {0}, ""},
      {"dangling-time.mid", RawTrackFile(Join({OneNoteTrack(), {0x00}})), {0}, ""},
      {"sysex-running.mid", RawTrackFile({0x00, 0x90, 60, 64, 0x00, 0xF0, 0x01, 0x7E, 0x60, 62, 64, 0x60, 60, 0, 0x00, 62, 0, 0x00, 0xFF, 0x2F, 0x00}),
       {0, 500}, ""},
      {"meta-running.mid", MidiFile(0, 96, {Join({{0x00, 0x90, 60, 64, 0x60}, Meta(0x01, midi_files::Text("verse")), {0x00, 62, 64, 0x60, 60, 0, 0x00, 62, 0}})}),
       {0, 500}, ""},
      {"escaped-sysex.mid", RawTrackFile({0x00, 0x90, 60, 64, 0x00, 0xF7, 0x02, 0x7E, 0x7F, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00}), {0}, ""},
      {"long-text.mid", MidiFile(0, 96, {Join({{0x00}, Meta(0x01, std::vector<uint8_t>(200, 'x')), twoNotes})}), {0, 1000}, ""},
      {"long-name.mid", MidiFile(0, 96, {Join({{0x00}, Meta(0x03, std::vector<uint8_t>(130, 'N')), twoNotes})}), {0, 1000}, ""},
      {"format-2.mid", MidiFile(2, 96, {OneNoteTrack(), OneNoteTrack()}), {0, 500}, ""},
      {"cut.mid", std::vector<uint8_t>(good.begin(), good.end() - 6), {0}, "cut short: the file ends inside track 1 of 1"},
      {"cut-track.mid",
       Join({Chunk("MThd", {0, 1, 0, 2, 0, 96}), Chunk("MTrk", {0x00, 0x90, 60, 64, 0x60, 0x80, 60}), Chunk("MTrk", Join({OneNoteTrack(), {0x00, 0xFF, 0x2F, 0x00}}))}),
       {0, 0}, "cut short: an event runs past the end of track 1 of 2"},
      {"past-end.mid", pastEnd, {0}, ""},
  };
  TempFolder work;
  for (const Case& c : cases) {
    fs::path songs = work.path() / (std::string(c.name) + " songs");
    Command import = Tavik({"import", work.Write(c.name, c.bytes).string(), songs.string()}, work.path());
    EXPECT_EQ(import.exitCode, 0) << c.name << ": " << import.err;
    EXPECT_NE(import.out.find("PIANO001.FIL"), std::string::npos) << c.name << ": " << import.out;
    if (*c.warning == '\0') {
      EXPECT_EQ(import.err, "") << c.name;
    } else {
      EXPECT_EQ(std::count(import.err.begin(), import.err.end(), '\n'), 1) << c.name << ": " << import.err;
      EXPECT_NE(import.err.find(std::string(c.name) + ": " + c.warning), std::string::npos) << import.err;
    }
    const std::vector<uint8_t> song = ReadBytes(songs / "PIANO001.FIL");
    std::vector<int32_t> times = NoteOnTimes(song);
    ASSERT_EQ(times.size(), c.noteOns_ms.size()) << c.name;
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], c.noteOns_ms[i], 1) << c.name << " note " << i;
    if (std::string(c.name) == "long-name.mid") {
      EXPECT_EQ(std::string(song.begin() + kSongTitle1, song.begin() + kSongTitle1 + kEntryTitleBytes), std::string(16, 'N'));
    }
  }
}

// ---- Numbering and the directory ----------------------------------------------------------

TEST(ImportDirectory, NextFreeNumberEntryAndTitles) {
  TempFolder work;
  fs::path songs = work.path() / "songs";
  std::vector<app_fixtures::FixtureSong> old = app_fixtures::NumberedSongs(2);
  app_fixtures::WriteSongFolder(songs, old);
  WriteBytes(songs / "piano003.fil", app_fixtures::OneNoteSong(60));  // a file no entry names
  fs::path file = work.Write("tune.mid", MidiFile(0, 96, {OneNoteTrack()}));
  Command import = Tavik({"import", "--title", app_fixtures::Utf8(u8"ノクターン € Op.9 No.2"),
                          "--subtitle", "Chopin", file.string(), songs.string()}, work.path());
  ASSERT_EQ(import.exitCode, 0) << import.err;
  EXPECT_NE(import.out.find("PIANO004.FIL"), std::string::npos) << import.out;

  std::vector<uint8_t> directory = ReadBytes(songs / "PIANODIR.FIL");
  std::vector<uint8_t> song = ReadBytes(songs / "PIANO004.FIL");
  ASSERT_EQ(directory.size(), size_t{kDirectoryBytes});
  ASSERT_EQ(song.size() % kSongSaveRounding, 0u);
  EXPECT_EQ(directory[kDirectoryCountPlusOne], 4) << "three songs";
  EXPECT_TRUE(std::equal(song.begin() + kSongInfo, song.begin() + kSongInfo + kSongInfoBytes,
                         directory.begin() + DirectoryEntryOffset(3)))
      << "entry 3 is the song's info block";
  EXPECT_EQ(std::string(song.begin() + kSongName, song.begin() + kSongName + kEntryNameBytes), "PIANO004FIL");
  // Two bytes a katakana; the euro sign has no Shift-JIS code; cut at 16 bytes.
  const std::string title1(song.begin() + kSongTitle1, song.begin() + kSongTitle1 + kEntryTitleBytes);
  EXPECT_EQ(title1, "\x83\x6D\x83\x4E\x83\x5E\x81\x5B\x83\x93 ? Op.");
  EXPECT_EQ(std::string(song.begin() + kSongTitle2, song.begin() + kSongTitle2 + kEntryTitleBytes), "Chopin          ");
  uint32_t total = 0;
  for (int n = 1; n <= 3; ++n) total += Le32(directory, DirectoryEntryOffset(n) + kEntryDuration);
  EXPECT_EQ(Le32(directory, kDirectoryTotalDuration), total);

  // The program lists it as song 3 and plays it.
  app_fixtures::RunOptions run;
  run.dosArguments = {songs.string()};
  run.keys = "wait 200\nkey 3\nwait 3000\nkey ESC\n";
  app_fixtures::TavikRun played = app_fixtures::RunTavikWith(run);
  std::vector<int> notes = app_fixtures::NotesPlayed(played.midi);
  EXPECT_NE(std::find(notes.begin(), notes.end(), 60), notes.end());
}

TEST(ImportDirectory, SixtySongsStopTheImport) {
  TempFolder work;
  fs::path songs = work.path() / "songs";
  app_fixtures::WriteSongFolder(songs, app_fixtures::NumberedSongs(kDirectoryMaxEntries - 1));
  std::vector<std::string> arguments = {"import"};
  for (int i = 0; i < 3; ++i) arguments.push_back(work.Write("t" + std::to_string(i) + ".mid", MidiFile(0, 96, {OneNoteTrack()})).string());
  arguments.push_back(songs.string());
  Command import = Tavik(arguments, work.path());
  EXPECT_EQ(import.exitCode, 1);
  EXPECT_NE(import.out.find("PIANO060.FIL"), std::string::npos) << import.out;
  EXPECT_NE(import.err.find("60 songs"), std::string::npos) << import.err;
  EXPECT_EQ(ReadBytes(songs / "PIANODIR.FIL")[kDirectoryCountPlusOne], kDirectoryMaxEntries + 1);
  EXPECT_FALSE(fs::exists(songs / "PIANO061.FIL"));
}

// A FAT disk image as DEST and as SOURCE: the same songs and directory as a folder gets, read
// back by mtools, a clean file system by fsck.fat, and the same export.
TEST(ImportDirectory, ADiskImageTakesSongsAsAFolderDoes) {
  int code = 0;
  ShellOutput("command -v mkfs.fat mcopy fsck.fat >/dev/null", code);
  if (code != 0) GTEST_SKIP() << "dosfstools and mtools are not installed";
  TempFolder work;
  const fs::path image = work.path() / "disk.img";
  ShellOutput("mkfs.fat -C " + ShellQuoted(image.string()) + " 1440 >/dev/null", code);
  ASSERT_EQ(code, 0);
  std::vector<std::string> files;
  for (int i = 0; i < 2; ++i) files.push_back(work.Write("tune" + std::to_string(i) + ".mid", MidiFile(0, 96, {OneNoteTrack()})).string());
  for (const fs::path& dest : {image, work.path() / "folder"}) {
    std::vector<std::string> arguments = {"import"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    arguments.push_back(dest.string());
    Command import = Tavik(arguments, work.path());
    ASSERT_EQ(import.exitCode, 0) << import.err;
  }
  fs::create_directory(work.path() / "copied");
  for (const char* name : {"PIANO001.FIL", "PIANO002.FIL", "PIANODIR.FIL"}) {
    ShellOutput("mcopy -n -i " + ShellQuoted(image.string()) + " ::" + name + " " +
             ShellQuoted((work.path() / "copied" / name).string()), code);
    ASSERT_EQ(code, 0) << name;
    EXPECT_EQ(ReadBytes(work.path() / "copied" / name), ReadBytes(work.path() / "folder" / name)) << name;
  }
  ShellOutput("fsck.fat -n " + ShellQuoted(image.string()) + " >/dev/null 2>&1", code);
  EXPECT_EQ(code, 0) << "a clean file system";
  for (const fs::path& source : {image, work.path() / "folder"}) {
    Command exported = Tavik({"export", "--to", (work.path() / ("out-" + source.filename().string())).string(), source.string()}, work.path());
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
  }
  for (const char* name : {"PIANO001 tune0.mid", "PIANO002 tune1.mid"})
    EXPECT_EQ(ReadBytes(work.path() / "out-disk.img" / name), ReadBytes(work.path() / "out-folder" / name)) << name;
  EXPECT_FALSE(ReadBytes(work.path() / "out-disk.img/PIANO001 tune0.mid").empty());
}

// Into a disk image the import is one write: on a host disk without room for the new image,
// nothing is imported (said in one line, exit 1, no song named on standard output) and the image
// is the old one, byte for byte, with nothing left beside it.
TEST(ImportDirectory, IntoAnImageOnAFullHostDiskNothingIsImported) {
  int code = 0;
  ShellOutput("command -v mkfs.fat >/dev/null", code);
  if (code != 0) GTEST_SKIP() << "dosfstools is not installed";
  TempFolder work;
  SmallDisk disk(work.path() / "disk", "2m");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs mount here (needs root)";
  const fs::path image = work.path() / "disk" / "songs.img";
  ShellOutput("mkfs.fat -C " + ShellQuoted(image.string()) + " 1440 >/dev/null", code);
  ASSERT_EQ(code, 0);
  disk.Fill(512 * 1024);  // no room for the new 1.44 MB image beside the old
  const std::vector<uint8_t> before = ReadBytes(image);
  std::vector<std::string> arguments = {"import"};
  for (int i = 0; i < 2; ++i) arguments.push_back(work.Write("t" + std::to_string(i) + ".mid", MidiFile(0, 96, {OneNoteTrack()})).string());
  arguments.push_back(image.string());
  Command import = Tavik(arguments, work.path());
  EXPECT_EQ(import.exitCode, 1);
  EXPECT_EQ(import.err, "tavik import: " + image.string() + ": cannot save: a write to " + image.string() +
                            " failed; nothing was imported\n");
  EXPECT_EQ(import.out, "");
  EXPECT_EQ(ReadBytes(image), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(work.path() / "disk"), fs::directory_iterator()), 2);  // and the filler
}

// ---- MIDI files played as they are ---------------------------------------------------------

// The file's events, found in the log from `from` on in order, each within one clock interrupt
// of the player's pace from the song's first; the releases the player sends at a song's end are
// passed over. The index after the file's last event.
size_t ExpectPlayed(const FileView& view, const std::vector<app_fixtures::MidiMessage>& sent, size_t from,
                    const std::string& what) {
  const std::vector<double> due = PlayerSendTimes_us(view.events);
  double start_us = 0, worst_us = 0;
  size_t at = from;
  for (size_t i = 0; i < view.events.size(); ++i, ++at) {
    const FileEvent& e = view.events[i];
    const std::vector<uint8_t> expected = {e.kind, uint8_t(e.data1), uint8_t(e.data2)};
    while (i == 0 && at < sent.size() && sent[at].bytes != expected && sent[at].bytes[2] == 0) ++at;
    if (at >= sent.size() || sent[at].bytes != expected) {
      ADD_FAILURE() << what << ": event " << i << " of " << view.events.size() << " not played as in the file";
      return at;
    }
    if (i == 0) start_us = sent[at].time_us - due[0];
    worst_us = std::max(worst_us, std::fabs(sent[at].time_us - start_us - due[i]));
  }
  EXPECT_LE(worst_us, 2200) << what << ": the worst event against the player's pace";
  return at;
}

std::vector<app_fixtures::MidiMessage> SentMessages(const fs::path& log) {
  std::vector<app_fixtures::MidiMessage> sent;
  for (const app_fixtures::MidiMessage& m : app_fixtures::ReadMidiLog(log))
    if (m.out && m.bytes.size() == 3) sent.push_back(m);
  return sent;
}

// Every file of a folder with its size: what a run may not change.
std::map<std::string, uintmax_t> FolderState(const fs::path& folder) {
  std::map<std::string, uintmax_t> state;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    state[entry.path().string()] = entry.is_regular_file() ? entry.file_size() : 0;
  return state;
}

// tavik FILE.mid plays the file, and tavik FOLDER every MIDI file of it by file name, note for
// note against midicsv's reading of each; a file that makes no song is left out with one line,
// and nothing is written into the folder.
TEST(PlayMidi, AFileAndAFolderOfThemPlayNoteForNote) {
  const fs::path lullaby = kMmaExamples / "plectrum/lullaby2.mid", pianos = kMmaExamples / "wheel/pianos.mid";
  if (!fs::exists(lullaby) || !fs::exists(pianos)) GTEST_SKIP() << "mma is not installed";
  TempFolder work;
  const fs::path tunes = work.path() / "tunes";
  fs::create_directories(tunes);
  fs::copy_file(pianos, tunes / "pianos.mid");
  fs::copy_file(lullaby, tunes / "Lullaby2.mid");
  WriteBytes(tunes / "broken.mid", {'M', 'T', 'h', 'd', 0, 0});
  const std::map<std::string, uintmax_t> before = FolderState(tunes);

  Command one = Tavik({"--headless", "--midi-out", "none", "--midi-log", (work.path() / "one.log").string(),
                      (tunes / "pianos.mid").string()}, work.path());
  ASSERT_EQ(one.exitCode, 0) << one.err;
  ExpectPlayed(ReadWithMidicsv(pianos), SentMessages(work.path() / "one.log"), 0, "pianos.mid alone");

  Command folder = Tavik({"--headless", "--midi-out", "none", "--midi-log", (work.path() / "all.log").string(),
                         tunes.string()}, work.path());
  EXPECT_EQ(folder.exitCode, 124) << "the folder plays on to its end and waits";
  EXPECT_NE(folder.err.find((tunes / "broken.mid").string() + ": not a Standard MIDI File; left out\n"), std::string::npos)
      << folder.err;
  const std::vector<app_fixtures::MidiMessage> sent = SentMessages(work.path() / "all.log");
  size_t next = ExpectPlayed(ReadWithMidicsv(lullaby), sent, 0, "Lullaby2.mid, the first by name");
  ExpectPlayed(ReadWithMidicsv(pianos), sent, next, "pianos.mid, the second");
  EXPECT_EQ(FolderState(tunes), before) << "nothing written into the folder";
}

// The folder's own songs come first, as its directory lists them, then its MIDI files by name,
// numbered and titled as tavik import gives them (export shows the drive as the program sees it);
// titles and recordings are refused as on a write-protected disk, and the folder stays as it was.
TEST(PlayMidi, SongFilesBesideComeFirstAndTheDriveIsWriteProtected) {
  TempFolder work;
  const fs::path tunes = work.path() / "tunes";
  app_fixtures::WriteSongFolder(tunes, app_fixtures::NumberedSongs(2));
  for (const char* name : {"Minuet.mid", "aria.mid"}) work.Write("tunes/" + std::string(name), MidiFile(0, 96, {OneNoteTrack()}));
  const std::map<std::string, uintmax_t> before = FolderState(tunes);

  Command exported = Tavik({"export", "--to", (work.path() / "out").string(), tunes.string()}, work.path());
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(work.path() / "out")) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"PIANO001 Song 1.mid", "PIANO002 Song 2.mid", "PIANO003 aria.mid", "PIANO004 Minuet.mid"}));

  app_fixtures::RunOptions titles;
  titles.hostOptions = {"--lang", "en"};
  titles.dosArguments = {tunes.string(), "/A0"};
  titles.keys = "wait 800\nkey T\nwait 300\ntype New\nkey RET\nwait 200\nkey RET\nwait 300\nkey RET\nwait 1000\nkey Q\n";
  app_fixtures::TavikRun titled = app_fixtures::RunTavikWith(titles);
  EXPECT_EQ(titled.exitCode, 1) << titled.err;
  EXPECT_EQ(titled.err, "tavik: the titles were not saved: PIANO001.FIL could not be written\n");
  app_fixtures::RunOptions record = titles;
  record.keys = "wait 800\nkey R\nwait 300\nkey RET\nwait 500\nmidi 90 3C 40\nwait 300\nkey RET\nwait 1000\nkey Q\nwait 1000\nkey Q\n";
  app_fixtures::TavikRun recorded = app_fixtures::RunTavikWith(record);
  EXPECT_EQ(recorded.exitCode, 1) << recorded.err;
  EXPECT_EQ(recorded.err, "tavik: nothing was recorded: PIANODIR.FIL cannot be written\n");
  EXPECT_EQ(FolderState(tunes), before);
}

// A folder that holds MIDI files but is shown as it is (a drive of its own): the missing-directory
// question, or Data Error on one of its songs, adds one line that tavik import makes songs of them,
// in the run's language; a folder without MIDI files gets none.
TEST(PlayMidi, TheProgramsScreensOnAFolderOfMidiFilesHintAtTheImport) {
  TempFolder work;
  const fs::path midi = work.path() / "midi", broken = work.path() / "broken", plain = work.path() / "plain";
  work.Write("midi/tune.mid", MidiFile(0, 96, {OneNoteTrack()}));
  std::vector<app_fixtures::FixtureSong> songs = app_fixtures::NumberedSongs(1);
  songs[0].bytes[kNewSongEvents] = 0x05;  // a data byte where the first event must start
  app_fixtures::WriteSongFolder(broken, songs);
  work.Write("broken/tune.mid", MidiFile(0, 96, {OneNoteTrack()}));
  fs::create_directories(plain);
  const std::string english = " holds MIDI files: tavik import makes songs of them";
  const std::string japanese = app_fixtures::Utf8(u8" の MIDI ファイルは tavik import で曲にできます");
  const struct {
    fs::path folder;
    const char* lang;
    const char* keys;
    const char* hint;  // "" for none
  } cases[] = {
      {midi, "en", "wait 300\nkey RET\nwait 1000\nkey N\n", english.c_str()},
      {midi, "ja", "wait 300\nkey RET\nwait 1000\nkey N\n", japanese.c_str()},
      {broken, "en", "wait 800\nkey P\nwait 1000\nkey SPACE\nwait 500\nkey Q\n", english.c_str()},
      {plain, "en", "wait 300\nkey RET\nwait 1000\nkey N\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string() + " " + c.lang);
    app_fixtures::RunOptions options;
    options.hostOptions = {"--lang", c.lang, "--drive", "D=" + c.folder.string()};
    options.dosArguments = {"D:\\", "/A0"};
    options.keys = c.keys;
    options.timeout_s = 20;
    app_fixtures::TavikRun run = app_fixtures::RunTavikWith(options);
    const std::string line = "tavik: " + c.folder.string() + c.hint;
    if (*c.hint == '\0') {
      EXPECT_EQ(run.err.find("tavik import"), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_EQ(run.err.rfind(line, 0), 0u) << run.err;
    }
  }
}

// ---- Export --------------------------------------------------------------------------------

// A track of events at their ticks (in order at one tick as given), with its deltas.
std::vector<uint8_t> TrackAt(std::vector<std::pair<uint32_t, std::vector<uint8_t>>> events) {
  std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<uint8_t> track;
  uint32_t last = 0;
  for (const auto& [tick, bytes] : events) {
    track = Join({track, Number(tick - last), bytes});
    last = tick;
  }
  return track;
}

// 4/4 with a bar of 3/4 (bar 5) at 480 ticks a beat, a note on every beat, the tempo 100, then
// 137 from the middle of bar 3 and 83.5 from bar 7: the bars around a change of tempo keep
// their signatures.
std::vector<uint8_t> FourFourWithABarOfThreeFour() {
  auto tempo = [](uint32_t us) { return Meta(0x51, {uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)}); };
  auto signature = [](uint8_t numerator) { return Meta(0x58, {numerator, 2, 24, 8}); };
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> events = {{0, signature(4)}, {0, tempo(600000)}};
  uint32_t at = 0;
  const int beats[] = {4, 4, 4, 4, 3, 4, 4, 4};
  for (int bar = 0; bar < 8; ++bar) {
    if (bar == 4) events.push_back({at, signature(3)});
    if (bar == 5) events.push_back({at, signature(4)});
    if (bar == 6) events.push_back({at, tempo(718563)});
    if (bar == 2) events.push_back({at + 960, tempo(437956)});
    for (int beat = 0; beat < beats[bar]; ++beat, at += 480) {
      // On MIDI channel 2, where the import puts a piano's upper part.
      events.push_back({at, {0x91, uint8_t(60 + beat), 80}});
      events.push_back({at + 240, {0x81, uint8_t(60 + beat), 0}});
    }
  }
  events.push_back({at, {0xFF, 0x2F, 0x00}});
  return MidiFile(0, 480, {TrackAt(events)}, false);
}

// Imported and exported again: the same signatures at the same times, the same notes on the same
// channels at the same times, each within a tick of the exported file at that time.
TEST(ExportMid, RoundTripGivesTheSameSignaturesNotesChannelsAndTimes) {
  TempFolder work;
  const fs::path made = work.Write("bars.mid", FourFourWithABarOfThreeFour());
  for (const fs::path& file : {made, kOpenMsx / "midnight_snow_run.mid", kOpenMsx / "boogi_marabi_redfarn.mid"}) {
    if (!fs::exists(file)) GTEST_SKIP() << file << " is not installed";
    const fs::path songs = work.path() / ("songs " + file.stem().string());
    const fs::path out = work.path() / ("out " + file.stem().string());
    ASSERT_EQ(Tavik({"import", file.string(), songs.string()}, work.path()).exitCode, 0) << file;
    Command exported = Tavik({"export", "--to", out.string(), songs.string()}, work.path());
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    ASSERT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1) << exported.out;
    const fs::path back = fs::directory_iterator(out)->path();
    const FileView before = ReadWithMidicsv(file);
    const FileView after = ReadWithMidicsv(back);
    ASSERT_EQ(before.signatures.size(), after.signatures.size()) << file;
    for (size_t i = 0; i < before.signatures.size(); ++i) {
      EXPECT_EQ(std::tie(before.signatures[i].numerator, before.signatures[i].denominatorPower),
                std::tie(after.signatures[i].numerator, after.signatures[i].denominatorPower)) << file << " " << i;
      EXPECT_NEAR(after.signatures[i].time_us, before.signatures[i].time_us, after.TickAt(after.signatures[i].time_us)) << file << " " << i;
    }
    auto notes = [](const FileView& view) {
      std::vector<FileEvent> kept;
      for (const FileEvent& e : view.events)
        if (e.kind == 0x90) kept.push_back(e);
      std::stable_sort(kept.begin(), kept.end(), [](const FileEvent& a, const FileEvent& b) {
        return std::tie(a.channel, a.data1) < std::tie(b.channel, b.data1);
      });
      return kept;
    };
    const std::vector<FileEvent> notesBefore = notes(before);
    const std::vector<FileEvent> notesAfter = notes(after);
    ASSERT_EQ(notesBefore.size(), notesAfter.size()) << file;
    for (size_t i = 0; i < notesBefore.size(); ++i) {
      ASSERT_EQ(std::tie(notesBefore[i].channel, notesBefore[i].data1, notesBefore[i].data2),
                std::tie(notesAfter[i].channel, notesAfter[i].data1, notesAfter[i].data2)) << file << " " << i;
      ASSERT_NEAR(notesAfter[i].time_us, notesBefore[i].time_us, after.TickAt(notesAfter[i].time_us)) << file << " " << i;
    }
  }
}

// Bar markers come back as time signatures: 3/4, then 2/4 from bar 5. (A marker gives a bar's
// length only, so 6/8 would come back as 3/4, its length in quarters.)
TEST(ExportMid, TheSongsBarsComeBackAsTimeSignatures) {
  TempFolder work;
  std::vector<uint8_t> track = {0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8};
  for (int beat = 0; beat < 12; ++beat) {
    track.insert(track.end(), {0x00, 0x90, 60, 80, 0x60, 0x80, 60, 0});
  }
  track.insert(track.end(), {0x00, 0xFF, 0x58, 0x04, 2, 2, 24, 8});
  for (int beat = 0; beat < 8; ++beat) track.insert(track.end(), {0x00, 0x90, 64, 80, 0x60, 0x80, 64, 0});
  fs::path file = work.Write("bars.mid", MidiFile(0, 96, {track}));
  ASSERT_EQ(Tavik({"import", file.string(), (work.path() / "songs").string()}, work.path()).exitCode, 0);
  ASSERT_EQ(Tavik({"export", "--to", (work.path() / "out").string(), (work.path() / "songs").string()}, work.path()).exitCode, 0);
  int code = 0;
  std::string csv = ShellOutput("midicsv " + ShellQuoted((work.path() / "out/PIANO001 bars.mid").string()), code);
  std::vector<std::pair<long, std::string>> signatures;
  std::istringstream lines(csv);
  std::string line;
  while (std::getline(lines, line)) {
    size_t at = line.find("Time_signature, ");
    if (at == std::string::npos) continue;
    long tick = std::stol(line.substr(line.find(", ") + 2));
    signatures.emplace_back(tick, line.substr(at + 16, 4));
  }
  ASSERT_EQ(signatures.size(), 2u) << csv;
  EXPECT_EQ(signatures[0], (std::pair<long, std::string>{0, "3, 2"}));
  EXPECT_EQ(signatures[1].second, "2, 2");
  EXPECT_NEAR(signatures[1].first, 4 * 3 * 384, 1) << "at bar 5";
}

TEST(ExportNames, TitlesNameTheFilesAndNothingIsOverwritten) {
  TempFolder work;
  fs::path songs = work.path() / "songs";
  std::vector<app_fixtures::FixtureSong> folder = {
      {"PIANO001.FIL", app_fixtures::OneNoteSong(60, 300, "Twinkle, Twinkle")},
      {"PIANO002.FIL", app_fixtures::OneNoteSong(62, 300, "AC/DC: \"Live\"?")},
      {"PIANO003.FIL", app_fixtures::OneNoteSong(64, 300, "\x83\x6D\x83\x4E")},  // ノク in Shift-JIS
      {"PIANO004.FIL", app_fixtures::OneNoteSong(65)},
  };
  app_fixtures::WriteSongFolder(songs, folder);
  std::vector<uint8_t> broken = folder[0].bytes;
  broken[kNewSongEvents] = 0x05;  // a data byte where the first event must start
  WriteBytes(songs / "BROKEN.FIL", broken);
  fs::path out = work.path() / "out";
  Command first = Tavik({"export", "--to", out.string(), songs.string(), (songs / "BROKEN.FIL").string()}, work.path());
  EXPECT_EQ(first.exitCode, 1) << "the bad song";
  EXPECT_NE(first.err.find("BROKEN.FIL: bad song data"), std::string::npos) << first.err;
  EXPECT_EQ(first.out, "exported 4 songs to " + out.string() + "; 1 not exported\n") << "only the summary off a terminal";
  std::set<std::string> made;
  for (const fs::directory_entry& entry : fs::directory_iterator(out)) made.insert(entry.path().filename().string());
  EXPECT_EQ(made, (std::set<std::string>{"PIANO001 Twinkle, Twinkle.mid", "PIANO002 AC_DC_ _Live__.mid",
                                         app_fixtures::Utf8(u8"PIANO003 ノク.mid"), "PIANO004.mid"}));

  WriteBytes(out / "PIANO004.mid", {'k', 'e', 'e', 'p'});
  Command again = Tavik({"export", "--to", out.string(), (songs / "PIANO004.FIL").string()}, work.path());
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("exists"), std::string::npos) << again.err;
  EXPECT_EQ(ReadBytes(out / "PIANO004.mid"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  Command forced = Tavik({"export", "--force", "--to", out.string(), (songs / "PIANO004.FIL").string()}, work.path());
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(ReadBytes(out / "PIANO004.mid").size() > 4, true);

  Command noFont = Tavik({"export", "--format", "wav", "--soundfont", (work.path() / "none.sf2").string(),
                          "--to", out.string(), songs.string()}, work.path());
  EXPECT_EQ(noFont.exitCode, 2);
  EXPECT_EQ(std::count(noFont.err.begin(), noFont.err.end(), '\n'), 1) << noFont.err;
  EXPECT_FALSE(fs::exists(out / "PIANO004.wav"));
}

// Each exported file is synced before it takes its name, and the folder once, after the last
// name and before the summary: every file durable, one folder sync for them all (not one each).
TEST(ExportMid, EachFileIsSyncedBeforeItsNameAndTheFolderOnceAfterAll) {
  TempFolder work;
  fs::path songs = work.path() / "songs", out = work.path() / "out";
  app_fixtures::WriteSongFolder(songs, app_fixtures::NumberedSongs(4));
  std::optional<TracedRun> run =
      TraceCalls(TAVIK_BINARY, {"export", "--to", out.string(), songs.string()}, work.path(), "fsync,renameat2,write");
  if (!run) GTEST_SKIP() << "strace cannot trace here";
  EXPECT_EQ(run->exitCode, 0);
  std::set<std::string> synced, named;
  int folderSyncs = 0;
  bool summarySaid = false;
  for (const std::string& line : run->calls) {
    const size_t temporary = line.find("/.tavik-save-");
    if (line.find("fsync(") != std::string::npos && temporary != std::string::npos) {
      synced.insert(line.substr(temporary, line.find('>', temporary) - temporary));
    } else if (line.find("fsync(") != std::string::npos && line.find("<" + out.string() + ">") != std::string::npos) {
      ++folderSyncs;
      EXPECT_EQ(named.size(), 4u) << "the folder synced before the last name";
      EXPECT_FALSE(summarySaid);
    } else if (line.find("renameat2(") != std::string::npos) {
      const size_t from = line.find("\".tavik-save-");
      ASSERT_NE(from, std::string::npos) << line;
      std::string name = "/" + line.substr(from + 1, line.find('"', from + 1) - from - 1);
      EXPECT_EQ(synced.count(name), 1u) << name << " named before it was synced";
      named.insert(name);
    } else if (line.find("exported 4 songs") != std::string::npos) {
      summarySaid = true;
    }
  }
  EXPECT_EQ(named.size(), 4u);
  EXPECT_EQ(folderSyncs, 1);
  EXPECT_TRUE(summarySaid);
}

// Rendered: every file as long as its song plus the synth's tail, no temporary left beside them,
// and on a terminal a progress line.
TEST(ExportSound, FlacFilesOfTheSongsLengthWithProgressOnATerminal) {
  TempFolder work;
  fs::path songs = work.path() / "songs";
  app_fixtures::WriteSongFolder(songs, app_fixtures::NumberedSongs(3, 1500));
  fs::path out = work.path() / "out";
  int master = -1, slave = -1;
  std::string name;
  ASSERT_TRUE(OpenRawPty(master, slave, name));
  pid_t child = fork();
  if (child == 0) {
    dup2(slave, STDOUT_FILENO);
    execl(TAVIK_BINARY, TAVIK_BINARY, "export", "--format", "flac", "--jobs", "2", "--to", out.c_str(),
          songs.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  std::string screen;
  char buffer[1024];
  ssize_t n;
  while ((n = read(master, buffer, sizeof buffer)) > 0) screen.append(buffer, n);
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0) << screen;
  EXPECT_NE(screen.find("of 3 done, at work: PIANO00"), std::string::npos) << screen;
  EXPECT_NE(screen.find("time left"), std::string::npos) << screen;
  EXPECT_NE(screen.find("exported 3 songs"), std::string::npos) << screen;
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(out)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 3u) << "no temporary left behind";
  for (const fs::path& flac : files) {
    EXPECT_EQ(flac.extension(), ".flac");
    int code = 0;
    std::string samples = ShellOutput("soxi -s " + ShellQuoted(flac.string()), code);
    ASSERT_EQ(code, 0) << flac;
    // 1.5 s of note and 50 ms after it at the player's pace, the meter's fall, the 2 s tail.
    const double seconds = std::stod(samples) / 44100;
    EXPECT_GE(seconds, 1.55 * 2117.9 / 2141.1 + 2.0) << flac;
    EXPECT_LE(seconds, 1.55 + 3.0) << flac;
  }
}

// Each sound file says what it is, read back by a reader of each container's own: TITLE is
// title 1, COMMENT title 2, ALBUM the folder's name, TRACKNUMBER the song's number.
TEST(ExportSound, SoundFilesCarryTheSongsTitlesNumberAndFolder) {
  int code = 0;
  ShellOutput("command -v metaflac vorbiscomment exiftool >/dev/null", code);
  if (code != 0) GTEST_SKIP() << "flac, vorbis-tools and libimage-exiftool-perl are not installed";
  TempFolder work;
  const fs::path songs = work.path() / "Nocturnes";
  for (const char* name : {"Aria", "Bourree"}) {
    const fs::path file = work.Write(std::string(name) + ".mid", MidiFile(0, 96, {OneNoteTrack()}));
    ASSERT_EQ(Tavik({"import", "--subtitle", "Op. 9", file.string(), songs.string()}, work.path()).exitCode, 0);
  }
  const struct {
    const char* format;
    const char* reader;  // prints FIELD=value lines, or exiftool's "Field : value"
  } formats[] = {{"flac", "metaflac --export-tags-to=- "}, {"ogg", "vorbiscomment -l "},
                 {"wav", "exiftool -s -Title -Comment -Product -TrackNumber "}};
  for (const auto& f : formats) {
    const fs::path out = work.path() / f.format;
    Command exported = Tavik({"export", "--format", f.format, "--to", out.string(), songs.string()}, work.path());
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    for (const auto& [n, title] : {std::pair<int, std::string>{1, "Aria"}, {2, "Bourree"}}) {
      const fs::path file = out / ("PIANO00" + std::to_string(n) + " " + title + "." + f.format);
      std::string tags = ShellOutput(f.reader + ShellQuoted(file.string()), code);
      ASSERT_EQ(code, 0) << file;
      std::map<std::string, std::string> fields;
      std::istringstream lines(tags);
      std::string line;
      while (std::getline(lines, line)) {
        size_t at = line.find(std::string(f.format) == "wav" ? ": " : "=");
        if (at == std::string::npos) continue;
        std::string key = line.substr(0, line.find_first_of(" =:"));
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        fields[key] = line.substr(at + (std::string(f.format) == "wav" ? 2 : 1));
      }
      const std::string album = std::string(f.format) == "wav" ? "PRODUCT" : "ALBUM";
      EXPECT_EQ(fields["TITLE"], title) << file << "\n" << tags;
      EXPECT_EQ(fields["COMMENT"], "Op. 9") << file << "\n" << tags;
      EXPECT_EQ(fields[album], "Nocturnes") << file << "\n" << tags;
      EXPECT_EQ(fields["TRACKNUMBER"], std::to_string(n)) << file << "\n" << tags;
    }
  }
}

// Starts `tavik export --force --format flac --jobs 2 --to out songs`, quiet, with TMPDIR set to
// `scratch` (where its renders' scratch folder goes); its pid.
pid_t StartFlacExport(const fs::path& songs, const fs::path& out, const fs::path& scratch) {
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    setenv("TMPDIR", scratch.c_str(), 1);
    execl(TAVIK_BINARY, TAVIK_BINARY, "export", "--force", "--format", "flac", "--jobs", "2", "--to",
          out.c_str(), songs.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// Waits (polling, up to a minute) until `done` holds; whether it did.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    usleep(10'000);
  }
  return done();
}

// Names in a folder that a render or a save in progress has there (".tavik-save-...").
size_t SavesInProgress(const fs::path& folder) {
  size_t count = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    count += it->path().filename().string().starts_with(".tavik-save-");
  return count;
}

// Interrupted once a render is at work, by Ctrl+C, a terminal gone or kill: the renders at work
// are stopped, no half file or temporary is left, and it ends as a run does (130, 129, 143).
TEST(ExportSound, AnInterruptedExportLeavesOnlyWholeFiles) {
  TempFolder work;
  fs::path songs = work.path() / "songs";
  app_fixtures::WriteSongFolder(songs, app_fixtures::NumberedSongs(12, 60000));
  for (int signalNumber : {SIGINT, SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    fs::path out = work.path() / ("out" + std::to_string(signalNumber));
    pid_t child = StartFlacExport(songs, out, fs::temp_directory_path());
    ASSERT_TRUE(WaitUntil([&] { return SavesInProgress(out) > 0; })) << "no render began";
    kill(child, signalNumber);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signalNumber);
    size_t whole = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
      EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary left behind";
      int code = 0;
      std::string samples = ShellOutput("soxi -s " + ShellQuoted(entry.path().string()) + " 2>/dev/null", code);
      ASSERT_EQ(code, 0) << entry.path();
      EXPECT_GT(std::stod(samples) / 44100, 60.0) << entry.path() << " is whole";
      ++whole;
    }
    EXPECT_LT(whole, 12u) << "the export stopped";
  }
}

// Killed outright (SIGKILL, 30 times, each once a render is at work): the renders die with the
// export, and what the killed exports left (partial renders, scratch folders) is removed by the
// next one; after one complete export the folder holds the whole files only, and the temporary
// folder no scratch folder.
TEST(ExportSound, KilledExportsLeaveNothingAfterTheNextOne) {
  TempFolder work;
  fs::path songs = work.path() / "songs";
  app_fixtures::WriteSongFolder(songs, app_fixtures::NumberedSongs(3, 20000));
  const fs::path out = work.path() / "out";
  const fs::path scratch = work.path() / "tmp";
  fs::create_directories(scratch);
  // The renders of a killed export pass to this process (a subreaper), which sees how they ended.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  size_t renders = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    pid_t child = StartFlacExport(songs, out, scratch);
    int status = 0;
    ASSERT_TRUE(WaitUntil([&] { return SavesInProgress(out) > 0 || waitpid(child, &status, WNOHANG) == child; }));
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    for (pid_t render; (render = waitpid(-1, &status, 0)) > 0; ++renders)
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "a render outlived its export";
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_GT(renders, 0u);
  EXPECT_GT(SavesInProgress(out) + std::distance(fs::directory_iterator(scratch), fs::directory_iterator()), 0u)
      << "the killed exports left nothing to clean, so this shows nothing";
  pid_t last = StartFlacExport(songs, out, scratch);
  int status = 0;
  waitpid(last, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::set<std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
    files.insert(entry.path().filename().string());
    int code = 0;
    std::string samples = ShellOutput("soxi -s " + ShellQuoted(entry.path().string()) + " 2>/dev/null", code);
    ASSERT_EQ(code, 0) << entry.path();
    EXPECT_GT(std::stod(samples) / 44100, 20.0) << entry.path() << " is whole";
  }
  EXPECT_EQ(files.size(), 3u) << "the three songs and nothing else";
  for (const std::string& name : files) EXPECT_NE(name[0], '.') << name;
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch), fs::directory_iterator()), 0) << "a scratch folder left";
}

}  // namespace
