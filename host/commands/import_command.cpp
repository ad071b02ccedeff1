#include "host/commands/import_command.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "formats/shift_jis_text.h"
#include "formats/song_file.h"
#include "host/commands/command_policy.h"
#include "host/commands/midi_import.h"
#include "host/commands/option_table.h"
#include "host/commands/song_volume.h"
#include "host/run/exit_codes.h"
#include "machine/folder_lock.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCommand = "tavik import";
constexpr const char* kDirectoryName = "PIANODIR.FIL";
constexpr const char* kOperands = "FILE.mid... DEST";

struct ImportOptions {
  MidiImportSettings settings;
  bool help = false;
  std::vector<std::string> files;
  std::string destination;
};

OptionTable ImportOptionTable(ImportOptions& options) {
  return {
      {"title", "T", "title 1 (default: the file's sequence or track name, else its file name)",
       [&options](const std::string& value) {
         options.settings.title = value;
         return std::string();
       }},
      {"subtitle", "S", "title 2 of the songs", KeepText(options.settings.subtitle)},
      {"drums", nullptr, "keep MIDI channel 10 (drums)", SetFlag(options.settings.choices.drums)},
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

// The song folder or disk image: its files as the program sees them, and its directory.
class SongFolder {
 public:
  bool Open(const std::string& path, std::string& error) {
    volume_ = SongVolume::Open(path, true, error);
    if (!volume_) return false;
    volume_->Hold();  // into a disk image, all the songs and the directory in one write (Commit)
    if (!volume_->Find(kDirectoryName)) return true;
    std::vector<uint8_t> bytes;
    if (!volume_->Read(kDirectoryName, bytes, error, kDirectoryBytes)) return false;
    directory_ = song_file::Directory(bytes);
    return true;
  }

  std::optional<std::string> FreeSongFile() const {
    return FreeSongFileName(directory_, [this](const std::string& name) {
      return volume_->Find(name).has_value();
    });
  }

  bool Full() const { return directory_.Count() >= kDirectoryMaxEntries; }

  bool Commit(std::string& error) { return volume_->Commit(error); }

  // Saves the song, then the directory that names it, each as the program saves a file.
  bool Add(const std::string& fileName, const std::vector<uint8_t>& song, std::string& error) {
    song_file::Directory updated = directory_;
    if (!updated.Append(song)) {
      error = "the directory is full";
      return false;
    }
    if (!volume_->Write(fileName, song, error)) return false;
    if (!volume_->Write(kDirectoryName, updated.bytes(), error)) {
      volume_->Remove(fileName);  // a song no directory names would block its number
      return false;
    }
    directory_ = updated;
    return true;
  }

 private:
  std::unique_ptr<SongVolume> volume_;
  song_file::Directory directory_;
};

std::string LengthText(const std::vector<uint8_t>& song) {
  const uint8_t* field = song.data() + kSongDuration;
  uint32_t duration = field[0] | (field[1] << 8) | (field[2] << 16) | (uint32_t{field[3]} << 24);
  uint32_t seconds = duration / 750;
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u", seconds / 60, seconds % 60);
  return text;
}

// The import's line for a song made (into out, said once the import is committed): the file,
// where its song went, its title and length, and what the song left out of the file.
void SayImported(std::ostream& out, const std::string& path, const std::string& destination,
                 const std::string& fileName, const ImportedSong& imported) {
  std::string title = song_file::TitleOfField(imported.song.data() + kSongTitle1);
  std::string where = SongVolume::IsImagePath(destination)
                          ? destination + ":" + fileName
                          : (fs::path(destination) / fileName).string();
  std::string leftOut = LeftOutText(imported.leftOut);
  out << path << " -> " << where << "  " << Utf8OfShiftJis(title) << "  " << LengthText(imported.song)
      << (leftOut.empty() ? "" : "  (" + leftOut + ")") << "\n";
  // A file cut short: what was whole is the song, and the line on standard error says what the
  // file lost.
  if (!imported.cut.empty())
    SayError(kCommand, path + ": " + imported.cut + "; the song holds what came before");
}

// The import's end: what it wrote committed, then the songs it says it imported (done); when the
// commit fails, nothing was.
int FinishImport(SongFolder& folder, const ImportOptions& options, int exitCode, const std::string& done) {
  std::string error;
  if (!folder.Commit(error)) {
    SayError(kCommand, options.destination + ": " + error + "; nothing was imported");
    return kExitFailed;
  }
  std::cout << done;
  return exitCode;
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
  std::ostringstream done;
  for (size_t i = 0; i < options.files.size(); ++i) {
    const std::string& path = options.files[i];
    if (folder.Full()) {
      SayError(kCommand, options.destination + ": the directory holds " +
                             std::to_string(kDirectoryMaxEntries) + " songs, its limit; " + path +
                             " and " + std::to_string(options.files.size() - i - 1) +
                             " more not imported");
      return FinishImport(folder, options, kExitFailed, done.str());
    }
    std::optional<std::string> fileName = folder.FreeSongFile();
    if (!fileName) {
      SayError(kCommand, options.destination + ": no free song number left");
      return FinishImport(folder, options, kExitFailed, done.str());
    }
    ImportedSong imported;
    std::string reason;
    if (!ImportMidiFile(path, options.settings, *fileName, imported, reason) ||
        !folder.Add(*fileName, imported.song, reason)) {
      SayError(kCommand, path + ": " + reason);
      exitCode = kExitFailed;
      continue;
    }
    SayImported(done, path, options.destination, *fileName, imported);
  }
  return FinishImport(folder, options, exitCode, done.str());
}
