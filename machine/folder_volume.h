// A host folder as a drive's volume. Every name is resolved beneath a descriptor of the root
// (folder_beneath.h), files are created beside their final name and renamed over it on commit,
// folders are locked for one writer (folder_lock.h), and the host's refusals are a
// write-protected disk.
#pragma once

#include <memory>
#include <string>

#include "machine/folder_beneath.h"
#include "machine/folder_lock.h"
#include "machine/openat2.h"
#include "machine/volume.h"

class FolderVolume : public Volume {
 public:
  // hostFolder: absolute. readOnly: the drive is mounted write-protected (the DOS layer keeps
  // writes out), so merely reading a folder takes no lock.
  // useOpenat2 = false makes the walk do all resolving (tests of kernels without openat2).
  FolderVolume(const std::string& hostFolder, bool readOnly, bool useOpenat2 = KernelHasOpenat2());

  int CheckReady() override;
  int List(const VolumePath& folder, std::vector<VolumeEntry>& entries) override;
  int Open(const VolumePath& file, bool writing, std::unique_ptr<VolumeFile>& out) override;
  int Create(const VolumePath& folder, const std::string& dosName, std::unique_ptr<VolumeFile>& out) override;
  int Remove(const VolumePath& file) override;

 private:
  int ListOpen(int folderFd, const VolumePath& folder, std::vector<VolumeEntry>& entries) const;
  int UseForWriting(int folderFd, const VolumePath& folder);
  void UseForReading(int folderFd);
  void RemoveStaleSaves(int folderFd) const;

  Beneath beneath_;
  std::string rootPath_;
  bool readOnly_;
  FolderLocks locks_;
  unsigned tempCounter_ = 0;
};

// Created files are written under this prefix beside their final name; listings never show them.
inline constexpr const char* kFolderSavePrefix = ".tavik-save-";
// Removes the save files of a folder (open as folderFd) that a killed process left (disk images
// are saved the same way beside themselves).
void RemoveKilledSaves(int folderFd);
// The one rule for what a killed process leaves: a name "<prefix><pid>-..." whose process is
// gone (not this one, not one alive). The export's partial renders and scratch folders keep it.
bool LeftByAGoneProcess(const std::string& name, const std::string& prefix);
