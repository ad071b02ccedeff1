#include "machine/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "machine/cpu.h"
#include "machine/dos_names.h"
#include "machine/machine.h"

namespace fs = std::filesystem;

namespace {

// Created files are written under this prefix beside their final name; listings never show them.
constexpr const char* kTempPrefix = ".tavik-save-";
constexpr size_t kMaxFolderText = 63;  // a current folder as DOS reports it, without "C:\"
constexpr size_t kMaxSearches = 64;    // finished searches are forgotten oldest first

// Device error word of the critical-error vector: AH bit 0 = writing, bits 3-5 = fail, retry and
// ignore allowed; AL = drive (0 = A:).
constexpr uint16_t kErrorWriting = 0x0100;
constexpr uint16_t kErrorAnswersAllowed = 0x3800;

// One name of a folder: the host's and the one DOS shows.
struct Component {
  std::string host;
  std::string dos;
};

struct Entry {
  std::string host;
  std::string dos;
  bool folder = false;
  bool escapes = false;  // a link whose target lies outside the drive's folder
  fs::path hostPath;
};

struct Drive {
  bool mounted = false;
  bool readOnly = false;
  fs::path root;  // canonical
  std::vector<Component> current;
};

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace

struct DosFiles::OpenFile {
  UniqueFd fd;
  int drive = 0;
  bool canRead = false;
  bool canWrite = false;
  // A created file: written to tempPath, renamed over finalPath when closed complete.
  bool replaceOnClose = false;
  bool incomplete = false;  // a write came back short or failed: the old file stays
  std::optional<mode_t> keepMode;
  fs::path tempPath;
  fs::path finalPath;

  ~OpenFile() {
    if (replaceOnClose) {
      std::error_code ignored;
      fs::remove(tempPath, ignored);
    }
  }
};

namespace {

struct Match {
  std::string name;
  uint8_t attributes;
  uint32_t size;
};

bool Within(const fs::path& root, const fs::path& target) {
  const std::string r = root.string();
  const std::string t = target.string();
  return t == r || (t.size() > r.size() && t.compare(0, r.size(), r) == 0 &&
                    (r.back() == '/' || t[r.size()] == '/'));
}

}  // namespace

// What a parsed path names: the drive, the folder that holds the last part, and the last part.
struct DosFiles::ParsedPath {
  int drive = 0;
  std::vector<Component> folder;
  std::string last;  // empty when the path ends at a folder
};

struct DosFiles::Impl {
  std::array<Drive, 26> drives;
  int currentDrive = 2;
  std::array<std::unique_ptr<OpenFile>, kMaxOpenFiles> files;
  std::map<uint32_t, std::vector<Match>> searches;
  uint32_t nextSearchId = 1;
  uint32_t tempCounter = 0;

  fs::path HostPath(int drive, const std::vector<Component>& folder) const {
    fs::path path = drives[drive].root;
    for (const auto& c : folder) path /= c.host;
    return path;
  }

  // The entries of a host folder with their DOS names, sorted by DOS name. Temporary save files,
  // broken links and anything that is neither a file nor a folder are left out.
  std::vector<Entry> List(int drive, const fs::path& folder) const {
    std::vector<Entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      Entry e;
      e.host = it->path().filename().string();
      if (e.host.rfind(kTempPrefix, 0) == 0) continue;
      e.hostPath = it->path();
      std::error_code statError;
      if (it->is_symlink(statError)) {
        fs::path target = fs::canonical(e.hostPath, statError);
        if (statError) continue;
        e.escapes = !Within(drives[drive].root, target);
      }
      e.folder = it->is_directory(statError);  // the type the folder listing gave, links followed
      if (statError) continue;
      if (!e.folder && !(it->is_regular_file(statError) && !statError)) continue;
      entries.push_back(std::move(e));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.host < b.host; });
    std::vector<std::string> hostNames;
    for (const auto& e : entries) hostNames.push_back(e.host);
    std::vector<std::string> dosNames = dosnames::AssignShortNames(hostNames);
    for (size_t i = 0; i < entries.size(); ++i) entries[i].dos = dosNames[i];
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.dos < b.dos; });
    return entries;
  }

  std::optional<Entry> Find(int drive, const fs::path& folder, const std::string& canonical) const {
    for (auto& e : List(drive, folder)) {
      if (e.dos == canonical) return e;
    }
    return std::nullopt;
  }

  std::string FolderText(int drive) const {
    std::string text;
    for (const auto& c : drives[drive].current) {
      if (!text.empty()) text += '\\';
      text += c.dos;
    }
    return text;
  }
};

DosFiles::DosFiles(Cpu& cpu) : impl_(std::make_unique<Impl>()), cpu_(cpu) {}
DosFiles::~DosFiles() = default;

void DosFiles::Reset(const std::vector<DriveMount>& drives, char currentDrive) {
  impl_ = std::make_unique<Impl>();
  for (const auto& mount : drives) {
    int index = (mount.letter & 0x5F) - 'A';
    if (index < 0 || index >= 26) continue;
    Drive& drive = impl_->drives[index];
    std::error_code ec;
    fs::path absolute = fs::absolute(mount.hostFolder, ec);
    drive.root = fs::weakly_canonical(absolute, ec);
    if (ec) drive.root = absolute.lexically_normal();
    if (drive.root.has_relative_path() && !drive.root.has_filename()) drive.root = drive.root.parent_path();  // "DIR/"
    drive.mounted = true;
    drive.readOnly = mount.readOnly;
  }
  int wanted = (currentDrive & 0x5F) - 'A';
  if (wanted >= 0 && wanted < 26 && impl_->drives[wanted].mounted) {
    impl_->currentDrive = wanted;
  } else {
    impl_->currentDrive = 2;
    for (int i = 0; i < 26; ++i) {
      if (impl_->drives[i].mounted) {
        impl_->currentDrive = i;
        break;
      }
    }
  }
  failWriteAfter_ = 0;
  diskFull_ = false;
  failReads_ = false;
  transferLog_ = nullptr;
}

void DosFiles::WriteProtect(char letter, bool on) {
  int index = (letter & 0x5F) - 'A';
  if (index >= 0 && index < 26 && impl_->drives[index].mounted) impl_->drives[index].readOnly = on;
}

// Asks the critical-error vector whether to try again. True: retry; false: fail with the code.
bool DosFiles::AskRetry(int drive, bool writing, int code) {
  CriticalErrorHandler handler = cpu_.GetCriticalErrorVector();
  if (handler == nullptr) return false;
  uint16_t deviceError = static_cast<uint16_t>(kErrorAnswersAllowed | (writing ? kErrorWriting : 0) | drive);
  return handler(deviceError, static_cast<uint16_t>(code)) == kCriticalRetry;
}

// A drive whose folder is missing is a disk that is not in the drive.
int DosFiles::CheckReady(int drive, bool writing) {
  for (;;) {
    std::error_code ec;
    if (fs::is_directory(impl_->drives[drive].root, ec)) {
      if (!writing || !impl_->drives[drive].readOnly) return 0;
      if (!AskRetry(drive, true, kDosWriteProtected)) return kDosWriteProtected;
      continue;
    }
    if (!AskRetry(drive, writing, kDosDriveNotReady)) return kDosDriveNotReady;
  }
}

int DosFiles::Parse(const char* path, bool lastIsFolder, bool writing, ParsedPath& out) {
  std::string text = path == nullptr ? std::string() : std::string(path);
  out = {};
  int drive = impl_->currentDrive;
  if (text.size() >= 2 && text[1] == ':') {
    char letter = static_cast<char>(text[0] & 0x5F);
    if (letter < 'A' || letter > 'Z') return kDosPathNotFound;
    drive = letter - 'A';
    text = text.substr(2);
  }
  if (!impl_->drives[drive].mounted) return kDosPathNotFound;
  out.drive = drive;
  // Control bytes and '/' are no part of a DOS name (a host separator must never reach the host).
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (dosnames::IsLeadByte(byte) && i + 1 < text.size()) {
      ++i;
      continue;
    }
    if (byte < 0x20 || byte == '/' || byte == ':') return kDosPathNotFound;
  }
  if (int error = CheckReady(drive, writing); error != 0) return error;

  std::vector<std::string> parts;
  if (!text.empty()) parts = dosnames::SplitPath(text);
  std::vector<Component> folder;
  size_t first = 0;
  if (!parts.empty() && parts[0].empty()) {
    first = 1;  // absolute: from the root
  } else {
    folder = impl_->drives[drive].current;
  }
  size_t folderParts = parts.size();
  if (lastIsFolder) {
    if (folderParts > first && parts.back().empty()) --folderParts;  // "SUB\" is the folder SUB
  } else {
    if (parts.size() <= first || parts.back().empty()) return kDosPathNotFound;  // no file name
    --folderParts;
  }
  for (size_t i = first; i < folderParts; ++i) {
    const std::string& part = parts[i];
    if (part.empty()) return kDosPathNotFound;  // "\\" inside a path
    if (part == ".") continue;
    if (part == "..") {
      if (!folder.empty()) folder.pop_back();  // at the root, ".." stays there
      continue;
    }
    std::string canonical = dosnames::CanonicalComponent(part, false);
    if (canonical.empty()) return kDosPathNotFound;
    auto entry = impl_->Find(drive, impl_->HostPath(drive, folder), canonical);
    if (!entry || !entry->folder) return kDosPathNotFound;
    if (entry->escapes) return kDosAccessDenied;
    folder.push_back({entry->host, entry->dos});
  }
  out.folder = std::move(folder);
  if (!lastIsFolder) out.last = parts.back();
  return 0;
}

int DosFiles::Open(const char* path, uint8_t mode, int16_t& handle) {
  handle = -1;
  uint8_t access = mode & 0x07;
  if (access > 2) return kDosInvalidAccess;
  ParsedPath parsed;
  if (int error = Parse(path, false, access != 0, parsed); error != 0) return error;
  if (parsed.last == "." || parsed.last == "..") return kDosAccessDenied;
  std::string canonical = dosnames::CanonicalComponent(parsed.last, false);
  if (canonical.empty()) return kDosPathNotFound;
  auto entry = impl_->Find(parsed.drive, impl_->HostPath(parsed.drive, parsed.folder), canonical);
  if (!entry) return kDosFileNotFound;
  if (entry->folder || entry->escapes) return kDosAccessDenied;
  auto slot = std::find(impl_->files.begin(), impl_->files.end(), nullptr);
  if (slot == impl_->files.end()) return kDosTooManyFiles;
  int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  int fd = ::open(entry->hostPath.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? kDosFileNotFound : kDosAccessDenied;
  auto file = std::make_unique<OpenFile>();
  file->fd.Reset(fd);
  file->drive = parsed.drive;
  file->canRead = access != 1;
  file->canWrite = access != 0;
  *slot = std::move(file);
  handle = static_cast<int16_t>(kFirstHandle + (slot - impl_->files.begin()));
  return 0;
}

int DosFiles::Create(const char* path, uint16_t attributes, int16_t& handle) {
  handle = -1;
  ParsedPath parsed;
  if (int error = Parse(path, false, true, parsed); error != 0) return error;
  if (parsed.last == "." || parsed.last == "..") return kDosAccessDenied;
  std::string canonical = dosnames::CanonicalComponent(parsed.last, false);
  if (canonical.empty()) return kDosPathNotFound;
  fs::path folder = impl_->HostPath(parsed.drive, parsed.folder);
  auto entry = impl_->Find(parsed.drive, folder, canonical);
  auto file = std::make_unique<OpenFile>();
  if (entry) {
    if (entry->folder || entry->escapes) return kDosAccessDenied;
    std::error_code ec;
    // Replace the file itself, not a link to it.
    file->finalPath = fs::is_symlink(entry->hostPath, ec) ? fs::canonical(entry->hostPath, ec) : entry->hostPath;
    if (ec) return kDosAccessDenied;
    struct stat old {};
    if (::stat(file->finalPath.c_str(), &old) == 0) file->keepMode = old.st_mode & 07777;
  } else {
    std::string hostName;
    if (!dosnames::SjisToHost(canonical, hostName)) return kDosPathNotFound;
    file->finalPath = folder / hostName;
  }
  auto slot = std::find(impl_->files.begin(), impl_->files.end(), nullptr);
  if (slot == impl_->files.end()) return kDosTooManyFiles;
  for (;;) {
    file->tempPath = file->finalPath.parent_path() /
                     (kTempPrefix + std::to_string(::getpid()) + "-" + std::to_string(++impl_->tempCounter));
    int fd = ::open(file->tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      file->fd.Reset(fd);
      break;
    }
    if (errno == EEXIST) continue;
    if (errno == EROFS) {
      if (AskRetry(parsed.drive, true, kDosWriteProtected)) continue;
      return kDosWriteProtected;
    }
    return kDosAccessDenied;
  }
  file->replaceOnClose = true;
  file->drive = parsed.drive;
  file->canRead = true;
  file->canWrite = true;
  *slot = std::move(file);
  handle = static_cast<int16_t>(kFirstHandle + (slot - impl_->files.begin()));
  return 0;
}

DosFiles::OpenFile* DosFiles::FileOf(int16_t handle) {
  int index = handle - kFirstHandle;
  if (index < 0 || index >= kMaxOpenFiles) return nullptr;
  return impl_->files[index].get();
}

int DosFiles::Read(int16_t handle, void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  int result = ReadBytes(handle, buffer, count, done);
  if (transferLog_ != nullptr) transferLog_->push_back({'r', count, done});
  return result;
}

int DosFiles::ReadBytes(int16_t handle, void* buffer, uint16_t count, uint16_t& done) {
  OpenFile* file = FileOf(handle);
  if (file == nullptr) return kDosInvalidHandle;
  if (!file->canRead) return kDosAccessDenied;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (done < count) {
    ssize_t n = failReads_ ? -1 : ::read(file->fd.get(), bytes + done, count - done);
    if (n == 0) break;
    if (n > 0) {
      done = static_cast<uint16_t>(done + n);
      continue;
    }
    if (!failReads_ && errno == EINTR) continue;
    if (AskRetry(file->drive, false, kDosReadFault)) continue;
    return kDosReadFault;
  }
  return 0;
}

int DosFiles::Write(int16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  int result = WriteBytes(handle, buffer, count, done);
  if (transferLog_ != nullptr) transferLog_->push_back({'w', count, done});
  return result;
}

int DosFiles::WriteBytes(int16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
  OpenFile* file = FileOf(handle);
  if (file == nullptr) return kDosInvalidHandle;
  if (!file->canWrite) return kDosAccessDenied;
  uint16_t allowed = count;
  if (diskFull_) {
    allowed = 0;
  } else if (failWriteAfter_ > 0 && --failWriteAfter_ == 0) {
    allowed = count / 2;
    diskFull_ = true;
  }
  if (count == 0) {
    // A write of no bytes cuts the file at the current position.
    off_t position = ::lseek(file->fd.get(), 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(file->fd.get(), position) != 0) return kDosWriteFault;
    return 0;
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (done < allowed) {
    ssize_t n = ::write(file->fd.get(), bytes + done, allowed - done);
    if (n > 0) {
      done = static_cast<uint16_t>(done + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == ENOSPC || errno == EDQUOT)) break;
    if (AskRetry(file->drive, true, kDosWriteFault)) continue;
    file->incomplete = true;
    return kDosWriteFault;
  }
  // A full disk is no error: the count written tells it, as on MS-DOS.
  if (done < count) file->incomplete = true;
  return 0;
}

int DosFiles::Close(int16_t handle) {
  OpenFile* file = FileOf(handle);
  if (file == nullptr) return kDosInvalidHandle;
  std::unique_ptr<OpenFile> owned = std::move(impl_->files[handle - kFirstHandle]);
  if (!owned->replaceOnClose) return 0;
  // The old file gives way only to a new one that was written whole and reached the disk.
  if (owned->incomplete) return kDosWriteFault;
  if (owned->keepMode) ::fchmod(owned->fd.get(), *owned->keepMode);
  if (::fsync(owned->fd.get()) != 0) return kDosWriteFault;
  owned->fd.Reset();
  if (::rename(owned->tempPath.c_str(), owned->finalPath.c_str()) != 0) return kDosWriteFault;
  owned->replaceOnClose = false;
  int folderFd = ::open(owned->finalPath.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return 0;
}

int DosFiles::FindFirst(const char* pattern, uint16_t attributes, DosFindData& found) {
  ParsedPath parsed;
  if (int error = Parse(pattern, false, false, parsed); error != 0) return error;
  std::string canonical = dosnames::CanonicalComponent(parsed.last, true);
  if (canonical.empty()) return kDosPathNotFound;
  std::string fcb = dosnames::FcbForm(canonical);
  bool folders = (attributes & kDosAttributeDirectory) != 0;
  std::vector<Match> matches;
  if (folders && !parsed.folder.empty()) {
    for (const char* dots : {".", ".."}) {
      if (dosnames::MatchesPattern(fcb, dots)) matches.push_back({dots, kDosAttributeDirectory, 0});
    }
  }
  for (const auto& e : impl_->List(parsed.drive, impl_->HostPath(parsed.drive, parsed.folder))) {
    if (e.escapes || (e.folder && !folders)) continue;
    if (!dosnames::MatchesPattern(fcb, e.dos)) continue;
    std::error_code ec;
    uintmax_t bytes = e.folder ? 0 : fs::file_size(e.hostPath, ec);
    uint32_t size = ec ? 0 : bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
    uint8_t attribute = e.folder ? kDosAttributeDirectory : kDosAttributeNormal;
    matches.push_back({e.dos, attribute, size});
  }
  if (matches.empty()) return kDosFileNotFound;
  while (impl_->searches.size() >= kMaxSearches) impl_->searches.erase(impl_->searches.begin());
  found.searchId = impl_->nextSearchId++;
  found.nextIndex = 0;
  impl_->searches[found.searchId] = std::move(matches);
  return FindNext(found);
}

int DosFiles::FindNext(DosFindData& found) {
  auto it = impl_->searches.find(found.searchId);
  if (it == impl_->searches.end()) return kDosNoMoreFiles;
  if (found.nextIndex >= it->second.size()) {
    impl_->searches.erase(it);
    return kDosNoMoreFiles;
  }
  const Match& match = it->second[found.nextIndex++];
  found.attributes = match.attributes;
  found.size = match.size;
  std::memset(found.name, 0, sizeof found.name);
  std::memcpy(found.name, match.name.data(), std::min(match.name.size(), sizeof found.name - 1));
  return 0;
}

uint8_t DosFiles::GetDrive() const { return static_cast<uint8_t>(impl_->currentDrive + 1); }

void DosFiles::SelectDrive(uint8_t drive) {
  if (drive >= 1 && drive <= 26 && impl_->drives[drive - 1].mounted) impl_->currentDrive = drive - 1;
}

int DosFiles::GetCurrentFolder(uint8_t drive, char* buffer) const {
  int index = drive == 0 ? impl_->currentDrive : drive - 1;
  if (index < 0 || index >= 26 || !impl_->drives[index].mounted) return kDosInvalidDrive;
  std::string text = impl_->FolderText(index);
  std::memcpy(buffer, text.c_str(), std::min(text.size(), kMaxFolderText) + 1);
  buffer[std::min(text.size(), kMaxFolderText)] = '\0';
  return 0;
}

int DosFiles::ChangeFolder(const char* path) {
  if (path == nullptr || path[0] == '\0') return kDosPathNotFound;
  ParsedPath parsed;
  if (int error = Parse(path, true, false, parsed); error != 0) return error;
  std::string text;
  for (const auto& c : parsed.folder) text += (text.empty() ? "" : "\\") + c.dos;
  if (text.size() > kMaxFolderText) return kDosPathNotFound;
  impl_->drives[parsed.drive].current = std::move(parsed.folder);
  return 0;
}
