// Whole files between the disk and far memory, and moves between drives and folders.
#include "library/song_files.h"

#include <cstring>

#include "machine/services.h"

namespace {

constexpr uint32_t kPieceBytes = 32768;

}  // namespace

int LoadFile(const char* name, uint8_t* buffer, uint32_t& size, uint32_t maximum) {
  size = 0;
  int16_t handle;
  int result = DosOpen(name, 0, handle);
  if (result != 0) return result;
  uint32_t remaining = maximum;
  while (remaining > 0) {
    uint32_t piece = remaining < kPieceBytes ? remaining : kPieceBytes;
    remaining -= piece;
    uint16_t got = 0;
    if (DosRead(handle, buffer, static_cast<uint16_t>(piece), got) != 0) got = 0;  // as the end
    if (got == 0) break;
    size += got;
    buffer += got;  // far memory runs straight across 64 KB boundaries
  }
  return DosClose(handle);
}

int SaveFile(const char* name, const uint8_t* buffer, uint32_t length) {
  int16_t handle;
  int result = DosCreate(name, kDosAttributeNormal, handle);
  if (result != 0) return result;
  uint32_t remaining = length;
  while (remaining > 0) {
    uint32_t piece = remaining < kPieceBytes ? remaining : kPieceBytes;
    uint16_t written = 0;
    result = DosWrite(handle, buffer, static_cast<uint16_t>(piece), written);
    // A full disk writes fewer bytes than asked without an error: that is a failed save too.
    if (result == 0 && written != piece) result = kDosWriteFault;
    if (result != 0) {
      DosClose(handle);
      return result;
    }
    remaining -= piece;
    buffer += piece;
  }
  return DosClose(handle);
}

int ChangeFolder(const char* path, char* record) {
  record[0] = static_cast<char>(DosGetDrive() + 0x40);
  record[1] = ':';
  record[2] = '\\';
  record[3] = '\0';
  if (path[0] != '\0' && path[1] == ':') {
    int drive = (path[0] & 0x5F) - 0x40;  // A and a both give 1
    if (drive < 1 || drive > 26) return -1;
    DosSelectDrive(static_cast<uint8_t>(drive));
    if (DosGetDrive() != drive) return -1;
    path += 2;
  }
  if (DosGetCurrentFolder(0, record + 3) != 0) record[3] = '\0';
  if (path[0] == '\0') return 0;
  if (DosChangeFolder(path) == 0) return 0;
  DosSelectDrive(static_cast<uint8_t>((record[0] & 0x5F) - 0x40));
  return -1;
}

int RestoreFolder(const char* record) {
  int result = DosChangeFolder(record + 2);
  DosSelectDrive(static_cast<uint8_t>((record[0] & 0x5F) - 0x40));
  return result == 0 ? 0 : -1;
}

void SongFileName(char* name, int songNumber) {
  std::strcpy(name, "PIANO000.FIL");
  name[6] = static_cast<char>(((songNumber / 10) % 10) | 0x30);
  name[7] = static_cast<char>((songNumber % 10) | 0x30);
}
