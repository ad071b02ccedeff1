#include "host/commands/import_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>

#include "host/commands/command_policy.h"
#include "host/commands/midi_file.h"
#include "host/commands/option_table.h"
#include "formats/midi_to_song.h"
#include "formats/shift_jis_text.h"
#include "formats/song_file.h"
#include "host/run/song_folder.h"
#include "host/run/song_volume.h"
#include "host/run/exit_codes.h"
#include "machine/folder_lock.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCommand = "tavik import";
constexpr const char* kOperands = "FILE.mid... DEST";

struct ImportOptions {
  std::optional<std::string> title;
  std::string subtitle;
  ImportChoices choices;
  bool help = false;
  std::vector<std::string> files;
  std::string destination;
};

OptionTable ImportOptionTable(ImportOptions& options) {
  return {
      {"title", "T", "title 1 (default: the file's sequence or track name, else its file name)",
       [&options](const std::string& value) {
         options.title = value;
         return std::string();
       }},
      {"subtitle", "S", "title 2 of the songs", KeepText(options.subtitle)},
      {"drums", nullptr, "keep MIDI channel 10 (drums)", SetFlag(options.choices.drums)},
      {"help", nullptr, "show this text and exit", SetFlag(options.help)},
  };
}

// Options are read as given, each value in the next argument, up to a lone "--".
constexpr OptionGrammar kImportGrammar = {
    .valueAfterEquals = false,
    .emptyValueRefused = false,
    .singleDashOption = false,
    .doubleDashEnds = true,
    .unknownHint = "",
    .needsValue = [](const Option& option) {
      return std::string("--") + option.name + " needs a text";
    },
};

std::string UsageLine() {
  ImportOptions unused;
  return "usage: tavik import " + OptionSynopsis(ImportOptionTable(unused)) + " " + kOperands +
         "\n";
}

std::string HelpText() {
  ImportOptions unused;
  return UsageLine() +
         "\n"
         "Makes a song of each Standard MIDI File in the song folder or disk image DEST, under\n"
         "the next free number, and enters it in the folder's directory.\n"
         "\n"
         "options:\n" +
         OptionList(ImportOptionTable(unused));
}

int UsageError(const std::string& line) {
  SayError(kCommand, line);
  std::cerr << UsageLine();
  return kExitHostError;
}

bool ParseImportOptions(const std::vector<std::string>& arguments, ImportOptions& options,
                        std::string& error) {
  std::vector<std::string> paths;
  if (!ParseOptions(ImportOptionTable(options), kImportGrammar, arguments, paths, error))
    return false;
  if (options.help) return true;
  if (paths.size() < 2) {
    error = "give one or more MIDI files and the song folder to put them in";
    return false;
  }
  options.destination = paths.back();
  paths.pop_back();
  options.files = paths;
  return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason) {
  std::error_code fsError;
  if (fs::is_directory(path, fsError)) {
    reason = "a folder, not a MIDI file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reason = std::strerror(errno);
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

std::string LengthText(const std::vector<uint8_t>& song) {
  const uint8_t* field = song.data() + kSongDuration;
  uint32_t duration = field[0] | (field[1] << 8) | (field[2] << 16) | (uint32_t{field[3]} << 24);
  uint32_t seconds = duration / 750;
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u", seconds / 60, seconds % 60);
  return text;
}

// The song file of one MIDI file, or false with the reason it is refused.
bool SongOf(const std::string& path, const ImportOptions& options, const std::string& fileName,
            std::vector<uint8_t>& song, std::string& reason) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, reason)) return false;
  MidiFileContent content;
  if (!ReadMidiFile(bytes, content, reason)) return false;
  song_file::Score score;
  if (!ScoreOfMidiFile(content, options.choices, score, reason)) return false;
  std::string title = options.title ? *options.title
                      : !content.name.empty() ? content.name
                                              : fs::path(path).stem().string();
  score.title1 = ShiftJisOf(title, kEntryTitleBytes);
  score.title2 = ShiftJisOf(options.subtitle, kEntryTitleBytes);
  song = song_file::BuildSongFile(score, fileName);
  if (song.size() > song_file::kDefaultSongBufferSize) {
    reason = "needs a song of " + std::to_string(song.size()) + " bytes, more than the " +
             std::to_string(song_file::kDefaultSongBufferSize) +
             " tavik plays with its default memory";
    return false;
  }
  song_file::Score check;
  if (!song_file::ReadSongFile(song, check, reason)) {
    reason = "cannot be made into a song: " + reason;
    return false;
  }
  return true;
}

}  // namespace

int RunImportCommand(const std::vector<std::string>& arguments) {
  ImportOptions options;
  std::string error;
  if (!ParseImportOptions(arguments, options, error)) return UsageError(error);
  if (options.help) {
    std::cout << HelpText();
    return kExitSuccess;
  }
  SongFolder folder;
  if (!folder.Open(options.destination, error)) {
    SayError(kCommand, error);
    return kExitFailed;
  }

  int exitCode = kExitSuccess;
  for (size_t i = 0; i < options.files.size(); ++i) {
    const std::string& path = options.files[i];
    if (folder.Full()) {
      SayError(kCommand, options.destination + ": the directory holds " +
                             std::to_string(kDirectoryMaxEntries) + " songs, its limit; " + path +
                             " and " + std::to_string(options.files.size() - i - 1) +
                             " more not imported");
      return kExitFailed;
    }
    std::optional<std::string> fileName = folder.FreeSongFile();
    if (!fileName) {
      SayError(kCommand, options.destination + ": no free song number left");
      return kExitFailed;
    }
    std::vector<uint8_t> song;
    std::string reason;
    if (!SongOf(path, options, *fileName, song, reason) || !folder.Add(*fileName, song, reason)) {
      SayError(kCommand, path + ": " + reason);
      exitCode = kExitFailed;
      continue;
    }
    std::string title = song_file::TitleOfField(song.data() + kSongTitle1);
    std::string where = SongVolume::IsImagePath(options.destination)
                            ? options.destination + ":" + *fileName
                            : (fs::path(options.destination) / *fileName).string();
    std::cout << path << " -> " << where << "  "
              << Utf8OfShiftJis(title) << "  " << LengthText(song) << "\n";
  }
  return exitCode;
}
