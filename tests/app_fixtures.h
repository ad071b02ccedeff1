// Fixtures of the application tests: song folders with their directory file, runs of the real
// tavik binary with a key script, its MIDI log and a screenshot read back.
#pragma once

#include <png.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "formats/directory_layout.h"
#include "formats/song_layout.h"
#include "tests/support/headless_machine.h"
#include "tests/support/song_builder.h"

namespace app_fixtures {

namespace fs = std::filesystem;

struct FixtureSong {
  std::string name;  // 8.3, upper case
  std::vector<uint8_t> bytes;
};

// A Piano song that plays one note for ms milliseconds; titles are blank-padded. The file is
// filled to 512 bytes, as the directory builder takes only files of at least 256.
inline std::vector<uint8_t> OneNoteSong(int note, int ms = 300, const std::string& title1 = "",
                                        const std::string& title2 = "") {
  SongBuilder song;
  if (!title1.empty()) song.Title(1, title1);
  if (!title2.empty()) song.Title(2, title2);
  return song.NoteOn(0, note, 64).Delta(TicksFor(ms)).NoteOn(0, note, 0).Delta(TicksFor(50)).End().Build(512);
}

// An Organ song of bars of a second with their markers, a note at every bar's start (50 + the
// bar's index from 0).
inline std::vector<uint8_t> BarsSong(int bars) {
  SongBuilder song;
  song.Instrument(kInstrumentOrgan).Title(1, "Bars");
  for (int b = 0; b < bars; ++b) {
    song.BarMarker(b + 1).NoteOn(0, 50 + b, 64).Delta(TicksFor(1000 * (b + 1)) - TicksFor(1000 * b)).NoteOn(0, 50 + b, 0);
  }
  return song.End().Build(512);
}

// The directory file for the songs in order: header, one entry a song (its info block with its
// name), the total duration and the count plus one.
inline std::vector<uint8_t> DirectoryFor(const std::vector<FixtureSong>& songs) {
  std::vector<uint8_t> image(kDirectoryBytes, 0);
  std::copy(std::begin(kDirectoryHeaderTemplate), std::end(kDirectoryHeaderTemplate), image.begin());
  uint32_t total = 0;
  for (size_t i = 0; i < songs.size(); ++i) {
    uint8_t* entry = image.data() + DirectoryEntryOffset(i + 1);
    std::copy(songs[i].bytes.begin() + kSongInfo, songs[i].bytes.begin() + kSongInfo + kSongInfoBytes, entry);
    std::string name = songs[i].name;
    size_t dot = name.find('.');
    std::string stem = name.substr(0, dot), extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (int k = 0; k < 8; ++k) entry[k] = k < static_cast<int>(stem.size()) ? stem[k] : ' ';
    for (int k = 0; k < 3; ++k) entry[8 + k] = k < static_cast<int>(extension.size()) ? extension[k] : ' ';
    const uint8_t* duration = entry + kEntryDuration;
    total += duration[0] | duration[1] << 8 | duration[2] << 16 | static_cast<uint32_t>(duration[3]) << 24;
  }
  image[kDirectoryTotalDuration] = total & 0xFF;
  image[kDirectoryTotalDuration + 1] = (total >> 8) & 0xFF;
  image[kDirectoryTotalDuration + 2] = (total >> 16) & 0xFF;
  image[kDirectoryTotalDuration + 3] = (total >> 24) & 0xFF;
  image[kDirectoryCountPlusOne] = static_cast<uint8_t>(songs.size() + 1);
  return image;
}

inline void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Songs PIANO001.FIL .. with notes 61, 62, ... and their directory.
inline std::vector<FixtureSong> NumberedSongs(int count, int ms = 300) {
  std::vector<FixtureSong> songs;
  for (int i = 1; i <= count; ++i) {
    std::string name = "PIANO000.FIL";
    name[6] = static_cast<char>('0' + i / 10);
    name[7] = static_cast<char>('0' + i % 10);
    songs.push_back({name, OneNoteSong(60 + i, ms, "Song " + std::to_string(i), "Line two")});
  }
  return songs;
}

inline void WriteSongFolder(const fs::path& folder, const std::vector<FixtureSong>& songs,
                            bool withDirectory = true) {
  fs::create_directories(folder);
  for (const FixtureSong& song : songs) WriteBytes(folder / song.name, song.bytes);
  if (withDirectory) WriteBytes(folder / "PIANODIR.FIL", DirectoryFor(songs));
}

// ---- The MIDI log --------------------------------------------------------------------------------

struct MidiMessage {
  uint64_t time_us = 0;
  bool out = true;
  std::vector<uint8_t> bytes;
};

inline std::vector<MidiMessage> ReadMidiLog(const fs::path& file) {
  std::vector<MidiMessage> messages;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    MidiMessage message;
    std::string direction, hex;
    if (!(fields >> message.time_us >> direction)) continue;
    message.out = direction == "out";
    while (fields >> hex) message.bytes.push_back(static_cast<uint8_t>(std::stoul(hex, nullptr, 16)));
    messages.push_back(message);
  }
  return messages;
}

// The notes of the note-ons sent (velocity above 0), in order.
inline std::vector<int> NotesPlayed(const std::vector<MidiMessage>& log) {
  std::vector<int> notes;
  for (const MidiMessage& m : log) {
    if (m.out && m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0) notes.push_back(m.bytes[1]);
  }
  return notes;
}

// All bytes sent, in order.
inline std::vector<uint8_t> BytesSent(const std::vector<MidiMessage>& log) {
  std::vector<uint8_t> bytes;
  for (const MidiMessage& m : log) {
    if (m.out) bytes.insert(bytes.end(), m.bytes.begin(), m.bytes.end());
  }
  return bytes;
}

// ---- Screenshots ---------------------------------------------------------------------------------

struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool valid() const { return width > 0; }
  uint32_t At(int x, int y) const {
    const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  }
};

inline Screenshot ReadScreenshot(const fs::path& file) {
  Screenshot shot;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return shot;
  image.format = PNG_FORMAT_RGB;
  shot.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, shot.rgb.data(), 0, nullptr)) return Screenshot{};
  shot.width = static_cast<int>(image.width);
  shot.height = static_cast<int>(image.height);
  return shot;
}

// ---- Runs of the binary --------------------------------------------------------------------------

struct TavikRun {
  int exitCode = -1;
  std::string out, err;
  std::vector<MidiMessage> midi;
  Screenshot screen;
};

struct RunOptions {
  std::vector<std::string> hostOptions;  // --drive D=..., --no-board, --memory ...
  std::vector<std::string> dosArguments;
  std::string keys;                      // key script text
  int timeout_s = 60;
  fs::path binary;                       // another copy of tavik (settings files beside it)
  // NAME=value for the run (LANG, XDG_CONFIG_HOME ...). When any is given, the run sees none of
  // the locale variables (LC_ALL, LC_MESSAGES, LANG) or XDG_CONFIG_HOME but those given.
  std::vector<std::string> environment;
};

// The binary as another user than root may run it (the tests run a child as nobody): a copy in
// a folder every user may enter, since the build may lie where only root may look (/root).
inline const fs::path& BinaryForEveryUser() {
  static const TempFolder folder;
  static const fs::path binary = [] {
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(TAVIK_BINARY, folder.path() / "tavik");
    // tavik loads its player from beside itself.
    const fs::path player = fs::path(TAVIK_BINARY).parent_path() / "tavik-play.so";
    fs::copy_file(player, folder.path() / "tavik-play.so");
    return folder.path() / "tavik";
  }();
  return binary;
}

// The commands (separated by spaces) are all on the PATH.
inline bool Have(const std::string& commands) {
  return std::system(("for c in " + commands + "; do command -v $c >/dev/null 2>&1 || exit 1; done").c_str()) == 0;
}

inline std::string ReadTextFile(const fs::path& file) {
  std::vector<uint8_t> bytes = ReadBytes(file);
  return {bytes.begin(), bytes.end()};
}

inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs tavik headless with the key script, a MIDI log and a screenshot at the end.
inline TavikRun RunTavikWith(const RunOptions& options) {
  TempFolder scratch;
  fs::path keys = scratch.path() / "keys.txt", log = scratch.path() / "midi.log",
           shot = scratch.path() / "screen.png";
  {
    std::ofstream script(keys);
    script << options.keys;
  }
  std::vector<std::string> arguments = {"--headless", "--keys", keys.string(), "--timeout",
                                        std::to_string(options.timeout_s), "--midi-log", log.string(),
                                        "--screenshot", shot.string(), "--midi-out", "none"};
  arguments.insert(arguments.end(), options.hostOptions.begin(), options.hostOptions.end());
  arguments.insert(arguments.end(), options.dosArguments.begin(), options.dosArguments.end());
  TavikRun run;
  if (options.binary.empty() && options.environment.empty()) {
    CommandResult result = RunTavik(arguments, scratch.path());
    run.exitCode = result.exitCode;
    run.out = result.out;
    run.err = result.err;
  } else {
    // A copy of the binary runs from its own folder, which becomes drive C:.
    const fs::path binary = options.binary.empty() ? fs::path(TAVIK_BINARY) : options.binary;
    const fs::path folder = options.binary.empty() ? scratch.path() : options.binary.parent_path();
    std::string command = "cd " + ShellQuoted(folder.string()) + " && ";
    if (!options.environment.empty()) {
      command += "env -u LC_ALL -u LC_MESSAGES -u LANG -u XDG_CONFIG_HOME";
      for (const std::string& variable : options.environment) command += " " + ShellQuoted(variable);
      command += " ";
    }
    command += ShellQuoted(binary.string());
    for (const std::string& a : arguments) command += " " + ShellQuoted(a);
    command += " >" + ShellQuoted((scratch.path() / "out").string()) + " 2>" +
               ShellQuoted((scratch.path() / "err").string());
    int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::vector<uint8_t> out = ReadBytes(scratch.path() / "out"), err = ReadBytes(scratch.path() / "err");
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
  }
  run.midi = ReadMidiLog(log);
  run.screen = ReadScreenshot(shot);
  return run;
}

// The same, with the folder drive as drive D: and these host options after it.
inline TavikRun RunOnDriveD(const fs::path& drive, const std::vector<std::string>& dosArguments,
                            const std::string& keys, int timeout_s,
                            const std::vector<std::string>& hostOptions = {}) {
  RunOptions options;
  options.hostOptions = {"--drive", "D=" + drive.string()};
  options.hostOptions.insert(options.hostOptions.end(), hostOptions.begin(), hostOptions.end());
  options.dosArguments = dosArguments;
  options.keys = keys;
  options.timeout_s = timeout_s;
  return RunTavikWith(options);
}

inline std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The banner as it reaches standard output.
inline std::string Banner() {
  return Utf8(u8"TAVIK.EXE  Version 2.32  ﾋﾟｱﾉﾌﾟﾚｰﾔｰ録音・再生 (C) tavik developers\n\n");
}

}  // namespace app_fixtures
