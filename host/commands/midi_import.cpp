#include "host/commands/midi_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "formats/midi_file_reader.h"
#include "machine/folder_beneath.h"

namespace {

// Why a file of this kind is no MIDI file to read; "" for a regular file.
std::string NotARegularFile(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "a folder, not a MIDI file";
  if (S_ISFIFO(mode)) return "a pipe (FIFO), not a MIDI file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a MIDI file";
  if (S_ISSOCK(mode)) return "a socket, not a MIDI file";
  return "not a regular file";
}

}  // namespace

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
  return SongOfMidiFile(bytes, std::filesystem::path(path).stem().string(), settings, fileName,
                        imported, reason);
}
