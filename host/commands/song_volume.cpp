/*
 * Mounts a folder, a disk image or MIDI songs as a machine volume and works on the files at its
 * root. Open mounts the path and calls Refresh, which fills two parallel lists: the DOS names and
 * the volume's own names. Read and Remove search the first list and pass the volume the name at
 * the same index of the second. Write and Remove list the root again afterwards. The volume
 * answers with DOS error numbers, 0 for success, which Reason turns into a phrase with the path.
 */
#include "host/commands/song_volume.h"

#include <sys/stat.h>

#include <filesystem>

#include "host/commands/midi_drive.h"
#include "machine/image_volume.h"
#include "machine/machine.h"
#include "machine/volume.h"

namespace {

// Bytes outside a to z stay as they are, whatever the locale.
std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

// Defined here because the header only declares Volume, and unique_ptr needs the whole type to
// delete it.
SongVolume::~SongVolume() = default;

// Named like an image, or a file that mounts as one (images are recognised by their content).
bool SongVolume::IsImagePath(const std::string& path) {
  std::error_code fsError;
  std::string ignored;
  return ImageVolume::ImageName(path) ||
         (std::filesystem::is_regular_file(path, fsError) && ImageVolume::Mountable(path, ignored));
}

std::unique_ptr<SongVolume> SongVolume::Open(const std::string& path, bool writing,
                                             std::string& error) {
  std::error_code fsError;
  if (!writing && IsMidiFileOrFolder(path)) {
    // MIDI files are read as the songs the play command shows of them.
    std::optional<MadeDrive> made = MakeMidiDrive(path, "tavik export", error);
    if (!made) return nullptr;
    std::unique_ptr<SongVolume> volume(new SongVolume());
    volume->path_ = path;
    volume->volume_ = MountVolume(made->mount);
    if (!volume->Refresh(error)) return nullptr;
    return volume;
  }
  // A regular file of any name goes to the image check, so it is never reported as a missing
  // folder.
  bool image = std::filesystem::is_regular_file(path, fsError) || IsImagePath(path);
  if (image) {
    if (!ImageVolume::Mountable(path, error)) {
      error = path + ": " + (error.empty() ? "not a disk image" : error);
      return nullptr;
    }
  } else if (!std::filesystem::is_directory(path, fsError)) {
    // create_directory makes one level only: for "a/b" without "a" it fails, and the error is "no
    // such folder".
    if (!writing || std::filesystem::exists(path, fsError) ||
        !std::filesystem::create_directory(path, fsError)) {
      error = path + ": " + (std::filesystem::exists(path, fsError) ? "not a folder" : "no such folder");
      return nullptr;
    }
  }
  DriveMount mount;
  mount.letter = 'C';
  mount.hostFolder = std::filesystem::absolute(path, fsError).string();
  mount.readOnly = !writing;
  std::unique_ptr<SongVolume> volume(new SongVolume());
  volume->path_ = path;
  volume->volume_ = MountVolume(mount);
  if (!volume->Refresh(error)) return nullptr;
  return volume;
}

std::string SongVolume::Reason(int dosError) const {
  switch (dosError) {
    case kDosWriteProtected: return path_ + " is write-protected";
    case kDosDriveNotReady: return path_ + " cannot be read";
    case kDosWriteFault: return "a write to " + path_ + " failed";
    case kDosReadFault: return "a read from " + path_ + " failed";
    case kDosFileNotFound: return "no such file in " + path_;
    case kDosAccessDenied: return "access to " + path_ + " denied";
    default: return path_ + ": DOS error " + std::to_string(dosError);
  }
}

bool SongVolume::Refresh(std::string& error) {
  std::vector<VolumeEntry> entries;
  int result = volume_->CheckReady();
  if (result == 0) result = volume_->List({}, entries);
  if (result != 0) {
    error = Reason(result);
    return false;
  }
  // The old lists are cleared only after the listing succeeded, so a failed Refresh leaves them as
  // they were.
  files_.clear();
  names_.clear();
  for (const VolumeEntry& entry : entries) {
    // Folders are left out of both lists alike, which keeps the indexes matched.
    if (entry.folder) continue;
    files_.push_back(entry.dosName);
    names_.push_back(entry.name);
  }
  return true;
}

// Returns the name as the volume spells it, not as the caller typed it.
std::optional<std::string> SongVolume::Find(const std::string& dosName) const {
  for (const std::string& file : files_)
    if (UpperAscii(file) == UpperAscii(dosName)) return file;
  return std::nullopt;
}

bool SongVolume::Read(const std::string& dosName, std::vector<uint8_t>& bytes, std::string& error,
                      size_t maximum) {
  bytes.clear();
  for (size_t i = 0; i < files_.size(); ++i) {
    if (UpperAscii(files_[i]) != UpperAscii(dosName)) continue;
    std::unique_ptr<VolumeFile> file;
    int result = volume_->Open({names_[i]}, false, file);
    uint8_t buffer[32768];
    size_t done = 0;
    // With maximum 40000 the first read asks for at most 32768 bytes and, if that came whole, the
    // second for 7232. A read of 0 bytes ends the loop too, and the result is checked after either
    // exit.
    while (result == 0 && bytes.size() < maximum) {
      result = file->Read(buffer, std::min(sizeof buffer, maximum - bytes.size()), done);
      if (done == 0) break;
      bytes.insert(bytes.end(), buffer, buffer + done);
    }
    if (result != 0) {
      error = Reason(result);
      return false;
    }
    return true;
  }
  error = dosName + ": " + Reason(kDosFileNotFound);
  return false;
}

bool SongVolume::Write(const std::string& dosName, const std::vector<uint8_t>& bytes, std::string& error) {
  std::unique_ptr<VolumeFile> file;
  int result = volume_->CheckReady();
  if (result == 0) result = volume_->Create({}, dosName, file);
  size_t done = 0;
  if (result == 0) result = file->Write(bytes.data(), bytes.size(), done);
  // A write that succeeds but takes fewer bytes than given means a full disk.
  if (result == 0 && done < bytes.size()) {
    error = path_ + " is full";
    return false;  // the file goes with its handle, uncommitted
  }
  if (result == 0) result = file->Commit();
  if (result != 0) {
    error = "cannot save " + dosName + ": " + Reason(result);
    return false;
  }
  return Refresh(error);
}

bool SongVolume::Remove(const std::string& dosName) {
  for (size_t i = 0; i < files_.size(); ++i) {
    if (UpperAscii(files_[i]) != UpperAscii(dosName)) continue;
    bool removed = volume_->Remove({names_[i]}) == 0;
    std::string ignored;
    // Refresh rebuilds the lists this loop walks, so the loop must not go on after it. Its error
    // is dropped: the answer is the removal's own.
    Refresh(ignored);
    return removed;
  }
  return false;
}

void SongVolume::Hold() { volume_->HoldCommits(); }

bool SongVolume::Commit(std::string& error) {
  int result = volume_->WriteHeld();
  if (result == 0) return true;
  // The held changes are dropped before the listing, so that the lists are read without them.
  volume_->DropHeld();
  error = "cannot save: " + Reason(result);
  std::string ignored;
  Refresh(ignored);
  return false;
}
