#include "host/run/song_folder.h"

#include "formats/directory_layout.h"
#include "formats/midi_import_rules.h"

bool SongFolder::Open(const std::string& path, std::string& error) {
  volume_ = SongVolume::Open(path, true, error);
  if (!volume_) return false;
  if (!volume_->Find(kDirectoryName)) return true;
  std::vector<uint8_t> bytes;
  if (!volume_->Read(kDirectoryName, bytes, error, kDirectoryBytes)) return false;
  directory_ = song_file::Directory(bytes);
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
