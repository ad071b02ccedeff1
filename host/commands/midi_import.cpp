#include "host/commands/midi_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "formats/midi_file_reader.h"
#include "formats/shift_jis_text.h"
#include "machine/folder_beneath.h"

namespace {

constexpr int kHighestSongNumber = 99;  // PIANO001.FIL .. PIANO099.FIL

// Why a file of this kind is no MIDI file to read; "" for a regular file.
std::string NotARegularFile(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "a folder, not a MIDI file";
  if (S_ISFIFO(mode)) return "a pipe (FIFO), not a MIDI file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a MIDI file";
  if (S_ISSOCK(mode)) return "a socket, not a MIDI file";
  return "not a regular file";
}

std::string Counted(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

bool IsMidiFileName(const std::string& name) {
  std::string extension = std::filesystem::path(name).extension().string();
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension == ".mid" || extension == ".midi" || extension == ".kar";
}

bool ReadMidiFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason) {
  bytes.clear();
  // O_NONBLOCK: a FIFO opens at once, without waiting for a writer, and is then refused.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  reason = NotARegularFile(info.st_mode);
  if (!reason.empty()) return false;
  if (static_cast<uint64_t>(info.st_size) > midi_file::kMaxFileBytes) {
    reason = midi_file::TooLargeReason();
    return false;
  }
  // A file that grows while it is read is still read no further than the bound and one byte,
  // which the reader refuses.
  const size_t limit = midi_file::kMaxFileBytes + 1;
  bytes.resize(std::min<size_t>(static_cast<size_t>(info.st_size) + 1, limit));
  size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (bytes.size() == limit) break;
      bytes.resize(std::min(bytes.size() * 2, limit));
    }
    ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return true;
}

bool ImportMidiFile(const std::string& path, const MidiImportSettings& settings,
                    const std::string& fileName, ImportedSong& imported, std::string& reason) {
  imported = ImportedSong();
  std::vector<uint8_t> bytes;
  if (!ReadMidiFileBytes(path, bytes, reason)) return false;
  midi_file::MidiFileContent content;
  if (!midi_file::ReadMidiFile(bytes, content, reason)) return false;
  imported.cut = content.cut;
  song_file::Score score;
  if (!ScoreOfMidiFile(content, settings.choices, score, reason)) {
    if (!content.cut.empty()) reason += " (" + content.cut + ")";
    return false;
  }
  imported.leftOut = LeftOutOfMidiFile(content, settings.choices);
  std::string title = settings.title ? *settings.title
                                     : TitleOfMidiFile(content, std::filesystem::path(path).stem().string());
  score.title1 = ShiftJisOf(title, kEntryTitleBytes);
  score.title2 = ShiftJisOf(settings.subtitle, kEntryTitleBytes);
  imported.song = song_file::BuildSongFile(score, fileName);
  if (imported.song.size() > song_file::kDefaultSongBufferSize) {
    reason = "needs a song of " + std::to_string(imported.song.size()) + " bytes, more than the " +
             std::to_string(song_file::kDefaultSongBufferSize) +
             " tavik plays with its default memory";
    return false;
  }
  song_file::Score check;
  if (!song_file::ReadSongFile(imported.song, check, reason)) {
    reason = "cannot be made into a song: " + reason;
    return false;
  }
  return true;
}

std::optional<std::string> FreeSongFileName(
    const song_file::Directory& directory, const std::function<bool(const std::string&)>& exists) {
  int count = static_cast<int>(directory.Count());
  for (int pass = 0; pass < 2; ++pass) {
    int first = pass == 0 ? count + 1 : 1;
    int last = pass == 0 ? kHighestSongNumber : count;
    for (int n = first; n <= last; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "PIANO%03d.FIL", n);
      if (!exists(name) && !directory.Names(name)) return std::string(name);
    }
  }
  return std::nullopt;
}

std::string LeftOutText(const LeftOut& leftOut) {
  std::vector<std::string> parts;
  if (leftOut.drumNotes != 0)
    parts.push_back(Counted(leftOut.drumNotes, "drum note", "drum notes") + " (--drums keeps them)");
  if (leftOut.notesOutsideKeys != 0)
    parts.push_back(Counted(leftOut.notesOutsideKeys, "note", "notes") + " outside the 88 keys");
  if (leftOut.programChanges != 0)
    parts.push_back(Counted(leftOut.programChanges, "program change", "program changes"));
  if (leftOut.controllers != 0)
    parts.push_back(Counted(leftOut.controllers, "controller change", "controller changes") +
                    " (other than the pedals)");
  if (leftOut.pitchBends != 0)
    parts.push_back(Counted(leftOut.pitchBends, "pitch bend", "pitch bends"));
  if (leftOut.pressures != 0)
    parts.push_back(Counted(leftOut.pressures, "pressure message", "pressure messages"));
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "left out: " : ", ") + part;
  return text;
}
