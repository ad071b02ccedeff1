#include "machine/folder_volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "machine/dos_names.h"

namespace fs = std::filesystem;

namespace {

fs::path CanonicalRoot(const std::string& hostFolder) {
  std::error_code ec;
  fs::path absolute = fs::absolute(hostFolder, ec);
  fs::path root = fs::weakly_canonical(absolute, ec);
  if (ec) root = absolute.lexically_normal();
  if (root.has_relative_path() && !root.has_filename()) root = root.parent_path();  // "DIR/"
  return root;
}

// The host's refusal to write (permissions, a read-only file system, an immutable file) is what
// a write-protected disk is to DOS: the user can mend it and retry.
bool Refused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// DOS codes for what resolving and opening a name answered.
int FileError(int error, bool writing) {
  switch (error) {
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR: return kDosPathNotFound;
    case EXDEV: case ELOOP: case EISDIR: return kDosAccessDenied;  // a way out of the drive, a folder
    case EIO: return writing ? kDosWriteFault : kDosReadFault;
    default: return writing && Refused(error) ? kDosWriteProtected : kDosAccessDenied;
  }
}
int FolderError(int error) {
  switch (error) {
    case ENOENT: case ENOTDIR: return kDosPathNotFound;
    case EIO: return kDosReadFault;
    default: return kDosAccessDenied;
  }
}

// The process a name gives ("<prefix><pid>-..."), or nothing.
std::optional<pid_t> MakerOf(const std::string& name, const std::string& prefix) {
  if (name.rfind(prefix, 0) != 0) return std::nullopt;
  std::string rest = name.substr(prefix.size());
  size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos) return std::nullopt;
  pid_t pid = 0;
  for (size_t i = 0; i < dash; ++i) {
    if (rest[i] < '0' || rest[i] > '9' || pid > 10'000'000) return std::nullopt;
    pid = pid * 10 + (rest[i] - '0');
  }
  return pid;
}

class FolderFile : public VolumeFile {
 public:
  explicit FolderFile(UniqueFd fd) : fd_(std::move(fd)) {}
  // A created file: fd is the save file tempName in folder, to become finalName on commit.
  FolderFile(UniqueFd fd, UniqueFd folder, std::string tempName, std::string finalName, std::optional<mode_t> keepMode)
      : fd_(std::move(fd)),
        folder_(std::move(folder)),
        tempName_(std::move(tempName)),
        finalName_(std::move(finalName)),
        keepMode_(keepMode),
        pending_(true) {}
  ~FolderFile() override {
    if (pending_) ::unlinkat(folder_.get(), tempName_.c_str(), 0);
  }

  int Read(uint8_t* buffer, size_t count, size_t& done) override {
    done = 0;
    while (done < count) {
      ssize_t n = ::read(fd_.get(), buffer + done, count - done);
      if (n == 0) break;
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (errno != EINTR) {
        return kDosReadFault;
      }
    }
    return 0;
  }

  int Write(const uint8_t* buffer, size_t count, size_t& done) override {
    done = 0;
    while (done < count) {
      ssize_t n = ::write(fd_.get(), buffer + done, count - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == ENOSPC || errno == EDQUOT)) break;  // full: the count tells it
      return n < 0 && Refused(errno) ? kDosWriteProtected : kDosWriteFault;
    }
    return 0;
  }

  int Truncate() override {
    off_t position = ::lseek(fd_.get(), 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(fd_.get(), position) != 0) return kDosWriteFault;
    return 0;
  }

  // The old file gives way only to a new one that reached the disk whole; the folder is synced
  // after the rename so the new name survives a power cut too.
  int Commit() override {
    if (!pending_) return 0;
    if (keepMode_) ::fchmod(fd_.get(), *keepMode_);
    if (::fsync(fd_.get()) != 0) return kDosWriteFault;
    if (::renameat(folder_.get(), tempName_.c_str(), folder_.get(), finalName_.c_str()) != 0) {
      return Refused(errno) ? kDosWriteProtected : kDosWriteFault;
    }
    pending_ = false;
    ::fsync(folder_.get());
    return 0;
  }

 private:
  UniqueFd fd_;
  UniqueFd folder_;
  std::string tempName_;
  std::string finalName_;
  std::optional<mode_t> keepMode_;
  bool pending_ = false;
};

}  // namespace

FolderVolume::FolderVolume(const std::string& hostFolder, bool readOnly, bool useOpenat2)
    : beneath_(CanonicalRoot(hostFolder).string(), useOpenat2),
      rootPath_(CanonicalRoot(hostFolder).string()),
      readOnly_(readOnly) {}

// A folder that is missing (or was removed since) is a disk that is not in the drive; once it is
// there again, it is opened again.
int FolderVolume::CheckReady() {
  if (beneath_.Present()) return 0;
  return beneath_.Open() && beneath_.Present() ? 0 : kDosDriveNotReady;
}

int FolderVolume::List(const VolumePath& folder, std::vector<VolumeEntry>& entries) {
  entries.clear();
  UniqueFd folderFd;
  if (int error = beneath_.OpenAt(folder, O_RDONLY | O_DIRECTORY, folderFd); error != 0) return FolderError(error);
  return ListOpen(folderFd.get(), folder, entries);
}

// Every entry with its DOS name. Save files in progress and broken links (loops too) are left out, and
// anything that is neither a file nor a folder. Names starting with a dot are hidden, as the host
// hides them; so are links that lead out of the drive (found by name only to be refused).
int FolderVolume::ListOpen(int folderFd, const VolumePath& folder, std::vector<VolumeEntry>& entries) const {
  entries.clear();
  DIR* dir = ::fdopendir(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir == nullptr) return FolderError(errno);
  std::vector<std::string> names;
  while (const dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == ".." || name.rfind(kFolderSavePrefix, 0) == 0) continue;
    names.push_back(std::move(name));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    VolumeEntry entry;
    entry.name = name;
    entry.hidden = name[0] == '.';
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      VolumePath path = folder;
      path.push_back(name);
      UniqueFd target;
      int error = beneath_.OpenAt(path, O_PATH, target);
      if (error == EXDEV) {
        entry.hidden = true;  // refused when opened; a folder still looks like one
        entry.folder = ::fstatat(folderFd, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
        entries.push_back(std::move(entry));
        continue;
      }
      if (error != 0 || ::fstat(target.get(), &st) != 0) continue;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    entry.folder = S_ISDIR(st.st_mode);
    entry.size = entry.folder ? 0 : st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    entries.push_back(std::move(entry));
  }
  std::vector<std::string> hostNames;
  for (const auto& e : entries) hostNames.push_back(e.name);
  std::vector<std::string> dosNames = dosnames::AssignShortNames(hostNames);
  for (size_t i = 0; i < entries.size(); ++i) entries[i].dosName = dosNames[i];
  std::sort(entries.begin(), entries.end(), [](const VolumeEntry& a, const VolumeEntry& b) { return a.dosName < b.dosName; });
  return 0;
}

int FolderVolume::Open(const VolumePath& file, bool writing, std::unique_ptr<VolumeFile>& out) {
  if (file.empty()) return kDosAccessDenied;
  UniqueFd folderFd;
  std::string last;
  if (beneath_.ParentOf(file, false, folderFd, last) == 0) UseForReading(folderFd.get());
  if (writing) {
    VolumePath folder(file.begin(), file.end() - 1);
    if (int error = UseForWriting(folderFd.get(), folder); error != 0) return error;
  }
  // Non-blocking, so that a pipe put in the song's place cannot stall the open.
  UniqueFd fd;
  int flags = (writing ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY;
  if (int error = beneath_.OpenAt(file, flags, fd); error != 0) return FileError(error, writing);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kDosAccessDenied;
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  out = std::make_unique<FolderFile>(std::move(fd));
  return 0;
}

int FolderVolume::Create(const VolumePath& folder, const std::string& dosName, std::unique_ptr<VolumeFile>& out) {
  UniqueFd folderFd;
  if (int error = beneath_.OpenAt(folder, O_RDONLY | O_DIRECTORY, folderFd); error != 0) return FolderError(error);
  if (int error = UseForWriting(folderFd.get(), folder); error != 0) return error;
  RemoveStaleSaves(folderFd.get());  // what killed saves left, before this save adds its own

  std::vector<VolumeEntry> entries;
  if (int error = ListOpen(folderFd.get(), folder, entries); error != 0) return error;
  auto existing = std::find_if(entries.begin(), entries.end(), [&](const VolumeEntry& e) { return e.dosName == dosName; });
  UniqueFd saveFolder;
  std::string finalName;
  std::optional<mode_t> keepMode;
  if (existing != entries.end()) {
    if (existing->folder) return kDosAccessDenied;
    // A link inside the drive: the file it names is replaced, in the folder that holds it.
    VolumePath path = folder;
    path.push_back(existing->name);
    if (int error = beneath_.ParentOf(path, true, saveFolder, finalName); error != 0) return FileError(error, true);
    struct stat old {};
    if (::fstatat(saveFolder.get(), finalName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISREG(old.st_mode)) return kDosAccessDenied;
      keepMode = old.st_mode & 07777;
    }
  } else {
    if (!dosnames::SjisToHost(dosName, finalName)) return kDosPathNotFound;
    saveFolder = std::move(folderFd);
  }
  for (;;) {
    std::string tempName = kFolderSavePrefix + std::to_string(::getpid()) + "-" + std::to_string(++tempCounter_);
    int fd = ::openat(saveFolder.get(), tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      out = std::make_unique<FolderFile>(UniqueFd(fd), std::move(saveFolder), tempName, finalName, keepMode);
      return 0;
    }
    if (errno == EEXIST) continue;
    return Refused(errno) ? kDosWriteProtected : errno == ENOSPC || errno == EIO ? kDosWriteFault : kDosAccessDenied;
  }
}

int FolderVolume::Remove(const VolumePath& file) {
  UniqueFd folderFd;
  std::string last;
  if (int error = beneath_.ParentOf(file, false, folderFd, last); error != 0) return FileError(error, true);
  if (int error = UseForWriting(folderFd.get(), VolumePath(file.begin(), file.end() - 1)); error != 0) return error;
  if (::unlinkat(folderFd.get(), last.c_str(), 0) != 0) return errno == EISDIR ? kDosAccessDenied : FileError(errno, true);
  ::fsync(folderFd.get());
  return 0;
}

// The first use of a folder on a writable drive takes its lock, so this process is its one
// writer, and clears what killed saves left there.
void FolderVolume::UseForReading(int folderFd) {
  if (readOnly_ || folderFd < 0) return;
  pid_t holder = 0;
  bool taken = false;
  if (locks_.Hold(folderFd, holder, taken) && taken) RemoveStaleSaves(folderFd);
}

// Writing needs the folder's lock: another process that holds it makes the folder write-protected
// here, said once on standard error.
int FolderVolume::UseForWriting(int folderFd, const VolumePath& folder) {
  if (folderFd < 0) return 0;
  pid_t holder = 0;
  bool taken = false;
  if (locks_.Hold(folderFd, holder, taken)) {
    if (taken) RemoveStaleSaves(folderFd);
    return 0;
  }
  if (locks_.FirstRefusal(folderFd)) {
    std::string path = rootPath_;
    for (const auto& name : folder) path += (path.back() == '/' ? "" : "/") + name;
    std::string who = holder > 0 ? "process " + std::to_string(holder) : "another process";
    std::fprintf(stderr, "tavik: %s is in use by %s: it is write-protected here\n", path.c_str(), who.c_str());
  }
  return kDosWriteProtected;
}

void FolderVolume::RemoveStaleSaves(int folderFd) const { RemoveKilledSaves(folderFd); }

bool LeftByAGoneProcess(const std::string& name, const std::string& prefix) {
  std::optional<pid_t> maker = MakerOf(name, prefix);
  if (maker && *maker == ::getpid()) return false;
  return !(maker && *maker > 0 && (::kill(*maker, 0) == 0 || errno == EPERM));
}

// Save files whose process is gone: a save that was killed. A live process's are its own (or
// another tavik's that writes here without holding the lock), and stay.
void RemoveKilledSaves(int folderFd) {
  DIR* dir = ::fdopendir(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name.rfind(kFolderSavePrefix, 0) != 0 || !LeftByAGoneProcess(name, kFolderSavePrefix)) continue;
    stale.push_back(std::move(name));
  }
  ::closedir(dir);
  for (const auto& name : stale) {
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
      ::unlinkat(folderFd, name.c_str(), 0);
    }
  }
}
