// What a drive holds: a volume of folders and files, seen by the DOS file services (dos_files.cpp)
// only through this interface. Two kinds: a host folder (folder_volume.cpp) and a FAT disk image.
//
// The DOS layer parses DOS paths, keeps current folders, handles, searches and the critical-error
// vector; a volume only finds, reads and replaces files. Paths are given as the volume's own
// names from the drive's root (VolumeEntry::name, as List returned them), never as text to parse,
// so a volume never sees "..", a separator or a drive letter.
//
// Results are 0 or an MS-DOS error code (services.h, dos_files.h). The DOS layer offers these to
// the critical-error vector, so R retries the same call once the user has mended the cause:
//   kDosDriveNotReady   the disk is not in the drive (folder gone, image unreadable)
//   kDosWriteProtected  the volume may not be written now (read-only medium, the host refused,
//                       another process owns the folder)
//   kDosWriteFault / kDosReadFault  an I/O error
// and returns these at once: kDosFileNotFound, kDosPathNotFound, kDosAccessDenied (a folder
// where a file is wanted, a link that leads out of the drive).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/services.h"

constexpr int kDosDriveNotReady = 21;

// Names of a volume from its root down to one folder or file; empty = the root.
using VolumePath = std::vector<std::string>;

struct VolumeEntry {
  std::string name;     // the volume's own name (a host folder's UTF-8 name; an image's 8.3 bytes)
  std::string dosName;  // the 8.3 name the program sees: Shift-JIS, upper case, one per folder
  bool folder = false;
  bool hidden = false;  // left out of directory searches, still found by its name
  uint32_t size = 0;    // bytes of a file; 0 for a folder
};

// One open file. A file opened by Create is new and invisible until Commit puts it in the place
// of the old one (whole and on the disk); destroyed without Commit it vanishes and the old file
// stays as it was.
class VolumeFile {
 public:
  virtual ~VolumeFile() = default;
  // done < count only at the end of the file.
  virtual int Read(uint8_t* buffer, size_t count, size_t& done) = 0;
  // done < count with result 0: the disk is full (MS-DOS reports it so; the file is then
  // incomplete and the DOS layer will not commit it).
  virtual int Write(const uint8_t* buffer, size_t count, size_t& done) = 0;
  // Cuts the file at the current position (a DOS write of no bytes).
  virtual int Truncate() = 0;
  // A created file replaces the old one (or appears); an opened file: 0. May be called again
  // after an error the critical-error vector was asked about.
  virtual int Commit() = 0;
};

class Volume {
 public:
  virtual ~Volume() = default;
  // 0 when the disk is in the drive, else kDosDriveNotReady. Called before every DOS call on it.
  virtual int CheckReady() = 0;
  // Every entry of a folder, sorted by dosName (one order on every run), dosNames unique.
  virtual int List(const VolumePath& folder, std::vector<VolumeEntry>& entries) = 0;
  // An existing file, for reading, or for reading and writing in place.
  virtual int Open(const VolumePath& file, bool writing, std::unique_ptr<VolumeFile>& out) = 0;
  // A new file for the DOS name in folder, to replace the entry of that DOS name (if any) on
  // Commit. The new file is open for reading and writing.
  virtual int Create(const VolumePath& folder, const std::string& dosName, std::unique_ptr<VolumeFile>& out) = 0;
  // Removes a file (not a folder).
  virtual int Remove(const VolumePath& file) = 0;

  // Saves that belong together (a song and the directory entry that names it, the songs of an
  // import): from HoldCommits() on, what Commit and Remove change waits in memory, and
  // WriteHeld() puts all of it on the disk at once, or none of it. A volume whose files reach the
  // disk one by one at their commit (a host folder) holds nothing, and these do nothing.
  virtual void HoldCommits() {}
  // 0 when what was held is on the disk (or nothing was), and holding ends; else the error, with
  // what is held kept for a try again.
  virtual int WriteHeld() { return 0; }
  // Gives up what is held: the volume is as its disk is again, and holding ends.
  virtual void DropHeld() {}
};

// The volume of one mounted drive (volume.cpp decides which kind).
struct DriveMount;
std::unique_ptr<Volume> MountVolume(const DriveMount& mount);
