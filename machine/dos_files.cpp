/*
 * Turns DOS-style calls on paths, handles and searches into operations on the mounted volumes. A
 * path goes through Parse, which picks the drive, waits until its disk is ready and walks the
 * folders; the caller then looks up the last part and opens, creates or removes it. Open files sit
 * in a fixed table whose slot number gives the handle, and searches are kept as ready-made result
 * lists. Disk errors that can be retried go through AskRetry to the vector held by the Cpu. Reset
 * must mount the drives before paths can resolve, and a created file replaces the old one only
 * when Close commits it.
 */
#include "machine/dos_files.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/shift_jis_text.h"
#include "machine/cpu.h"
#include "machine/dos_names.h"
#include "machine/machine.h"

namespace {

constexpr size_t kMaxFolderText = 63;  // a current folder as DOS reports it, without "C:\"
constexpr size_t kMaxSearches = 64;    // finished searches are forgotten oldest first
constexpr uint16_t kDosAttributeHidden = 0x02;

// Device error word of the critical-error vector: AH bit 0 = writing, bits 3-5 = fail, retry and
// ignore allowed; AL = drive (0 = A:).
constexpr uint16_t kErrorWriting = 0x0100;
constexpr uint16_t kErrorAnswersAllowed = 0x3800;

// Errors a user can mend at the drive (the tab, the disk, the folder's permissions): asked about.
bool AsksTheUser(int code) {
  return code == kDosWriteProtected || code == kDosDriveNotReady || code == kDosReadFault || code == kDosWriteFault;
}

// One name of a folder: the volume's and the one DOS shows.
struct Component {
  // Used to build the VolumePath handed to the volume; it need not equal the DOS name that lookups
  // compare with.
  std::string name;
  std::string dos;
};

struct Drive {
  bool readOnly = false;
  std::unique_ptr<Volume> volume;  // null: no such drive
  // Path from the root to this drive's current folder; empty means the root. Each drive keeps its
  // own, so a relative path on another drive starts from that drive's folder.
  std::vector<Component> current;
};

// Builds the volume's path from the volume's own names, with last added as the final part when
// given.
VolumePath PathOf(const std::vector<Component>& folder, const std::string* last = nullptr) {
  VolumePath path;
  for (const auto& c : folder) path.push_back(c.name);
  if (last != nullptr) path.push_back(*last);
  return path;
}

// One stored search result, already filtered, so FindNext only has to copy it out.
struct Match {
  std::string name;
  uint8_t attributes;
  uint32_t size;
};

}  // namespace

// State behind one handle. Destroying it without a Commit leaves a created file uncommitted, which
// is what Close relies on when a write fell short.
struct DosFiles::OpenFile {
  std::unique_ptr<VolumeFile> file;
  int drive = 0;
  bool canRead = false;
  bool canWrite = false;
  bool created = false;     // replaces the old file when closed complete
  bool incomplete = false;  // a write came back short or failed: the old file stays
};

// What a parsed path names: the drive, the folder that holds the last part, and the last part.
struct DosFiles::ParsedPath {
  int drive = 0;
  // Already resolved against the volume: "." and ".." are worked out and each part was found as a
  // folder. Empty means the root.
  std::vector<Component> folder;
  // Kept as the caller typed it; whoever uses it must still turn it into canonical form.
  std::string last;  // empty when the path ends at a folder
};

// All state that a Reset throws away at once: mounts, current folders, open files and searches.
struct DosFiles::Impl {
  std::array<Drive, 26> drives;
  // Zero-based, so 2 is C:. GetDrive and SelectDrive use numbers one higher.
  int currentDrive = 2;
  std::array<std::unique_ptr<OpenFile>, kMaxOpenFiles> files;
  std::map<uint32_t, std::vector<Match>> searches;
  uint32_t nextSearchId = 1;

  bool Mounted(int drive) const { return drive >= 0 && drive < 26 && drives[drive].volume != nullptr; }
  // The drive must be mounted, since the pointer is dereferenced unchecked; callers test Mounted
  // first or take the drive from a successful Parse.
  Volume& VolumeOf(int drive) { return *drives[drive].volume; }

  // Joins the DOS names with backslashes and puts none in front: folders A and B give "A\B", the
  // root gives an empty text.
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
// Defined here because unique_ptr needs the complete Impl and OpenFile types to destroy them.
DosFiles::~DosFiles() = default;

void DosFiles::Reset(const std::vector<DriveMount>& drives, char currentDrive) {
  // A fresh Impl closes all open files without committing them and restarts the search numbers at
  // 1.
  impl_ = std::make_unique<Impl>();
  for (const auto& mount : drives) {
    // Masking with 0x5F folds lower case to upper: 'c' (0x63) becomes 'C' (0x43), index 2.
    // Characters that are no letters fall outside 0..25 and the mount is skipped.
    int index = (mount.letter & 0x5F) - 'A';
    if (index < 0 || index >= 26) continue;
    Drive& drive = impl_->drives[index];
    drive.volume = MountVolume(mount);
    drive.readOnly = mount.readOnly;
  }
  int wanted = (currentDrive & 0x5F) - 'A';
  if (impl_->Mounted(wanted)) {
    impl_->currentDrive = wanted;
  } else {
    // The wanted drive is not mounted: the first mounted one is taken instead. With none mounted
    // the number stays 2, and Parse then refuses paths without a drive letter.
    impl_->currentDrive = 2;
    for (int i = 0; i < 26; ++i) {
      if (impl_->Mounted(i)) {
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
  // CheckReady reads this mark afresh on each turn, so a handler that moves the tab and answers
  // retry sees the change at once.
  if (impl_->Mounted(index)) impl_->drives[index].readOnly = on;
}

// Asks the critical-error vector whether to try again. True: retry; false: fail with the code.
bool DosFiles::AskRetry(int drive, bool writing, int code) {
  CriticalErrorHandler handler = cpu_.GetCriticalErrorVector();
  // With no handler installed nobody can answer, so the operation fails with its own code.
  if (handler == nullptr) return false;
  // Writing to C: (drive 2) gives 0x3800 | 0x0100 | 2 = 0x3902.
  uint16_t deviceError = static_cast<uint16_t>(kErrorAnswersAllowed | (writing ? kErrorWriting : 0) | drive);
  // Any answer but retry counts as fail, so callers need to handle two outcomes only.
  return handler(deviceError, static_cast<uint16_t>(code)) == kCriticalRetry;
}

// A disk that is not in the drive, or a write-protected one when writing.
int DosFiles::CheckReady(int drive, bool writing) {
  for (;;) {
    // Both conditions are tested again after each retry; a missing disk is reported ahead of write
    // protection.
    int code = impl_->VolumeOf(drive).CheckReady();
    if (code == 0 && writing && impl_->drives[drive].readOnly) code = kDosWriteProtected;
    if (code == 0) return 0;
    if (!AskRetry(drive, writing, code)) return code;
  }
}

// Resolves path into out and returns 0 or a DOS error. lastIsFolder says whether the last part is
// walked as a folder or left in out.last for the caller; writing makes a write-protected disk an
// error here, before any name is looked up. A null path is treated as an empty one.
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
  if (!impl_->Mounted(drive)) return kDosPathNotFound;
  out.drive = drive;
  // Control bytes and '/' are no part of a DOS name (a host separator must never reach the host).
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    // The second byte of a double-byte character is skipped, so it is not judged as a character of
    // its own.
    if (IsShiftJisLeadByte(byte) && i + 1 < text.size()) {
      ++i;
      continue;
    }
    if (byte < 0x20 || byte == '/' || byte == ':') return kDosPathNotFound;
  }
  // Comes after the checks on the text, so a malformed path never raises a critical error, and
  // before the walk, which has to list folders from the disk.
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
  // Number of parts to walk as folders, counted from the start of parts. For an absolute path
  // split into two empty parts it drops from 2 to 1, equal to first, so nothing is walked and the
  // result is the root.
  size_t folderParts = parts.size();
  if (lastIsFolder) {
    if (folderParts > first && parts.back().empty()) --folderParts;  // "SUB\" is the folder SUB
  } else {
    if (parts.size() <= first || parts.back().empty()) return kDosPathNotFound;  // no file name
    --folderParts;
  }
  std::vector<VolumeEntry> entries;
  for (size_t i = first; i < folderParts; ++i) {
    const std::string& part = parts[i];
    if (part.empty()) return kDosPathNotFound;  // "\\" inside a path
    if (part == ".") continue;
    if (part == "..") {
      if (!folder.empty()) folder.pop_back();  // at the root, ".." stays there
      continue;
    }
    // Entries are compared by canonical DOS name; an empty result means the part is no valid name.
    std::string canonical = dosnames::CanonicalComponent(part, false);
    if (canonical.empty()) return kDosPathNotFound;
    if (int error = impl_->VolumeOf(drive).List(PathOf(folder), entries); error != 0) return error;
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const VolumeEntry& e) { return e.dosName == canonical; });
    if (entry == entries.end() || !entry->folder) return kDosPathNotFound;
    // Both names are kept: the volume's for the next List, the DOS one for the text of the current
    // folder.
    folder.push_back({entry->name, entry->dosName});
  }
  out.folder = std::move(folder);
  if (!lastIsFolder) out.last = parts.back();
  return 0;
}

// The entry the last part of a parsed path names.
int DosFiles::FindEntry(const ParsedPath& parsed, VolumeEntry& entry) {
  std::string canonical = dosnames::CanonicalComponent(parsed.last, false);
  if (canonical.empty()) return kDosPathNotFound;
  std::vector<VolumeEntry> entries;
  if (int error = impl_->VolumeOf(parsed.drive).List(PathOf(parsed.folder), entries); error != 0) return error;
  for (auto& e : entries) {
    if (e.dosName == canonical) {
      entry = std::move(e);
      return 0;
    }
  }
  return kDosFileNotFound;
}

int DosFiles::Open(const char* path, uint8_t mode, int16_t& handle) {
  handle = -1;
  // Only the low three bits choose the access: 0 reads, 1 writes, 2 does both. Mode 0x42 therefore
  // counts as 2.
  uint8_t access = mode & 0x07;
  if (access > 2) return kDosInvalidAccess;
  ParsedPath parsed;
  if (int error = Parse(path, false, access != 0, parsed); error != 0) return error;
  if (parsed.last == "." || parsed.last == "..") return kDosAccessDenied;
  VolumeEntry entry;
  if (int error = FindEntry(parsed, entry); error != 0) return error;
  if (entry.folder) return kDosAccessDenied;
  // The lowest free slot is looked for before the volume is touched, so a full table opens
  // nothing.
  auto slot = std::find(impl_->files.begin(), impl_->files.end(), nullptr);
  if (slot == impl_->files.end()) return kDosTooManyFiles;
  auto file = std::make_unique<OpenFile>();
  for (;;) {
    // Opens by the entry's volume name, not by what the caller typed.
    int error = impl_->VolumeOf(parsed.drive).Open(PathOf(parsed.folder, &entry.name), access != 0, file->file);
    if (error == 0) break;
    if (!AsksTheUser(error) || !AskRetry(parsed.drive, access != 0, error)) return error;
  }
  file->drive = parsed.drive;
  file->canRead = access != 1;
  file->canWrite = access != 0;
  *slot = std::move(file);
  // Slot 0 becomes handle 5 and slot 19 handle 24; FileOf reverses this.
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
  // Checked before Create on the volume, so a full table leaves the disk alone.
  auto slot = std::find(impl_->files.begin(), impl_->files.end(), nullptr);
  if (slot == impl_->files.end()) return kDosTooManyFiles;
  auto file = std::make_unique<OpenFile>();
  for (;;) {
    // There is no FindEntry first: an existing file of that name is no error, and the canonical
    // name is what the volume receives.
    int error = impl_->VolumeOf(parsed.drive).Create(PathOf(parsed.folder), canonical, file->file);
    if (error == 0) break;
    if (!AsksTheUser(error) || !AskRetry(parsed.drive, true, error)) return error;
  }
  // Makes Close commit the file; one from Open has no such step.
  file->created = true;
  file->drive = parsed.drive;
  file->canRead = true;
  file->canWrite = true;
  *slot = std::move(file);
  handle = static_cast<int16_t>(kFirstHandle + (slot - impl_->files.begin()));
  return 0;
}

int DosFiles::Delete(const char* path) {
  ParsedPath parsed;
  if (int error = Parse(path, false, true, parsed); error != 0) return error;
  if (parsed.last == "." || parsed.last == "..") return kDosAccessDenied;
  VolumeEntry entry;
  if (int error = FindEntry(parsed, entry); error != 0) return error;
  if (entry.folder) return kDosAccessDenied;
  for (;;) {
    int error = impl_->VolumeOf(parsed.drive).Remove(PathOf(parsed.folder, &entry.name));
    if (error == 0) return 0;
    if (!AsksTheUser(error) || !AskRetry(parsed.drive, true, error)) return error;
  }
}

DosFiles::OpenFile* DosFiles::FileOf(int16_t handle) {
  // Device handles 0..4 give a negative index and are refused; a closed handle finds an empty slot
  // and gives null as well.
  int index = handle - kFirstHandle;
  if (index < 0 || index >= kMaxOpenFiles) return nullptr;
  return impl_->files[index].get();
}

int DosFiles::Read(int16_t handle, void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  int result = ReadBytes(handle, buffer, count, done);
  // Logged whatever the result, so a refused handle shows up with 0 bytes moved.
  if (transferLog_ != nullptr) transferLog_->push_back({'r', count, done});
  return result;
}

int DosFiles::ReadBytes(int16_t handle, void* buffer, uint16_t count, uint16_t& done) {
  OpenFile* file = FileOf(handle);
  if (file == nullptr) return kDosInvalidHandle;
  if (!file->canRead) return kDosAccessDenied;
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (;;) {
    size_t n = 0;
    // A retry carries on behind the bytes already read, as done is both the offset into the buffer
    // and the amount taken off count. Fewer bytes without an error is a success, and the caller
    // sees it in done.
    int error = failReads_ ? kDosReadFault : file->file->Read(bytes + done, count - done, n);
    done = static_cast<uint16_t>(done + n);
    if (error == 0) return 0;
    if (!AskRetry(file->drive, false, error)) return error;
  }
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
  // How much the test hooks let through; without them the whole count. After FailWriteAfter(2) the
  // first write passes, a second of 101 bytes stores 50, and later ones store none.
  uint16_t allowed = count;
  if (diskFull_) {
    allowed = 0;
  } else if (failWriteAfter_ > 0 && --failWriteAfter_ == 0) {
    allowed = count / 2;
    diskFull_ = true;
  }
  if (count == 0) return file->file->Truncate();  // a write of no bytes cuts the file here
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (done < allowed) {
    size_t n = 0;
    int error = file->file->Write(bytes + done, allowed - done, n);
    done = static_cast<uint16_t>(done + n);
    // No error ends the loop even if fewer bytes were stored; the check after it notices the
    // shortfall.
    if (error == 0) break;
    if (AskRetry(file->drive, true, error)) continue;
    // Nothing clears this mark again, so later successful writes cannot make Close commit a file
    // with a gap.
    file->incomplete = true;
    return error;
  }
  // A full disk is no error: the count written tells it, as on MS-DOS.
  if (done < count) file->incomplete = true;
  return 0;
}

int DosFiles::Close(int16_t handle) {
  OpenFile* file = FileOf(handle);
  if (file == nullptr) return kDosInvalidHandle;
  // Taking the file out of the table frees the handle first, so it is gone even when the close
  // returns an error.
  std::unique_ptr<OpenFile> owned = std::move(impl_->files[handle - kFirstHandle]);
  if (!owned->created) return 0;
  // The old file gives way only to a new one that was written whole.
  if (owned->incomplete) return kDosWriteFault;
  for (;;) {
    int error = owned->file->Commit();
    if (error == 0) return 0;
    // Only write protection is put to the user here; other commit errors go straight back to the
    // program.
    if (error != kDosWriteProtected || !AskRetry(owned->drive, true, error)) return error;
  }
}

int DosFiles::FindFirst(const char* pattern, uint16_t attributes, DosFindData& found) {
  ParsedPath parsed;
  if (int error = Parse(pattern, false, false, parsed); error != 0) return error;
  // Unlike the other lookups this one passes true, as the last part is a pattern rather than a
  // single name.
  std::string canonical = dosnames::CanonicalComponent(parsed.last, true);
  if (canonical.empty()) return kDosPathNotFound;
  std::string fcb = dosnames::FcbForm(canonical);
  bool folders = (attributes & kDosAttributeDirectory) != 0;
  std::vector<VolumeEntry> entries;
  if (int error = impl_->VolumeOf(parsed.drive).List(PathOf(parsed.folder), entries); error != 0) return error;
  std::vector<Match> matches;
  // The two dot entries come first and only in a subfolder, as the root has no parent. They must
  // match the pattern too.
  if (folders && !parsed.folder.empty()) {
    for (const char* dots : {".", ".."}) {
      if (dosnames::MatchesPattern(fcb, dots)) matches.push_back({dots, kDosAttributeDirectory, 0});
    }
  }
  for (const auto& e : entries) {
    // Hidden entries and folders are listed only when the caller asks for them by attribute;
    // ordinary files are always candidates.
    if ((e.hidden && (attributes & kDosAttributeHidden) == 0) || (e.folder && !folders)) continue;
    if (!dosnames::MatchesPattern(fcb, e.dosName)) continue;
    uint8_t attribute = e.folder ? kDosAttributeDirectory : kDosAttributeNormal;
    matches.push_back({e.dosName, attribute, e.size});
  }
  if (matches.empty()) return kDosFileNotFound;
  while (impl_->searches.size() >= kMaxSearches) impl_->searches.erase(impl_->searches.begin());
  // Numbers count up, so the map's first key is the oldest search. That one goes when 64 are
  // stored, even if it was not read to its end; its next FindNext then reports no more files.
  found.searchId = impl_->nextSearchId++;
  found.nextIndex = 0;
  // The results are a snapshot: files created or deleted afterwards do not change a running
  // search.
  impl_->searches[found.searchId] = std::move(matches);
  return FindNext(found);
}

int DosFiles::FindNext(DosFindData& found) {
  // The position lives in the caller's found, so it must come back unchanged between calls.
  auto it = impl_->searches.find(found.searchId);
  if (it == impl_->searches.end()) return kDosNoMoreFiles;
  if (found.nextIndex >= it->second.size()) {
    // The list is freed once its end is reached; a further call finds no such number and gives the
    // same answer.
    impl_->searches.erase(it);
    return kDosNoMoreFiles;
  }
  const Match& match = it->second[found.nextIndex++];
  found.attributes = match.attributes;
  found.size = match.size;
  std::memset(found.name, 0, sizeof found.name);
  // Copies at most one byte less than the field, so the zeros set before always leave a
  // terminator.
  std::memcpy(found.name, match.name.data(), std::min(match.name.size(), sizeof found.name - 1));
  return 0;
}

uint8_t DosFiles::GetDrive() const { return static_cast<uint8_t>(impl_->currentDrive + 1); }

void DosFiles::SelectDrive(uint8_t drive) {
  // A drive that is not mounted is ignored and the current one stays. Number 0 becomes -1, which
  // Mounted refuses.
  if (impl_->Mounted(drive - 1)) impl_->currentDrive = drive - 1;
}

int DosFiles::GetCurrentFolder(uint8_t drive, char* buffer) const {
  int index = drive == 0 ? impl_->currentDrive : drive - 1;
  if (!impl_->Mounted(index)) return kDosInvalidDrive;
  std::string text = impl_->FolderText(index);
  // Writes up to 64 bytes, 63 of text and the terminator, so buffer must have room for them.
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
  // Keeps each current folder short enough for GetCurrentFolder to report it uncut.
  if (text.size() > kMaxFolderText) return kDosPathNotFound;
  // The folder must be one the volume opens (a link out of the drive is not).
  std::vector<VolumeEntry> entries;
  if (int error = impl_->VolumeOf(parsed.drive).List(PathOf(parsed.folder), entries); error != 0) return error;
  // Set only after all checks, so a failed call leaves the old folder. Only the named drive's
  // folder changes; the selected drive stays the same.
  impl_->drives[parsed.drive].current = std::move(parsed.folder);
  return 0;
}

void DosFiles::BeginSaves() {
  for (Drive& drive : impl_->drives)
    if (drive.volume != nullptr) drive.volume->HoldCommits();
}

int DosFiles::EndSaves() {
  int result = 0;
  for (int i = 0; i < 26; ++i) {
    if (!impl_->Mounted(i)) continue;
    Volume& volume = impl_->VolumeOf(i);
    for (;;) {
      // Each drive is handled on its own: one that fails for good drops what it held, and the loop
      // goes on to the next, so an error on A: does not stop the saves on C:.
      int error = volume.WriteHeld();
      if (error == 0) break;
      if (AsksTheUser(error) && AskRetry(i, true, error)) continue;
      volume.DropHeld();
      if (result == 0) result = error;
      break;
    }
  }
  return result;
}

bool DosFiles::WriteHeldAtEnd(std::string& lost) {
  lost.clear();
  for (int i = 0; i < 26; ++i) {
    // Success skips to the next drive; a failure falls through to be dropped and named, so losing
    // A: and C: gives "A:, C:".
    if (!impl_->Mounted(i) || impl_->VolumeOf(i).WriteHeld() == 0) continue;
    impl_->VolumeOf(i).DropHeld();
    lost += std::string(lost.empty() ? "" : ", ") + static_cast<char>('A' + i) + ":";
  }
  return lost.empty();
}
