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

#include "host/commands/midi_file.h"
#include "formats/midi_to_song.h"
#include "formats/shift_jis_text.h"
#include "formats/song_file.h"
#include "host/commands/song_volume.h"
#include "machine/folder_lock.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRefused = 1;
constexpr int kUsageError = 2;
constexpr int kHighestSongNumber = 99;  // PIANO001.FIL .. PIANO099.FIL
constexpr const char* kDirectoryName = "PIANODIR.FIL";

struct ImportOptions {
  std::optional<std::string> title;
  std::string subtitle;
  ImportChoices choices;
  std::vector<std::string> files;
  std::string destination;
};

int UsageError(const std::string& line) {
  std::cerr << "tavik import: " << line << "\n"
            << "usage: tavik import [--title T] [--subtitle S] [--drums] FILE.mid... DEST\n";
  return kUsageError;
}

bool ParseImportOptions(const std::vector<std::string>& arguments, ImportOptions& options,
                        std::string& error) {
  std::vector<std::string> paths;
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (optionsEnded || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      paths.push_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (a == "--drums") {
      options.choices.drums = true;
    } else if (a == "--title" || a == "--subtitle") {
      if (i + 1 >= arguments.size()) {
        error = a + " needs a text";
        return false;
      }
      (a == "--title" ? options.title.emplace() : options.subtitle) = arguments[++i];
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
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
    if (!volume_->Find(kDirectoryName)) return true;
    std::vector<uint8_t> bytes;
    if (!volume_->Read(kDirectoryName, bytes, error, kDirectoryBytes)) return false;
    directory_ = song_file::Directory(bytes);
    return true;
  }

  // The lowest number from count + 1 upward, then from 1, whose song file does not exist and
  // that no directory entry names: the rule the record command names a take by.
  std::optional<std::string> FreeSongFile() const {
    int count = static_cast<int>(directory_.Count());
    for (int pass = 0; pass < 2; ++pass) {
      int first = pass == 0 ? count + 1 : 1;
      int last = pass == 0 ? kHighestSongNumber : count;
      for (int n = first; n <= last; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "PIANO%03d.FIL", n);
        if (!volume_->Find(name) && !directory_.Names(name)) return std::string(name);
      }
    }
    return std::nullopt;
  }

  bool Full() const { return directory_.Count() >= kDirectoryMaxEntries; }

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
  SongFolder folder;
  if (!folder.Open(options.destination, error)) {
    std::cerr << "tavik import: " << error << "\n";
    return kRefused;
  }

  int exitCode = 0;
  for (size_t i = 0; i < options.files.size(); ++i) {
    const std::string& path = options.files[i];
    if (folder.Full()) {
      std::cerr << "tavik import: " << options.destination << ": the directory holds "
                << kDirectoryMaxEntries << " songs, its limit; " << path << " and "
                << options.files.size() - i - 1 << " more not imported\n";
      return kRefused;
    }
    std::optional<std::string> fileName = folder.FreeSongFile();
    if (!fileName) {
      std::cerr << "tavik import: " << options.destination << ": no free song number left\n";
      return kRefused;
    }
    std::vector<uint8_t> song;
    std::string reason;
    if (!SongOf(path, options, *fileName, song, reason)) {
      std::cerr << "tavik import: " << path << ": " << reason << "\n";
      exitCode = kRefused;
      continue;
    }
    if (!folder.Add(*fileName, song, reason)) {
      std::cerr << "tavik import: " << path << ": " << reason << "\n";
      exitCode = kRefused;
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
