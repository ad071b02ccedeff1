// The reader of formats/ against two independent readers of MIDI files, midicsv and mido (Debian's
// python3-mido): every MIDI file that the packages scripts/install-deps.sh installs ship, and files
// made to show the faults real files have, read event for event (track, tick, bytes); mido's
// times of the merged tracks against the content's. Where an oracle reads a file wrong or refuses
// it, the case says so and compares with the one that reads it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/midi_file_reader.h"
#include "tests/support/headless_machine.h"
#include "tests/support/midi_files.h"

namespace {

namespace fs = std::filesystem;
using midi_files::Bytes;
using midi_files::Join;
using midi_files::Meta;
using midi_files::MidiFile;

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, beside its python3-mido

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Each line a command prints, to `line`; the command's exit code.
int EachOutputLine(const std::string& command,
                   const std::function<void(const std::string&)>& line) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char* buffer = nullptr;
  size_t capacity = 0;
  ssize_t n;
  while ((n = getline(&buffer, &capacity, pipe)) > 0)
    line(std::string(buffer, n - (buffer[n - 1] == '\n')));
  free(buffer);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Succeeds(const std::string& command) {
  return EachOutputLine(command + " >/dev/null 2>&1", [](auto&) {}) == 0;
}

// The packages scripts/install-deps.sh installs.
std::vector<std::string> InstalledPackages() {
  std::ifstream script(fs::path(TAVIK_SOURCE_DIR) / "scripts/install-deps.sh");
  std::vector<std::string> packages;
  std::string line;
  bool inList = false;
  while (std::getline(script, line)) {
    if (line.rfind("packages=(", 0) == 0) {
      inList = true;
      continue;
    }
    if (!inList) continue;
    if (line.rfind(")", 0) == 0) break;
    std::istringstream words(line.substr(0, line.find('#')));
    for (std::string word; words >> word;) packages.push_back(word);
  }
  return packages;
}

// Every .mid, .midi and .kar file those packages ship.
std::vector<fs::path> DebianMidiFiles() {
  std::string command = "dpkg -L";
  for (const std::string& p : InstalledPackages()) command += " " + p;
  std::set<fs::path> files;
  EachOutputLine(command + " 2>/dev/null", [&](const std::string& line) {
    std::string extension = fs::path(line).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    if ((extension == ".mid" || extension == ".midi" || extension == ".kar") &&
        fs::is_regular_file(line))
      files.insert(line);
  });
  return {files.begin(), files.end()};
}

midi_file::File Ours(const fs::path& path, std::string& reason) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  midi_file::File file;
  if (!midi_file::ParseMidiFile(bytes, file, reason)) reason = "refused: " + reason;
  return file;
}

// "header FORMAT TRACKS DIVISION", the division as the signed 16-bit field (frames negative).
std::string HeaderLine(const midi_file::File& file) {
  int division = file.division.ticksPerQuarter > 0
                     ? file.division.ticksPerQuarter
                     : -file.division.framesPerSecond * 256 + file.division.ticksPerFrame;
  return "header " + std::to_string(file.format) + " " + std::to_string(file.declaredTracks) + " " +
         std::to_string(division);
}

// ---- midicsv: its rows made into event lines -----------------------------------------------

// A row's fields, split at commas outside quotes, leading blanks dropped.
std::vector<std::string> CsvFields(const std::string& row) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : row) {
    if (c == '"') quoted = !quoted;  // a doubled quote turns it off and on again
    if (c == ',' && !quoted) {
      fields.emplace_back();
    } else if (!fields.back().empty() || c != ' ') {
      fields.back() += c;
    }
  }
  return fields;
}

// A quoted text: "" is a quote, \\ a backslash, \ooo a byte in octal.
Bytes CsvText(const std::string& field) {
  Bytes text;
  for (size_t i = 1; i + 1 < field.size(); ++i) {
    if (field[i] == '\\' && field[i + 1] == '\\') {
      text.push_back('\\');
      ++i;
    } else if (field[i] == '\\') {
      text.push_back(static_cast<uint8_t>(std::stoi(field.substr(i + 1, 3), nullptr, 8)));
      i += 3;
    } else {
      text.push_back(static_cast<uint8_t>(field[i]));
      if (field[i] == '"') ++i;
    }
  }
  return text;
}

// The bytes an event row stands for, in the form of midi_files::EventLine; "" for other rows.
Bytes CsvEventBytes(const std::string& type, const std::vector<std::string>& f) {
  static const std::map<std::string, uint8_t> kChannel = {
      {"Note_off_c", 0x80},  {"Note_on_c", 0x90}, {"Poly_aftertouch_c", 0xA0},
      {"Control_c", 0xB0},   {"Program_c", 0xC0}, {"Channel_aftertouch_c", 0xD0},
      {"Pitch_bend_c", 0xE0}};
  static const std::map<std::string, uint8_t> kText = {
      {"Text_t", 1},  {"Copyright_t", 2}, {"Title_t", 3},    {"Instrument_name_t", 4},
      {"Lyric_t", 5}, {"Marker_t", 6},    {"Cue_point_t", 7}};
  static const std::map<std::string, uint8_t> kNumbers = {{"Channel_prefix", 0x20},
                                                          {"MIDI_port", 0x21},
                                                          {"SMPTE_offset", 0x54},
                                                          {"Time_signature", 0x58}};
  auto number = [&](size_t i) { return std::stol(f.at(i)); };
  auto listed = [&](Bytes head, size_t from) {  // LENGTH, BYTES ...
    for (size_t i = from + 1; i < f.size(); ++i) head.push_back(static_cast<uint8_t>(number(i)));
    return head;
  };
  if (auto c = kChannel.find(type); c != kChannel.end()) {
    uint8_t status = static_cast<uint8_t>(c->second | number(3));
    if (type == "Pitch_bend_c") return {status, uint8_t(number(4) & 0x7F), uint8_t(number(4) >> 7)};
    if (c->second >= 0xC0 && c->second < 0xE0) return {status, uint8_t(number(4))};
    return {status, uint8_t(number(4)), uint8_t(number(5))};
  }
  if (auto t = kText.find(type); t != kText.end())
    return Join({{0xFF, t->second}, CsvText(f.at(3))});
  if (auto n = kNumbers.find(type); n != kNumbers.end()) {
    Bytes out = {0xFF, n->second};
    for (size_t i = 3; i < f.size(); ++i) out.push_back(static_cast<uint8_t>(number(i)));
    return out;
  }
  if (type == "End_track") return {0xFF, 0x2F};
  if (type == "Sequence_number") return {0xFF, 0x00, uint8_t(number(3) >> 8), uint8_t(number(3))};
  if (type == "Tempo")
    return {0xFF, 0x51, uint8_t(number(3) >> 16), uint8_t(number(3) >> 8), uint8_t(number(3))};
  if (type == "Key_signature")
    return {0xFF, 0x59, uint8_t(number(3)), uint8_t(f.at(4) == "\"minor\"")};
  if (type == "Sequencer_specific") return listed({0xFF, 0x7F}, 3);
  if (type == "Unknown_meta_event") return listed({0xFF, uint8_t(number(3))}, 4);
  if (type == "System_exclusive") return listed({0xF0}, 3);
  if (type == "System_exclusive_packet") return listed({0xF7}, 3);
  return {};
}

// midicsv's reading: the header line, then an event line for each event row. midicsv reads on
// past the end of a file without end (and may not stop), so it has a minute and 256 MB.
std::vector<std::string> MidicsvLines(const fs::path& path) {
  std::vector<std::string> lines;
  EachOutputLine("timeout 60 midicsv " + Quoted(path.string()) + " 2>/dev/null | head -c 268435456",
                 [&](const std::string& row) {
                   std::vector<std::string> f = CsvFields(row);
                   if (f.size() < 3) return;
                   if (f[2] == "Header") {
                     lines.push_back("header " + f.at(3) + " " + f.at(4) + " " + f.at(5));
                     return;
                   }
                   if (f[2] == "Start_track" || f[2] == "End_of_file") return;
                   Bytes bytes = CsvEventBytes(f[2], f);
                   if (bytes.empty()) {
                     lines.push_back("a row not understood: " + row);
                     return;
                   }
                   std::string line = std::to_string(std::stol(f[0]) - 1) + " " + f[1];
                   for (uint8_t b : bytes) midi_files::PutHex(line, b);
                   lines.push_back(line);
                 });
  return lines;
}

// ---- mido: a script prints its reading of each file --------------------------------------

// For each file of the list: "== PATH", then "!! ERROR" when mido refuses it, else the header
// line, the event lines (a meta event's bytes without its length) and, but for format 2 and
// frames, "@ US HEX" for every channel message of the tracks merged, at mido's time.
constexpr const char* kMidoScript = R"py(
import sys, mido
def hexs(b): return ' '.join('%02X' % x for x in b)
def unlength(b):
    i = 2
    while b[i] & 0x80: i += 1
    return b[:2] + b[i + 1:]
for path in open(sys.argv[1]).read().splitlines():
    print('== ' + path)
    try:
        f = mido.MidiFile(path)
    except Exception as e:
        print('!! %s: %s' % (type(e).__name__, e)); continue
    print('header %d %d %d' % (f.type, len(f.tracks), f.ticks_per_beat))
    for i, track in enumerate(f.tracks):
        tick = 0
        for m in track:
            tick += m.time
            print('%d %d %s' % (i, tick, hexs(unlength(m.bytes()) if m.is_meta else m.bytes())))
    if f.type != 2 and f.ticks_per_beat > 0:
        t = 0.0
        for m in f:
            t += m.time
            if not m.is_meta and m.type != 'sysex':
                print('@ %.3f %s' % (t * 1e6, hexs(m.bytes())))
)py";

struct MidoReading {
  std::string refused;                                // mido's error, when it refuses the file
  std::vector<std::string> lines;                     // header and events
  std::vector<std::pair<double, std::string>> timed;  // (us, HEX) of the merged tracks
};

// Runs the script once over `files`, calling `each` with every file's reading in turn.
void EachMidoReading(const std::vector<fs::path>& files, const TempFolder& work,
                     const std::function<void(const fs::path&, const MidoReading&)>& each) {
  fs::path list = work.path() / "files",
           script = work.path() / "read_with_mido.py";  // not mido.py, which would import itself
  std::ofstream(script) << kMidoScript;
  {
    std::ofstream out(list);
    for (const fs::path& f : files) out << f.string() << "\n";
  }
  fs::path path;
  MidoReading reading;
  auto flush = [&] {
    if (!path.empty()) each(path, reading);
  };
  EachOutputLine(std::string(kPython) + " " + Quoted(script.string()) + " " + Quoted(list.string()),
                 [&](const std::string& line) {
                   if (line.rfind("== ", 0) == 0) {
                     flush();
                     path = line.substr(3);
                     reading = MidoReading();
                   } else if (line.rfind("!! ", 0) == 0) {
                     reading.refused = line.substr(3);
                   } else if (line.rfind("@ ", 0) == 0) {
                     size_t space = line.find(' ', 2);
                     reading.timed.emplace_back(std::stod(line.substr(2, space - 2)),
                                                line.substr(space));
                   } else {
                     reading.lines.push_back(line);
                   }
                 });
  flush();
}

// Our lines as mido gives them: mido reads an escaped event as system exclusive, and gives
// system exclusive as F0, its bytes without a last F7, then F7.
std::vector<std::string> AsMidoReads(const midi_file::File& file) {
  std::vector<std::string> lines = {HeaderLine(file)};
  for (size_t t = 0; t < file.tracks.size(); ++t) {
    for (const midi_file::TrackEvent& e : file.tracks[t].events) {
      if (e.status != midi_file::kSystemExclusive && e.status != midi_file::kEscape) {
        lines.push_back(midi_files::EventLine(file, t, e));
        continue;
      }
      std::span<const uint8_t> bytes = file.Payload(e);
      if (!bytes.empty() && bytes.back() == 0xF7) bytes = bytes.first(bytes.size() - 1);
      std::string line = std::to_string(t) + " " + std::to_string(e.tick) + " F0";
      for (uint8_t b : bytes) midi_files::PutHex(line, b);
      lines.push_back(line + " F7");
    }
  }
  return lines;
}

std::vector<std::string> AsMidicsvReads(const midi_file::File& file) {
  std::vector<std::string> lines = midi_files::EventLines(file);
  lines.insert(lines.begin(), HeaderLine(file));
  return lines;
}

// The first line where two readings part, for the message.
std::string FirstDifference(const std::vector<std::string>& ours,
                            const std::vector<std::string>& theirs) {
  size_t i = 0;
  while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) ++i;
  return "line " + std::to_string(i) + ": ours \"" + (i < ours.size() ? ours[i] : "(none)") +
         "\", theirs \"" + (i < theirs.size() ? theirs[i] : "(none)") + "\"";
}

bool NeedMidicsv() { return Succeeds("command -v midicsv"); }
bool NeedMido() { return Succeeds(std::string(kPython) + " -c 'import mido'"); }

// ---- Real files ------------------------------------------------------------------------------

TEST(MidiFileOracle, DebianFilesReadAsMidicsvReadsThem) {
  if (!NeedMidicsv()) GTEST_SKIP() << "midicsv is not installed (scripts/install-deps.sh)";
  std::vector<fs::path> files = DebianMidiFiles();
  if (files.empty())
    GTEST_SKIP() << "no MIDI files of the packages are installed (scripts/install-deps.sh)";
  size_t events = 0;
  for (const fs::path& path : files) {
    std::string reason;
    midi_file::File file = Ours(path, reason);
    ASSERT_EQ(reason, "") << path;
    EXPECT_EQ(file.cut, "") << path;
    std::vector<std::string> ours = AsMidicsvReads(file), theirs = MidicsvLines(path);
    EXPECT_TRUE(ours == theirs) << path << ": " << FirstDifference(ours, theirs);
    events += ours.size() - 1;
  }
  std::cout << files.size() << " files, " << events << " events read as midicsv reads them\n";
}

TEST(MidiFileOracle, DebianFilesReadAndTimedAsMidoReadsThem) {
  if (!NeedMido()) GTEST_SKIP() << "python3-mido is not installed (scripts/install-deps.sh)";
  std::vector<fs::path> files = DebianMidiFiles();
  if (files.empty())
    GTEST_SKIP() << "no MIDI files of the packages are installed (scripts/install-deps.sh)";
  TempFolder work;
  size_t read = 0, events = 0, timed = 0;
  double worst_us = 0;
  EachMidoReading(files, work, [&](const fs::path& path, const MidoReading& mido) {
    ++read;
    ASSERT_EQ(mido.refused, "") << path;
    std::string reason;
    midi_file::File file = Ours(path, reason);
    ASSERT_EQ(reason, "") << path;
    std::vector<std::string> ours = AsMidoReads(file);
    EXPECT_TRUE(ours == mido.lines) << path << ": " << FirstDifference(ours, mido.lines);
    events += ours.size() - 1;

    midi_file::MidiFileContent content;
    ASSERT_TRUE(midi_file::ContentOfMidiFile(file, content, reason)) << path << ": " << reason;
    ASSERT_EQ(content.events.size(), mido.timed.size()) << path;
    for (size_t i = 0; i < content.events.size(); ++i) {
      const midi_file::MidiFileEvent& e = content.events[i];
      std::string hex;
      for (uint8_t b : {e.status, e.data1, e.data2}) midi_files::PutHex(hex, b);
      if ((e.status & 0xE0) == 0xC0) hex.resize(6);
      ASSERT_EQ(hex, mido.timed[i].second) << path << ": message " << i << " of the merged tracks";
      worst_us = std::max(worst_us, std::fabs(e.time_us - mido.timed[i].first));
    }
    timed += content.events.size();
  });
  EXPECT_EQ(read, files.size()) << "mido read every file";
  // Ours rounds to the microsecond; mido adds up seconds in floating point.
  EXPECT_LE(worst_us, 1.0);
  std::cout << read << " files, " << events << " events read as mido reads them; " << timed
            << " messages of the merged tracks at mido's times, the worst " << worst_us
            << " us off\n";
}

// ---- Files that show faults ----------------------------------------------------------------

enum class Reads {
  kSame,       // reads every event as ours does
  kOnPastEnd,  // reads ours, then more past an end (each track's lines begin with ours)
  kNot,        // refuses the file, or reads it wrong: not compared (the case says why)
};

struct FaultFile {
  const char* name;
  Bytes bytes;
  Reads midicsv;
  Reads mido;
};

const Bytes kNote = {0x00, 0x90, 60, 64, 0x60, 0x80, 60, 0};

std::vector<FaultFile> FaultFiles() {
  Bytes longDeltas = {0x00, 0x90, 60, 64};
  for (int i = 0; i < 17; ++i)
    longDeltas.insert(longDeltas.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
  longDeltas.insert(longDeltas.end(), {0x00, 0x80, 60, 0});
  Bytes cut = MidiFile(1, 96, {Join({{0x00}, Meta(3, midi_files::Text("Song")), kNote}), kNote});
  cut.resize(cut.size() - 7);
  return {
      {"long-meta.mid",
       MidiFile(1, 96,
                {Join({{0x00},
                       Meta(3, Bytes(200, 'N')),
                       {0x00},
                       Meta(1, Bytes(20000, 'T')),
                       {0x00},
                       Meta(0x51, {0x0F, 0x42, 0x40}),
                       kNote})}),
       Reads::kSame, Reads::kSame},
      {"long-delta.mid", MidiFile(0, 96, {longDeltas}), Reads::kSame, Reads::kSame},
      {"running-status-after-meta.mid",
       MidiFile(0, 96,
                {Join({{0x00, 0x90, 60, 64, 0x30},
                       Meta(1, {'h', 'i'}),
                       {0x30, 60, 0, 0x00, 62, 64, 0x60, 62, 0}})}),
       Reads::kSame, Reads::kSame},
      // mido takes system exclusive for a running status (F0) and the next bytes for one.
      {"running-status-after-sysex.mid",
       MidiFile(0, 96, {{0x00, 0x90, 60, 64, 0x30, 0xF0, 0x03, 0x7E, 0x09, 0xF7, 0x30, 60, 0}}),
       Reads::kSame, Reads::kNot},
      {"running-status-after-escape.mid",
       MidiFile(0, 96, {{0x00, 0xB0, 64, 127, 0x10, 0xF7, 0x01, 0x7E, 0x10, 64, 0}}), Reads::kSame,
       Reads::kNot},
      {"escape-packets.mid",
       MidiFile(
           0, 96,
           {Join({{0x00, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x10, 0xF7, 0x02, 0x07, 0xF7}, kNote})}),
       Reads::kSame, Reads::kSame},
      // mido refuses an escape that sends a status byte (a song select here) as it is.
      {"escape-status-bytes.mid", MidiFile(0, 96, {Join({{0x00, 0xF7, 0x02, 0xF3, 0x01}, kNote})}),
       Reads::kSame, Reads::kNot},
      {"smpte.mid", MidiFile(0, 0xE728, {kNote}), Reads::kSame, Reads::kSame},
      {"format-2.mid",
       MidiFile(2, 96, {kNote, Join({{0x00}, Meta(0x51, {0x07, 0xA1, 0x20}), kNote})}),
       Reads::kSame, Reads::kSame},
      // midicsv reads on past a track's end into what follows (here past the file's end).
      {"no-end-of-track.mid", MidiFile(0, 96, {kNote}, false), Reads::kOnPastEnd, Reads::kSame},
      // mido reads a chunk to its end, past its end-of-track event.
      {"after-end-of-track.mid",
       MidiFile(0, 96, {Join({kNote, {0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 62, 64}})}, false),
       Reads::kSame, Reads::kOnPastEnd},
      // midicsv reads on past the end of the file; mido refuses the file.
      {"cut-short.mid", cut, Reads::kOnPastEnd, Reads::kNot},
  };
}

// Each track's lines (a line begins with its track's number); the header line as track -1, any
// other line as -2.
std::map<int, std::vector<std::string>> ByTrack(const std::vector<std::string>& lines) {
  std::map<int, std::vector<std::string>> tracks;
  for (const std::string& line : lines) {
    int track = line.rfind("header", 0) == 0                        ? -1
                : std::isdigit(static_cast<unsigned char>(line[0])) ? std::stoi(line)
                                                                    : -2;
    tracks[track].push_back(line);
  }
  return tracks;
}

void ExpectReads(Reads how, const std::vector<std::string>& ours,
                 const std::vector<std::string>& theirs, const std::string& what) {
  if (how == Reads::kSame) {
    EXPECT_TRUE(ours == theirs) << what << ": " << FirstDifference(ours, theirs);
    return;
  }
  std::map<int, std::vector<std::string>> mine = ByTrack(ours), read = ByTrack(theirs);
  for (const auto& [track, lines] : mine) {
    const std::vector<std::string>& other = read[track];
    EXPECT_TRUE(other.size() >= lines.size() &&
                std::equal(lines.begin(), lines.end(), other.begin()))
        << what << ", track " << track << ": " << FirstDifference(lines, other);
  }
}

TEST(MidiFileOracle, FaultFilesReadAsTheReadersThatReadThemRightDo) {
  if (!NeedMidicsv()) GTEST_SKIP() << "midicsv is not installed (scripts/install-deps.sh)";
  if (!NeedMido()) GTEST_SKIP() << "python3-mido is not installed (scripts/install-deps.sh)";
  TempFolder work;
  std::vector<FaultFile> cases = FaultFiles();
  std::vector<fs::path> files;
  std::map<fs::path, const FaultFile*> byPath;
  for (const FaultFile& c : cases) {
    files.push_back(work.Write(c.name, c.bytes));
    byPath[files.back()] = &c;
  }
  size_t compared = 0, asked = 0;
  for (const FaultFile& c : cases) {
    asked += (c.midicsv != Reads::kNot) + (c.mido != Reads::kNot);
    std::string reason;
    midi_file::File file = Ours(work.path() / c.name, reason);
    ASSERT_EQ(reason, "") << c.name;
    if (c.midicsv != Reads::kNot) {
      ExpectReads(c.midicsv, AsMidicsvReads(file), MidicsvLines(work.path() / c.name),
                  std::string(c.name) + " by midicsv");
    }
    compared += c.midicsv != Reads::kNot;
  }
  EachMidoReading(files, work, [&](const fs::path& path, const MidoReading& mido) {
    const FaultFile& c = *byPath.at(path);
    if (c.mido == Reads::kNot) return;
    ASSERT_EQ(mido.refused, "") << c.name;
    std::string reason;
    ExpectReads(c.mido, AsMidoReads(Ours(path, reason)), mido.lines,
                std::string(c.name) + " by mido");
    ++compared;
  });
  EXPECT_EQ(compared, asked) << "every reading the table asks for compared";
  std::cout << cases.size() << " files made to show faults, " << compared
            << " readings by midicsv and mido compared\n";
}

}  // namespace
