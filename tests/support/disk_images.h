// Disk images for the tests: made by mkfs.fat, filled and read back by mtools, checked by
// fsck.fat -n (the field's own tools, independent of ours), and wrapped in the .fdi and .d88
// containers by our own code here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace disk_images {

// A floppy the tests make: mkfs.fat's size in KiB and its layout options.
struct Floppy {
  const char* name;
  uint32_t kib;
  const char* mkfsOptions;
};

// 720 KB 2DD and 1.44 MB 2HD PC disks, the PC-98's 640 KB 2DD and its 1.2 MB 2HD (77 cylinders,
// 2 heads, 8 sectors of 1024 bytes), and a FAT16 disk.
const std::vector<Floppy>& Floppies();
inline void PrintTo(const Floppy& floppy, std::ostream* out) { *out << floppy.name; }
const Floppy& FloppyNamed(const std::string& name);

// Runs a shell command (mtools told to skip its geometry checks); its exit code and output.
struct Shell {
  int exitCode;
  std::string out;
};
Shell Run(const std::string& command);

void MakeImage(const std::filesystem::path& image, const Floppy& floppy);
// mcopy of bytes into the image as dosPath ("SUB/NAME.EXT"); folders made with mmd first.
void PutFile(const std::filesystem::path& image, const std::string& dosPath, const std::vector<uint8_t>& bytes);
void MakeFolder(const std::filesystem::path& image, const std::string& dosPath);
// The bytes of a file in the image as mtools reads it; empty and ok=false when it cannot.
std::vector<uint8_t> GetFile(const std::filesystem::path& image, const std::string& dosPath, bool& ok);
// fsck.fat -n: true when it finds the file system sound (its output in report).
bool Sound(const std::filesystem::path& image, std::string& report);

// The raw sectors of a disk wrapped as .fdi (4096-byte header), or as .d88 (a track table and
// a header before each sector, the sectors of every other track stored in reverse order, so
// the mapping must go by record number). Geometry comes from the boot sector.
std::vector<uint8_t> WrapFdi(const std::vector<uint8_t>& raw);
std::vector<uint8_t> WrapD88(const std::vector<uint8_t>& raw, bool writeProtected = false);
// The sectors back out of a .d88 made by WrapD88 (for mtools and fsck.fat).
std::vector<uint8_t> UnwrapD88(const std::vector<uint8_t>& d88);

std::vector<uint8_t> ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);

}  // namespace disk_images
