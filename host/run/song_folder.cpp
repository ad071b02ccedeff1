#include "host/run/song_folder.h"

#include "formats/directory_layout.h"
#include "formats/midi_import_rules.h"

namespace {

constexpr size_t kSongHeadBytes = 256;  // what the directory builder reads of a file

}  // namespace

bool SongFolder::Open(const std::string& path, std::string& error, bool findSongs) {
  volume_ = SongVolume::Open(path, true, error);
  if (!volume_) return false;
  volume_->Hold();  // into a disk image, all the songs and the directory in one write (Commit)
  if (!volume_->Find(kDirectoryName)) return !findSongs || FindSongs(error);
  std::vector<uint8_t> bytes;
  if (!volume_->Read(kDirectoryName, bytes, error, kDirectoryBytes)) return false;
  directory_ = song_file::Directory(bytes);
  return true;
}

bool SongFolder::FindSongs(std::string& error) {
  for (const std::string& file : volume_->Files()) {
    std::vector<uint8_t> head;
    if (!volume_->Read(file, head, error, kSongHeadBytes)) return false;
    directory_.AppendFound(head, file);  // refused when it is no song file
  }
  return true;
}

bool SongFolder::Taken(const std::string& fileName) const {
  return volume_->Find(fileName) || directory_.Names(fileName);
}

std::optional<std::string> SongFolder::FreeSongFile() const {
  return song_file::FreeSongFileName(directory_, [this](const std::string& name) {
    return volume_->Find(name).has_value();
  });
}

bool SongFolder::Full() const { return directory_.Count() >= kDirectoryMaxEntries; }

bool SongFolder::Add(const std::string& fileName, const std::vector<uint8_t>& song, std::string& error) {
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
