// A FAT12/16 file system held in memory as its logical sectors: the boot sector's parameter
// block, the allocation tables, the root folder and subfolders, chains, allocation and free
// space. Nothing here touches the host; a disk image volume loads the sectors from its container
// and writes them back whole.
//
// Damage never crashes or hangs: every chain is walked with a visited mark and every cluster
// number checked against the disk, so a loop, a cluster outside the disk or a size larger than
// its chain is an error (kDosReadFault) of the one file or folder it spoils.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Beyond the codes of services.h: a write that finds no free cluster.
constexpr int kDosDiskFull = 39;

// The disk's layout as its boot sector's parameter block gives it, and what follows from it.
struct FatGeometry {
  uint32_t bytesPerSector = 0;
  uint32_t sectorsPerCluster = 0;
  uint32_t reservedSectors = 0;
  uint32_t fatCount = 0;
  uint32_t rootEntries = 0;
  uint32_t totalSectors = 0;
  uint32_t sectorsPerFat = 0;
  uint32_t sectorsPerTrack = 0;
  uint32_t heads = 0;
  uint8_t media = 0;
  // Derived.
  uint32_t rootSectors = 0;
  uint32_t firstRootSector = 0;
  uint32_t firstDataSector = 0;
  uint32_t clusterCount = 0;  // data clusters, numbered 2 .. clusterCount + 1
  int fatBits = 0;            // 12 or 16

  uint32_t ClusterBytes() const { return bytesPerSector * sectorsPerCluster; }
};

// Reads and checks the parameter block of a boot sector. False, with a line saying why, when the
// sector holds none that a FAT12/16 disk could have.
bool ReadBootSector(const uint8_t* sector, size_t size, FatGeometry& geometry, std::string& error);

// One entry of a folder as DOS sees it.
struct FatEntry {
  std::string name;  // "NAME.EXT" or "NAME": the stored Shift-JIS bytes, ASCII letters upper case
  uint8_t attributes = 0;
  uint32_t size = 0;
  uint16_t firstCluster = 0;
  uint16_t time = 0;  // DOS packed time and date
  uint16_t date = 0;
  bool IsFolder() const { return (attributes & kFatAttributeFolder) != 0; }

  static constexpr uint8_t kFatAttributeReadOnly = 0x01;
  static constexpr uint8_t kFatAttributeHidden = 0x02;
  static constexpr uint8_t kFatAttributeSystem = 0x04;
  static constexpr uint8_t kFatAttributeLabel = 0x08;
  static constexpr uint8_t kFatAttributeFolder = 0x10;
  static constexpr uint8_t kFatAttributeArchive = 0x20;
};

// A folder is named by its first cluster; the root folder is cluster 0, as in a ".." entry.
constexpr uint16_t kFatRootFolder = 0;

class FatFileSystem {
 public:
  // Takes a disk's logical sectors; readable (one flag a sector, may be empty = all) marks the
  // sectors its container holds intact. False, with a line saying why, when the disk cannot be
  // mounted (no parameter block, fewer sectors than it counts, a table or the root unreadable).
  bool Mount(std::vector<uint8_t> sectors, std::vector<bool> readable, std::string& error);

  const FatGeometry& geometry() const { return geometry_; }
  const std::vector<uint8_t>& sectors() const { return sectors_; }

  // The entries of a folder, in the order they stand on the disk ("." and "..", deleted entries,
  // long-name pieces and the volume label left out). 0 or kDosReadFault.
  int List(uint16_t folder, std::vector<FatEntry>& entries) const;
  // The entry of a folder named name ("NAME.EXT", compared as DOS does: ASCII case aside).
  // 0, kDosFileNotFound or kDosReadFault.
  int Find(uint16_t folder, const std::string& name, FatEntry& entry) const;
  // A file's bytes; kDosReadFault when its chain is damaged or shorter than its size.
  int Read(const FatEntry& file, std::vector<uint8_t>& bytes) const;

  // Creates the file or replaces the one of that name with bytes. kDosAccessDenied for a folder,
  // a read-only file or a root folder without a free entry; kDosDiskFull when the bytes do not
  // fit (nothing changes then).
  int Write(uint16_t folder, const std::string& name, const std::vector<uint8_t>& bytes, std::time_t when);
  // The bytes a Write of this name into folder could store at most: free space plus the space of
  // the file it would replace (0 when it could not make the entry at all).
  uint64_t Room(uint16_t folder, const std::string& name) const;
  int Remove(uint16_t folder, const std::string& name);
  // Renames (and moves, for a file) an entry. kDosAccessDenied when the new name exists or a
  // folder would leave its parent.
  int Rename(uint16_t fromFolder, const std::string& from, uint16_t toFolder, const std::string& to);
  int MakeFolder(uint16_t parent, const std::string& name, std::time_t when);
  // Removes an empty folder; kDosAccessDenied when it holds anything.
  int RemoveFolder(uint16_t parent, const std::string& name);

  uint64_t FreeBytes() const;
  // Whether a folder has an unused entry now (a subfolder can also grow, a root cannot).
  bool FolderHasFreeSlot(uint16_t folder) const;

 private:
  struct Slot;
  uint32_t FatEntryAt(uint32_t cluster) const;
  void SetFatEntry(uint32_t cluster, uint32_t value);
  uint32_t EndOfChain() const;
  bool ClusterReadable(uint32_t cluster) const;
  uint8_t* ClusterData(uint32_t cluster);
  const uint8_t* ClusterData(uint32_t cluster) const;
  int Chain(uint16_t first, std::vector<uint16_t>& clusters) const;
  int FolderBytes(uint16_t folder, std::vector<uint8_t*>& entries);
  int FolderSlots(uint16_t folder, std::vector<Slot>& slots) const;
  int FindSlot(uint16_t folder, const std::string& name, Slot& slot) const;
  int FreeSlot(uint16_t folder, uint8_t*& entry);
  int Allocate(uint32_t count, std::vector<uint16_t>& clusters);
  int OwnClusters(const FatEntry& owner, std::vector<uint16_t>& clusters) const;
  void FreeChain(const FatEntry& owner);
  void DeleteEntry(uint16_t folder, size_t offset);
  uint32_t FreeClusters() const;
  void MirrorTables();

  FatGeometry geometry_;
  std::vector<uint8_t> sectors_;
  std::vector<bool> readable_;
};
