// MS-DOS files, folders and drives over host folders: case-insensitive lookup, 8.3 aliases for
// long names, no way out of a drive's folder, atomic replacement on close, critical errors.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/services.h"

struct DriveMount;
class Cpu;

class DosFiles {
 public:
  explicit DosFiles(Cpu& cpu);
  ~DosFiles();
  void Reset(const std::vector<DriveMount>& drives, char currentDrive);

  int Open(const char* path, uint8_t mode, int16_t& handle);
  int Create(const char* path, uint16_t attributes, int16_t& handle);
  int Read(int16_t handle, void* buffer, uint16_t count, uint16_t& done);
  int Write(int16_t handle, const void* buffer, uint16_t count, uint16_t& done);
  int Close(int16_t handle);
  int FindFirst(const char* pattern, uint16_t attributes, DosFindData& found);
  int FindNext(DosFindData& found);
  uint8_t GetDrive() const;
  void SelectDrive(uint8_t drive);
  int GetCurrentFolder(uint8_t drive, char* buffer) const;
  int ChangeFolder(const char* path);

  // Test-only fault hooks: the n-th write from now fails as a full disk (0 = off); reads fail.
  void FailWriteAfter(int writes) { failWriteAfter_ = writes; }
  void FailReads(bool fail) { failReads_ = fail; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Cpu& cpu_;
  int failWriteAfter_ = 0;
  bool failReads_ = false;
};
