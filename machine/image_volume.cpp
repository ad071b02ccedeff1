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
#include <optional>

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

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool SameFile(const struct stat& a, const struct stat& b) {
  return SameInode(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

struct ImageVolume::Disk {
  std::string path;        // the image, links resolved at the mount (a save replaces the file)
  std::string folderPath;  // the folder that holds it
  std::string name;        // its name there
  // The folder, opened once: the image is looked up, replaced and synced through it, so a folder
  // moved meanwhile still leads to this disk.
  UniqueFd folder;
  bool mountedReadOnly = false;
  bool loaded = false;
  DiskImageContainer container;
  FatFileSystem fat;
  struct stat identity {};  // the image as last read or written
  unsigned saves = 0;
  // The flock of one writer; handed on to each saved image before it is renamed into place.
  UniqueFd lock;
  bool lockRefused = false;  // another process held it: write-protected for the run
  pid_t holder = 0;
  bool refusalSaid = false;
  // A batch: while holding, changes stay in memory; onHost is the disk as the host has it, kept
  // from the first change held until the batch is written or dropped.
  bool holding = false;
  std::optional<FatFileSystem> onHost;

  void Place(const std::string& imagePath);
  bool OpenFolder();
  void TakeLock();
  bool Load(std::string& error);
  int AtName(struct stat& now);
  int CheckReady();
  int Writable();
  int Resolve(const VolumePath& folder, uint16_t& cluster) const;
  int Save();
  template <typename Change>
  int Changed(Change change);
  int WriteFile(const VolumePath& folder, const std::string& name, const std::vector<uint8_t>& bytes);
  uint64_t Room(const VolumePath& folder, const std::string& name) const;
  int WriteHeld();
  void DropHeld();
};

void ImageVolume::Disk::Place(const std::string& imagePath) {
  std::error_code ec;
  fs::path real = fs::canonical(imagePath, ec);
  if (ec) real = fs::absolute(imagePath, ec).lexically_normal();
  path = real.string();
  folderPath = real.parent_path().empty() ? "/" : real.parent_path().string();
  name = real.filename().string();
}

// The image's folder, opened again only when it is gone (removed, or not there yet).
bool ImageVolume::Disk::OpenFolder() {
  struct stat st {};
  if (folder.valid() && ::fstat(folder.get(), &st) == 0 && st.st_nlink > 0) return true;
  folder = UniqueFd(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder.valid();
}

// Taken when a writable image is mounted (or first read, when its disk came in later).
void ImageVolume::Disk::TakeLock() {
  if (mountedReadOnly || lock.valid() || lockRefused || !OpenFolder()) return;
  UniqueFd fd(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
    lock = std::move(fd);
    RemoveKilledSaves(folder.get());  // the one writer now: what killed saves left can go
    return;
  }
  if (errno != EWOULDBLOCK) return;  // a file system without locks: one writer cannot be told
  lockRefused = true;
  holder = FlockHolder(st.st_dev, st.st_ino);
}

bool ImageVolume::Disk::Load(std::string& error) {
  loaded = false;
  UniqueFd fd(OpenFolder() ? ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1);
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
    error = errno == ELOOP ? "it is a link" : std::string("cannot read it: ") + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "it is not a file";
    return false;
  }
  struct stat locked {};
  if (lock.valid() && (::fstat(lock.get(), &locked) != 0 || !SameInode(locked, info))) {
    error = "another file stands in its place";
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

// What stands at the image's name: 0 when it may be this disk (a file, and while this run holds
// the lock, the very file it locked); else the disk is not in the drive.
int ImageVolume::Disk::AtName(struct stat& now) {
  if (!OpenFolder() || ::fstatat(folder.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(now.st_mode))
    return kDosDriveNotReady;
  struct stat locked {};
  if (lock.valid() && (::fstat(lock.get(), &locked) != 0 || !SameInode(locked, now))) return kDosDriveNotReady;
  return 0;
}

// The image as the host has it now: read again when it changed (and no changes wait for it in
// memory), not ready when it is gone or is not this run's disk.
int ImageVolume::Disk::CheckReady() {
  struct stat now {};
  if (int error = AtName(now); error != 0) {
    if (!onHost) loaded = false;
    return error;
  }
  if (loaded && SameFile(now, identity)) return 0;
  if (onHost) return kDosDriveNotReady;  // changed under held changes: they cannot go onto it
  std::string ignored;
  if (!Load(ignored)) return kDosDriveNotReady;
  TakeLock();
  return 0;
}

int ImageVolume::Disk::Writable() {
  if (mountedReadOnly || container.writeProtected) return kDosWriteProtected;
  TakeLock();
  if (lockRefused) {
    if (!refusalSaid) {
      refusalSaid = true;
      std::string who = holder > 0 ? "process " + std::to_string(holder) : "another process";
      std::fprintf(stderr, "tavik: %s is in use by %s: it is write-protected here\n", path.c_str(), who.c_str());
    }
    return kDosWriteProtected;
  }
  struct stat now {};
  if (int error = AtName(now); error != 0) return error;  // no disk in the drive, rather
  if (::faccessat(folder.get(), name.c_str(), W_OK, 0) != 0 || ::faccessat(folder.get(), ".", W_OK | X_OK, 0) != 0)
    return kDosWriteProtected;
  return 0;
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
  std::string temp;
  int fd = -1;
  for (;;) {
    // The saved image goes under the prefix of every save, so listings never show it and a
    // killed save's file is removed as a folder's is.
    temp = kFolderSavePrefix + std::to_string(::getpid()) + "-" + std::to_string(++saves);
    fd = ::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) break;
    if (errno != EEXIST) return Refused(errno) ? kDosWriteProtected : kDosWriteFault;
  }
  auto fail = [&](int code) {
    ::close(fd);
    ::unlinkat(folder.get(), temp.c_str(), 0);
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
  if (lock.valid()) ::flock(fd, LOCK_EX | LOCK_NB);
  // Only this disk is replaced: never a file that was put in its place since it was looked at.
  struct stat now {};
  if (int error = AtName(now); error != 0) return fail(error);
  if (::renameat(folder.get(), temp.c_str(), folder.get(), name.c_str()) != 0)
    return fail(Refused(errno) ? kDosWriteProtected : kDosWriteFault);
  ::fsync(folder.get());
  if (lock.valid()) {
    lock = UniqueFd(fd);
  } else {
    ::close(fd);
  }
  container.file = std::move(bytes);
  identity = written;
  return 0;
}

// Makes a change on the disk and saves it, or holds it for the batch; when either fails the disk
// is as it was. The change is made on the image as it is now, read again if another process
// saved it since (which only a run without the lock can see).
template <typename Change>
int ImageVolume::Disk::Changed(Change change) {
  if (int error = Writable(); error != 0) return error;
  if (int error = CheckReady(); error != 0) return error;
  FatFileSystem before = fat;
  int error = change();
  if (error == 0 && holding) {
    if (!onHost) onHost = std::move(before);
    return 0;
  }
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

// What the batch changed, in one whole-image write, onto the disk it was made on.
int ImageVolume::Disk::WriteHeld() {
  if (onHost) {
    struct stat now {};
    if (int error = Writable(); error != 0) return error;
    if (AtName(now) != 0 || !SameFile(now, identity)) return kDosDriveNotReady;
    if (int error = Save(); error != 0) return error;
    onHost.reset();
  }
  holding = false;
  return 0;
}

void ImageVolume::Disk::DropHeld() {
  if (onHost) fat = std::move(*onHost);
  onHost.reset();
  holding = false;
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

}  // namespace

ImageVolume::ImageVolume(const std::string& imagePath, bool readOnly) : disk_(std::make_shared<Disk>()) {
  disk_->Place(imagePath);
  disk_->mountedReadOnly = readOnly;
  disk_->TakeLock();
}

ImageVolume::~ImageVolume() = default;

bool ImageVolume::Mountable(const std::string& imagePath, std::string& error) {
  Disk disk;
  disk.Place(imagePath);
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

void ImageVolume::HoldCommits() { disk_->holding = true; }
int ImageVolume::WriteHeld() { return disk_->WriteHeld(); }
void ImageVolume::DropHeld() { disk_->DropHeld(); }

int ImageVolume::Remove(const VolumePath& file) {
  if (file.empty()) return kDosFileNotFound;
  VolumePath folder(file.begin(), file.end() - 1);
  return disk_->Changed([&] {
    uint16_t cluster = 0;
    int resolved = disk_->Resolve(folder, cluster);
    return resolved != 0 ? resolved : disk_->fat.Remove(cluster, file.back());
  });
}
