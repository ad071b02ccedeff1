// The files floppy disks are kept in: a raw image (the sectors in order), an .fdi image (a
// header of its own, then the sectors in order) and a .d88 image (a track table, then each
// track's sectors, each behind a header with its cylinder, head, record and size). Recognised by
// content, whatever the file is called; the logical sectors are mapped from the container by the
// geometry of the disk's boot sector, and written back into the same container, byte for byte
// the same outside the sectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ContainerKind { kRaw, kFdi, kD88 };

const char* ContainerName(ContainerKind kind);

struct DiskImageContainer {
  ContainerKind kind = ContainerKind::kRaw;
  uint32_t bytesPerSector = 0;
  // The disk's logical sectors in order, and which of them the container holds intact (a .d88
  // track may lack a sector or record it with an error mark).
  std::vector<uint8_t> sectors;
  std::vector<bool> readable;
  bool writeProtected = false;  // the .d88 header's write-protect mark

  std::vector<uint8_t> file;           // the container as read
  std::vector<int64_t> sectorOffsets;  // logical sector -> offset of its bytes in file, -1 none
};

// Recognises a container and maps its sectors. False, with one line saying why, when the bytes
// are no disk image this can read (unknown or truncated container, no FAT boot sector).
bool OpenContainer(std::vector<uint8_t> file, DiskImageContainer& out, std::string& error);

// The container's bytes with these logical sectors (the same count and size) in their places.
std::vector<uint8_t> WrapSectors(const DiskImageContainer& container, const std::vector<uint8_t>& sectors);
