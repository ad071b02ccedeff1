/*
 * Makes, fills, reads back and checks FAT disk images through command-line tools, and converts raw
 * images to and from two container formats in memory. Every tool goes through Run(), with its
 * paths passed through Quoted(). Functions that change an image throw with the tool's output when
 * it fails, while GetFile and Sound hand the failure to the caller. Both wrappers take the
 * geometry from LayoutOf, so their input must start with a FAT boot sector.
 */
#include "tests/support/disk_images.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "machine/little_endian.h"

namespace disk_images {

namespace fs = std::filesystem;

namespace {

// Single quotes make the shell take the text literally. A quote inside closes the string, adds an
// escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}


// tracks counts the tracks of all heads together, so the cylinders are tracks / heads.
struct Layout {
  uint32_t sectorBytes, sectorsPerTrack, heads, tracks;
};

// Reads the boot sector's little-endian fields, so raw needs at least 28 bytes. A zero in one of
// them would end in a division by zero here or in WrapFdi.
Layout LayoutOf(const std::vector<uint8_t>& raw) {
  Layout l{Le16(&raw[11]), Le16(&raw[24]), Le16(&raw[26]), 0};
  if (l.sectorBytes == 0 || l.sectorsPerTrack == 0 || l.heads == 0) throw std::runtime_error("no geometry");
  // 1474560 bytes in sectors of 512, 18 to a track, give 160 tracks.
  l.tracks = static_cast<uint32_t>(raw.size() / l.sectorBytes / l.sectorsPerTrack);
  return l;
}

}  // namespace

const std::vector<Floppy>& Floppies() {
  // Built once and kept until the program ends, so the references handed out by FloppyNamed stay
  // valid.
  static const std::vector<Floppy> floppies = {
      {"720K", 720, ""},
      {"1440K", 1440, ""},
      {"PC98-640K", 640, "-g 2/8 -s 2 -r 112 -M 0xFB"},
      {"PC98-1232K", 1232, "-S 1024 -s 1 -g 2/8 -r 192 -M 0xFE"},
      {"FAT16-4M", 4096, "-F 16 -s 1 -g 2/16"},
  };
  return floppies;
}

const Floppy& FloppyNamed(const std::string& name) {
  for (const Floppy& f : Floppies())
    if (name == f.name) return f;
  throw std::runtime_error("no floppy " + name);
}

Shell Run(const std::string& command) {
  // The variables and the redirection hold for one simple command; in "a; b" the first would get
  // the variables and the second the redirection.
  std::string full = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 " + command + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  Shell result{-1, {}};
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  int status = pclose(pipe);
  // -1 stands for a shell that did not exit normally, as it does for a pipe that could not be
  // opened.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void MakeImage(const fs::path& image, const Floppy& floppy) {
  // mkfs.fat -C creates the file itself and refuses one that exists. The options below go in
  // unquoted so that the shell splits them into words.
  fs::remove(image);
  Shell made = Run(std::string("mkfs.fat -C ") + floppy.mkfsOptions + " " + Quoted(image.string()) + " " +
                   std::to_string(floppy.kib));
  if (made.exitCode != 0) throw std::runtime_error("mkfs.fat: " + made.out);
}

void PutFile(const fs::path& image, const std::string& dosPath, const std::vector<uint8_t>& bytes) {
  fs::path source = image.string() + ".put";
  WriteFile(source, bytes);
  Shell copied = Run("mcopy -o -i " + Quoted(image.string()) + " " + Quoted(source.string()) + " " + Quoted("::" + dosPath));
  // Removed before the exit code is looked at, so the staging file does not stay behind when this
  // throws.
  fs::remove(source);
  if (copied.exitCode != 0) throw std::runtime_error("mcopy: " + copied.out);
}

void MakeFolder(const fs::path& image, const std::string& dosPath) {
  Shell made = Run("mmd -i " + Quoted(image.string()) + " " + Quoted("::" + dosPath));
  if (made.exitCode != 0) throw std::runtime_error("mmd: " + made.out);
}

std::vector<uint8_t> GetFile(const fs::path& image, const std::string& dosPath, bool& ok) {
  fs::path target = image.string() + ".get";
  // A file left at this path must not be mistaken for the result of this copy.
  fs::remove(target);
  Shell copied = Run("mcopy -n -i " + Quoted(image.string()) + " " + Quoted("::" + dosPath) + " " + Quoted(target.string()));
  ok = copied.exitCode == 0;
  std::vector<uint8_t> bytes = ok ? ReadFile(target) : std::vector<uint8_t>{};
  fs::remove(target);
  return bytes;
}

bool Sound(const fs::path& image, std::string& report) {
  Shell checked = Run("fsck.fat -n " + Quoted(image.string()));
  report = checked.out;
  return checked.exitCode == 0;
}

std::vector<uint8_t> WrapFdi(const std::vector<uint8_t>& raw) {
  Layout l = LayoutOf(raw);
  const uint32_t header = 4096;
  // The eight fields fill the first 32 bytes; the rest of the header stays zero.
  std::vector<uint8_t> fdi(header, 0);
  // Disk type: 0x90 the 1.2 MB 2HD, 0x30 the 1.44 MB 2HD, 0x10 a 2DD.
  uint32_t type = l.sectorBytes == 1024 ? 0x90 : raw.size() >= 1440 * 1024 ? 0x30 : 0x10;
  uint32_t fields[8] = {0, type, header, static_cast<uint32_t>(raw.size()), l.sectorBytes, l.sectorsPerTrack, l.heads,
                        l.tracks / l.heads};
  for (int i = 0; i < 8; ++i) Put32(&fdi[4 * i], fields[i]);
  fdi.insert(fdi.end(), raw.begin(), raw.end());
  return fdi;
}

std::vector<uint8_t> WrapD88(const std::vector<uint8_t>& raw, bool writeProtected) {
  Layout l = LayoutOf(raw);
  if (l.tracks > 164) throw std::runtime_error("too many tracks for a .d88");
  // The table holds 164 offsets of four bytes from 0x20 on and ends at 0x2B0, where the first
  // track starts.
  const size_t tableEnd = 0x20 + 4 * 164;
  std::vector<uint8_t> d88(tableEnd, 0);
  const char name[] = "TAVIK TEST";
  std::copy(name, name + sizeof name - 1, d88.begin());
  d88[0x1A] = writeProtected ? 0x10 : 0x00;
  d88[0x1B] = l.sectorBytes == 1024 || raw.size() >= 1440 * 1024 ? 0x20 : 0x10;  // 2HD, 2DD
  // The code counts doublings of 128: 512 bytes give 2, 1024 give 3.
  uint8_t sizeCode = 0;
  while ((128u << sizeCode) < l.sectorBytes) ++sizeCode;
  for (uint32_t track = 0; track < l.tracks; ++track) {
    // The current size is where this track's first sector header will go, so it is noted before
    // anything is appended. Entries past the last track stay 0, which ends the loop in UnwrapD88.
    Put32(&d88[0x20 + 4 * track], static_cast<uint32_t>(d88.size()));
    for (uint32_t i = 0; i < l.sectorsPerTrack; ++i) {
      // Records count from 1. With 8 sectors, even tracks store 1 to 8 and odd tracks 8 down to 1.
      uint32_t record = track % 2 == 1 ? l.sectorsPerTrack - i : i + 1;
      uint8_t head[16] = {static_cast<uint8_t>(track / l.heads), static_cast<uint8_t>(track % l.heads),
                          static_cast<uint8_t>(record), sizeCode};
      Put16(head + 4, l.sectorsPerTrack);
      Put16(head + 14, l.sectorBytes);
      d88.insert(d88.end(), head, head + 16);
      // Track 3, record 8, with 8 sectors of 1024 bytes: (3 * 8 + 7) * 1024 = 31744.
      size_t from = (size_t{track} * l.sectorsPerTrack + record - 1) * l.sectorBytes;
      d88.insert(d88.end(), raw.begin() + from, raw.begin() + from + l.sectorBytes);
    }
  }
  Put32(&d88[0x1C], static_cast<uint32_t>(d88.size()));
  return d88;
}

std::vector<uint8_t> UnwrapD88(const std::vector<uint8_t>& d88) {
  std::vector<uint8_t> raw;
  for (size_t entry = 0x20; entry < 0x20 + 4 * 164; entry += 4) {
    size_t at = d88[entry] | d88[entry + 1] << 8 | d88[entry + 2] << 16 | size_t{d88[entry + 3]} << 24;
    if (at == 0) break;
    // Taken from the track's first sector header and used for the whole track, so its sectors must
    // share one size.
    uint32_t count = Le16(&d88[at + 4]), size = Le16(&d88[at + 14]);
    // Sized in full first because the sectors arrive in stored order; each is placed by its record
    // number, record 8 at 7 * size.
    std::vector<uint8_t> track(size_t{count} * size);
    for (uint32_t i = 0; i < count; ++i, at += 16 + size)
      std::copy(d88.begin() + at + 16, d88.begin() + at + 16 + size, track.begin() + (d88[at + 2] - 1) * size);
    raw.insert(raw.end(), track.begin(), track.end());
  }
  return raw;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace disk_images
