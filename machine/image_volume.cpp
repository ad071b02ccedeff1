#include "machine/image_volume.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "machine/disk_image_container.h"
#include "machine/dos_names.h"
#include "machine/fat_file_system.h"
#include "machine/folder_lock.h"
#include "machine/folder_volume.h"

namespace fs = std::filesystem;

namespace {

// No floppy or FAT16 disk comes near this; a larger file is not read into memory.
constexpr off_t kLargestImage = 256 << 20;

bool Refused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

struct ImageVolume::Disk {
  std::string path;  // the image itself, links resolved (a save replaces the file, not a link)
  bool mountedReadOnly = false;
  bool loaded = false;
  DiskImageContainer container;
  FatFileSystem fat;
  struct stat identity {};
  unsigned saves = 0;
  // One writer an image: an flock on the image itself, held from the first write to the end of
  // the run (each saved image is locked before it is renamed into place). Another process found
  // holding it makes the image write-protected here for the run.
  int lockFd = -1;
  bool lockRefused = false;

  ~Disk() {
    if (lockFd >= 0) ::close(lockFd);
  }
  bool Load(std::string& error);
  int CheckReady();
  int HoldLock();
  int Writable();
  int Resolve(const VolumePath& folder, uint16_t& cluster) const;
  int Save();
  template <typename Change>
  int Changed(Change change);
  int WriteFile(const VolumePath& folder, const std::string& name, const std::vector<uint8_t>& bytes);
  uint64_t Room(const VolumePath& folder, const std::string& name) const;
};

bool ImageVolume::Disk::Load(std::string& error) {
  loaded = false;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
    error = std::string("cannot read it: ") + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "it is not a file";
    return false;
  }
  if (info.st_size > kLargestImage) {
    error = "it is larger than any FAT12 or FAT16 disk image";
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? std::string("cannot read it: ") + std::strerror(errno) : "it grew shorter while being read";
      return false;
    }
    done += static_cast<size_t>(n);
  }
  DiskImageContainer opened;
  FatFileSystem mounted;
  if (!OpenContainer(std::move(bytes), opened, error)) return false;
  if (!mounted.Mount(std::move(opened.sectors), std::move(opened.readable), error)) return false;
  opened.sectors.clear();
  opened.readable.clear();
  container = std::move(opened);
  fat = std::move(mounted);
  identity = info;
  loaded = true;
  return true;
}

// The image as the host has it now: read again when it changed, not ready when it is gone.
int ImageVolume::Disk::CheckReady() {
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0) {
    loaded = false;
    return kDosDriveNotReady;
  }
  if (loaded && SameFile(now, identity)) return 0;
  std::string ignored;
  return Load(ignored) ? 0 : kDosDriveNotReady;
}

int ImageVolume::Disk::HoldLock() {
  if (lockFd >= 0) return 0;
  if (lockRefused) return kDosWriteProtected;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;  // the save itself meets what is wrong
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lockFd = fd;
    // The one writer now: what killed saves of this image left beside it can go.
    Fd folder(::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) RemoveKilledSaves(folder.get());
    return 0;
  }
  int error = errno;
  struct stat held {};
  pid_t holder = error == EWOULDBLOCK && ::fstat(fd, &held) == 0 ? FlockHolder(held.st_dev, held.st_ino) : 0;
  ::close(fd);
  if (error != EWOULDBLOCK) return 0;  // a file system without locks: one writer cannot be told
  lockRefused = true;
  std::string who = holder > 0 ? "process " + std::to_string(holder) : "another process";
  std::fprintf(stderr, "tavik: %s is in use by %s: it is write-protected here\n", path.c_str(), who.c_str());
  return kDosWriteProtected;
}

int ImageVolume::Disk::Writable() {
  if (mountedReadOnly || container.writeProtected) return kDosWriteProtected;
  std::string folder = fs::path(path).parent_path().string();
  if (::access(path.c_str(), W_OK) != 0 || ::access(folder.empty() ? "/" : folder.c_str(), W_OK | X_OK) != 0)
    return kDosWriteProtected;
  return HoldLock();
}

int ImageVolume::Disk::Resolve(const VolumePath& folder, uint16_t& cluster) const {
  cluster = kFatRootFolder;
  for (const std::string& name : folder) {
    FatEntry entry;
    int error = fat.Find(cluster, name, entry);
    if (error == kDosFileNotFound || (error == 0 && !entry.IsFolder())) return kDosPathNotFound;
    if (error != 0) return error;
    if (entry.firstCluster == kFatRootFolder) return kDosReadFault;  // a subfolder has clusters of its own
    cluster = entry.firstCluster;
  }
  return 0;
}

// The whole image, written beside the old one, synced, renamed over it, and the folder synced.
int ImageVolume::Disk::Save() {
  std::vector<uint8_t> bytes = WrapSectors(container, fat.sectors());
  fs::path image(path);
  fs::path folder = image.parent_path().empty() ? fs::path("/") : image.parent_path();
  std::string temp;
  int fd = -1;
  for (;;) {
    // The saved image goes under the prefix of every save, so listings never show it and a
    // killed save's file is removed as a folder's is.
    temp = (folder / (kFolderSavePrefix + std::to_string(::getpid()) + "-" + std::to_string(++saves))).string();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) break;
    if (errno != EEXIST) return Refused(errno) ? kDosWriteProtected : kDosWriteFault;
  }
  auto fail = [&](int code) {
    ::close(fd);
    ::unlink(temp.c_str());
    return code;
  };
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(kDosWriteFault);
    done += static_cast<size_t>(n);
  }
  struct stat written {};
  if (::fchmod(fd, identity.st_mode & 07777) != 0 || ::fsync(fd) != 0 || ::fstat(fd, &written) != 0)
    return fail(kDosWriteFault);
  // The new image is locked before it takes the old one's place, so the lock never lapses.
  if (lockFd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(Refused(errno) ? kDosWriteProtected : kDosWriteFault);
  Fd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() >= 0) ::fsync(folderFd.get());
  if (lockFd >= 0) {
    ::close(lockFd);
    lockFd = fd;
  } else {
    ::close(fd);
  }
  container.file = std::move(bytes);
  identity = written;
  return 0;
}

// Makes a change on the disk and saves it; when either fails the disk is as it was. The change
// is made on the image as it is now, read again if another process saved it since.
template <typename Change>
int ImageVolume::Disk::Changed(Change change) {
  if (int error = Writable(); error != 0) return error;
  struct stat now {};
  std::string ignored;
  if (::stat(path.c_str(), &now) != 0 || (!SameFile(now, identity) && !Load(ignored))) return kDosDriveNotReady;
  FatFileSystem before = fat;
  int error = change();
  if (error == 0) error = Save();
  if (error != 0) fat = std::move(before);
  return error;
}

int ImageVolume::Disk::WriteFile(const VolumePath& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  int error = Changed([&] {
    uint16_t cluster = 0;
    int resolved = Resolve(folder, cluster);
    return resolved != 0 ? resolved : fat.Write(cluster, name, bytes, std::time(nullptr));
  });
  return error == kDosDiskFull ? kDosWriteFault : error;
}

uint64_t ImageVolume::Disk::Room(const VolumePath& folder, const std::string& name) const {
  uint16_t cluster = 0;
  return Resolve(folder, cluster) == 0 ? fat.Room(cluster, name) : 0;
}

namespace {

// An open file of the image: its bytes held here; a created or changed file goes onto the disk
// (and the disk onto the host) when committed.
class ImageFile : public VolumeFile {
 public:
  ImageFile(std::shared_ptr<ImageVolume::Disk> disk, VolumePath folder, std::string name, std::vector<uint8_t> bytes,
            bool writing, bool created)
      : disk_(std::move(disk)), folder_(std::move(folder)), name_(std::move(name)), bytes_(std::move(bytes)),
        writing_(writing), created_(created) {}

  int Read(uint8_t* buffer, size_t count, size_t& done) override {
    done = position_ < bytes_.size() ? std::min(count, bytes_.size() - position_) : 0;
    if (done > 0) std::memcpy(buffer, bytes_.data() + position_, done);
    position_ += done;
    return 0;
  }

  // Takes no more than the disk can hold, so a full disk shows as a short count.
  int Write(const uint8_t* buffer, size_t count, size_t& done) override {
    done = 0;
    if (!writing_) return kDosAccessDenied;
    uint64_t room = disk_->Room(folder_, name_);
    done = room > position_ ? static_cast<size_t>(std::min<uint64_t>(count, room - position_)) : 0;
    if (position_ + done > bytes_.size()) bytes_.resize(position_ + done);
    if (done > 0) std::memcpy(bytes_.data() + position_, buffer, done);
    position_ += done;
    changed_ |= done > 0;
    return 0;
  }

  int Truncate() override {
    if (!writing_) return kDosAccessDenied;
    bytes_.resize(std::min(position_, bytes_.size()));
    changed_ = true;
    return 0;
  }

  int Commit() override {
    if (!created_ && !changed_) return 0;
    if (int error = disk_->WriteFile(folder_, name_, bytes_); error != 0) return error;
    created_ = changed_ = false;
    return 0;
  }

 private:
  std::shared_ptr<ImageVolume::Disk> disk_;
  VolumePath folder_;
  std::string name_;
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  bool writing_;
  bool created_;
  bool changed_ = false;
};

std::string Resolved(const std::string& imagePath) {
  std::error_code ec;
  fs::path real = fs::canonical(imagePath, ec);
  return ec ? fs::absolute(imagePath, ec).lexically_normal().string() : real.string();
}

}  // namespace

ImageVolume::ImageVolume(const std::string& imagePath, bool readOnly) : disk_(std::make_shared<Disk>()) {
  disk_->path = Resolved(imagePath);
  disk_->mountedReadOnly = readOnly;
}

ImageVolume::~ImageVolume() = default;

bool ImageVolume::Mountable(const std::string& imagePath, std::string& error) {
  Disk disk;
  disk.path = Resolved(imagePath);
  return disk.Load(error);
}

bool ImageVolume::ImageName(const std::string& path) {
  std::string extension = dosnames::UpperAscii(fs::path(path).extension().string());
  for (const char* known : {".IMG", ".IMA", ".HDM", ".XDF", ".FDI", ".D88", ".88D"})
    if (extension == known) return true;
  return false;
}

int ImageVolume::CheckReady() { return disk_->CheckReady(); }

int ImageVolume::List(const VolumePath& folder, std::vector<VolumeEntry>& entries) {
  entries.clear();
  uint16_t cluster = 0;
  if (int error = disk_->Resolve(folder, cluster); error != 0) return error;
  std::vector<FatEntry> found;
  if (int error = disk_->fat.List(cluster, found); error != 0) return error;
  for (const FatEntry& e : found) {
    // A stored name DOS could not spell (a damaged entry) cannot be asked for: left out.
    std::string dosName = dosnames::CanonicalComponent(e.name, false);
    if (dosName.empty()) continue;
    VolumeEntry entry;
    entry.name = e.name;
    entry.dosName = dosName;
    entry.folder = e.IsFolder();
    entry.hidden = (e.attributes & (FatEntry::kFatAttributeHidden | FatEntry::kFatAttributeSystem)) != 0;
    entry.size = entry.folder ? 0 : e.size;
    entries.push_back(std::move(entry));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const VolumeEntry& a, const VolumeEntry& b) { return a.dosName < b.dosName; });
  // Two entries of one name (a damaged folder): the first on the disk is the one DOS finds.
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const VolumeEntry& a, const VolumeEntry& b) { return a.dosName == b.dosName; }),
                entries.end());
  return 0;
}

int ImageVolume::Open(const VolumePath& file, bool writing, std::unique_ptr<VolumeFile>& out) {
  if (file.empty()) return kDosFileNotFound;
  VolumePath folder(file.begin(), file.end() - 1);
  uint16_t cluster = 0;
  if (int error = disk_->Resolve(folder, cluster); error != 0) return error;
  FatEntry entry;
  if (int error = disk_->fat.Find(cluster, file.back(), entry); error != 0) return error;
  if (entry.IsFolder()) return kDosAccessDenied;
  if (writing) {
    if (int error = disk_->Writable(); error != 0) return error;
    if ((entry.attributes & FatEntry::kFatAttributeReadOnly) != 0) return kDosAccessDenied;
  }
  std::vector<uint8_t> bytes;
  if (int error = disk_->fat.Read(entry, bytes); error != 0) return error;
  out = std::make_unique<ImageFile>(disk_, std::move(folder), entry.name, std::move(bytes), writing, false);
  return 0;
}

int ImageVolume::Create(const VolumePath& folder, const std::string& dosName, std::unique_ptr<VolumeFile>& out) {
  if (int error = disk_->Writable(); error != 0) return error;
  uint16_t cluster = 0;
  if (int error = disk_->Resolve(folder, cluster); error != 0) return error;
  FatEntry entry;
  int found = disk_->fat.Find(cluster, dosName, entry);
  if (found == 0 && (entry.IsFolder() || (entry.attributes & FatEntry::kFatAttributeReadOnly) != 0))
    return kDosAccessDenied;
  if (found != 0 && found != kDosFileNotFound) return found;
  // MS-DOS refuses a new file in a root folder with no free entry as access denied.
  if (found == kDosFileNotFound && cluster == kFatRootFolder && !disk_->fat.FolderHasFreeSlot(cluster))
    return kDosAccessDenied;
  out = std::make_unique<ImageFile>(disk_, folder, found == 0 ? entry.name : dosName, std::vector<uint8_t>{}, true, true);
  return 0;
}

int ImageVolume::Remove(const VolumePath& file) {
  if (file.empty()) return kDosFileNotFound;
  VolumePath folder(file.begin(), file.end() - 1);
  return disk_->Changed([&] {
    uint16_t cluster = 0;
    int resolved = disk_->Resolve(folder, cluster);
    return resolved != 0 ? resolved : disk_->fat.Remove(cluster, file.back());
  });
}
