// MS-DOS files, folders and drives over volumes (volume.h: host folders, disk images): DOS paths,
// case-insensitive lookup, current folders, handles, searches, atomic replacement on close and
// the critical-error vector.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/services.h"
#include "machine/volume.h"

// Beyond the codes of services.h (and kDosDriveNotReady of volume.h): an access mode other than
// 0, 1, 2.
constexpr int kDosInvalidAccess = 12;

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
  int Delete(const char* path);
  int FindFirst(const char* pattern, uint16_t attributes, DosFindData& found);
  int FindNext(DosFindData& found);
  uint8_t GetDrive() const;
  void SelectDrive(uint8_t drive);
  int GetCurrentFolder(uint8_t drive, char* buffer) const;
  int ChangeFolder(const char* path);
  // Saves that belong together (services.h: DosBeginSaves, DosEndSaves): every drive holds what
  // is committed from BeginSaves on, and EndSaves writes it, each disk at once, asking the
  // critical-error vector about a disk error (R writes it all again); what a disk could not take
  // is given up, and the first error returned. The program opens and ends a batch itself: a
  // close that held its write on the machine's own guess would have answered "saved" for a write
  // whose failure no later call of the program could be told (nor its save be tried again).
  void BeginSaves();
  int EndSaves();
  // As the program ends: what it left held is written without asking. False when some of it
  // could not be (then given up); lost names the drives.
  bool WriteHeldAtEnd(std::string& lost);

  static constexpr int kMaxOpenFiles = 20;
  static constexpr int16_t kFirstHandle = 5;  // 0..4 are the standard devices

  // Test-only fault hooks. FailWriteAfter(n): the n-th write from now finds the disk full (it
  // stores half its bytes, every later write none) until the hook is set again; 0 = off.
  // FailReads(true): every read is an I/O error (read fault) through the critical-error vector.
  void FailWriteAfter(int writes) {
    failWriteAfter_ = writes;
    diskFull_ = false;
  }
  void FailReads(bool fail) { failReads_ = fail; }
  // Test-only: moves the write-protect tab of a mounted drive while the program runs.
  void WriteProtect(char letter, bool on);
  // Test-only: every Read and Write from now adds {'r' or 'w', bytes asked, bytes moved} to log
  // (nullptr = off).
  struct Transfer {
    char kind;
    uint16_t asked;
    uint16_t done;
    bool operator==(const Transfer&) const = default;
  };
  void LogTransfers(std::vector<Transfer>* log) { transferLog_ = log; }

 private:
  struct Impl;
  struct OpenFile;
  struct ParsedPath;
  bool AskRetry(int drive, bool writing, int code);
  int CheckReady(int drive, bool writing);
  int Parse(const char* path, bool lastIsFolder, bool writing, ParsedPath& out);
  int FindEntry(const ParsedPath& parsed, VolumeEntry& entry);
  OpenFile* FileOf(int16_t handle);
  int ReadBytes(int16_t handle, void* buffer, uint16_t count, uint16_t& done);
  int WriteBytes(int16_t handle, const void* buffer, uint16_t count, uint16_t& done);

  std::unique_ptr<Impl> impl_;
  Cpu& cpu_;
  int failWriteAfter_ = 0;
  bool diskFull_ = false;
  bool failReads_ = false;
  std::vector<Transfer>* transferLog_ = nullptr;
};
