#include "machine/disk_image_container.h"

#include <algorithm>
#include <cstring>

#include "machine/fat_file_system.h"
#include "machine/little_endian.h"

namespace {

// .fdi: eight little-endian words (zero, disk type, header size, data size, bytes per sector,
// sectors per track, heads, cylinders), the header padded to its size, then the sectors.
constexpr size_t kFdiFields = 32;

// .d88: a 17-byte name, 9 reserved bytes, the write-protect mark, the media type, the size of
// the whole file, then the offsets of the tracks (cylinder * 2 + head), 0 for a track not there.
constexpr size_t kD88WriteProtect = 0x1A;
constexpr size_t kD88Media = 0x1B;
constexpr size_t kD88Size = 0x1C;
constexpr size_t kD88Tracks = 0x20;
constexpr size_t kD88MaxTracks = 164;
constexpr uint8_t kD88Protected = 0x10;
// Each sector: C, H, R, N, sectors in this track (16 bits), density, deleted mark, status,
// 5 reserved bytes, data size (16 bits); then the data.
constexpr size_t kD88SectorHeader = 16;

bool StartsWithJump(const std::vector<uint8_t>& file) { return !file.empty() && (file[0] == 0xEB || file[0] == 0xE9); }

bool LooksLikeFdi(const std::vector<uint8_t>& f) {
  if (f.size() < kFdiFields || Le32(f.data()) != 0) return false;
  uint32_t header = Le32(&f[8]), sectorBytes = Le32(&f[16]);
  return header >= kFdiFields && sectorBytes >= 128 && sectorBytes <= 4096 && (sectorBytes & (sectorBytes - 1)) == 0 &&
         Le32(&f[20]) != 0 && Le32(&f[24]) != 0 && Le32(&f[28]) != 0;
}

bool LooksLikeD88(const std::vector<uint8_t>& f) {
  if (f.size() < kD88Tracks + 4) return false;
  if (std::find(f.begin(), f.begin() + 17, 0) == f.begin() + 17) return false;  // the name ends inside its field
  uint8_t protect = f[kD88WriteProtect], media = f[kD88Media];
  if ((protect != 0 && protect != kD88Protected) || (media & 0x0F) != 0 || media > 0x40) return false;
  uint32_t firstTrack = Le32(&f[kD88Tracks]);
  return firstTrack >= kD88Tracks + 4 && firstTrack <= kD88Tracks + 4 * kD88MaxTracks && firstTrack % 4 == 0 &&
         Le32(&f[kD88Size]) > firstTrack;
}

bool Linear(DiskImageContainer& c, size_t start, size_t available, std::string& error) {
  FatGeometry g;
  if (start >= c.file.size() || !ReadBootSector(&c.file[start], c.file.size() - start, g, error)) {
    if (error.empty()) error = "the image holds no boot sector";
    return false;
  }
  size_t bytes = size_t{g.totalSectors} * g.bytesPerSector;
  if (available < bytes) {
    error = "the image is cut short: it holds " + std::to_string(available / g.bytesPerSector) + " of the " +
            std::to_string(g.totalSectors) + " sectors its boot sector counts";
    return false;
  }
  c.bytesPerSector = g.bytesPerSector;
  c.sectors.assign(c.file.begin() + start, c.file.begin() + start + bytes);
  c.readable.assign(g.totalSectors, true);
  c.sectorOffsets.resize(g.totalSectors);
  for (uint32_t s = 0; s < g.totalSectors; ++s) c.sectorOffsets[s] = static_cast<int64_t>(start + size_t{s} * g.bytesPerSector);
  return true;
}

bool OpenFdi(DiskImageContainer& c, std::string& error) {
  const auto& f = c.file;
  uint64_t header = Le32(&f[8]), data = Le32(&f[12]);
  uint64_t geometry = uint64_t{Le32(&f[16])} * Le32(&f[20]) * Le32(&f[24]) * Le32(&f[28]);
  if (data != geometry) {
    error = "the .fdi header's data size does not match its geometry";
    return false;
  }
  if (header + data > f.size()) {
    error = "the .fdi image is cut short: " + std::to_string(f.size()) + " of " + std::to_string(header + data) + " bytes";
    return false;
  }
  return Linear(c, header, data, error);
}

struct D88Sector {
  uint32_t record;
  size_t data;
  uint32_t size;
  bool intact;
};

// The sectors of one track, as far as the file holds them whole. headers gets the place of every
// sector header read (the one that ends the track early too): what the parse depends on.
std::vector<D88Sector> D88Track(const std::vector<uint8_t>& f, size_t at, size_t end, std::vector<size_t>& headers) {
  std::vector<D88Sector> sectors;
  if (at + kD88SectorHeader > end) return sectors;
  uint32_t count = Le16(&f[at + 4]);
  for (uint32_t i = 0; i < count && at + kD88SectorHeader <= end; ++i) {
    headers.push_back(at);
    uint32_t size = Le16(&f[at + 14]);
    if (at + kD88SectorHeader + size > end) break;
    sectors.push_back({f[at + 2], at + kD88SectorHeader, size, f[at + 8] == 0});
    at += kD88SectorHeader + size;
  }
  return sectors;
}

bool OpenD88(DiskImageContainer& c, std::string& error) {
  const auto& f = c.file;
  size_t end = Le32(&f[kD88Size]);
  if (end > f.size()) {
    error = "the .d88 image is cut short: " + std::to_string(f.size()) + " of " + std::to_string(end) + " bytes";
    return false;
  }
  c.writeProtected = f[kD88WriteProtect] == kD88Protected;
  size_t tableEnd = Le32(&f[kD88Tracks]);
  std::vector<std::vector<D88Sector>> tracks;
  std::vector<size_t> headers;
  for (size_t entry = kD88Tracks; entry + 4 <= tableEnd; entry += 4) {
    size_t at = Le32(&f[entry]);
    bool there = at >= tableEnd && at < end;
    tracks.push_back(there ? D88Track(f, at, end, headers) : std::vector<D88Sector>{});
    if (there) headers.push_back(at);  // a track's first header, even when it counts no sectors
  }
  auto boot = std::find_if(tracks[0].begin(), tracks[0].end(), [](const D88Sector& s) { return s.record == 1; });
  FatGeometry g;
  if (boot == tracks[0].end() || !ReadBootSector(&f[boot->data], boot->size, g, error)) {
    if (error.empty()) error = "the .d88 image has no boot sector (track 0, record 1)";
    return false;
  }
  if (boot->size != g.bytesPerSector) {
    error = "the .d88 boot sector's size differs from the sector size it gives";
    return false;
  }
  if (g.sectorsPerTrack == 0 || g.heads == 0) {
    error = "the boot sector gives no sectors per track or heads";
    return false;
  }
  c.bytesPerSector = g.bytesPerSector;
  c.sectors.assign(size_t{g.totalSectors} * g.bytesPerSector, 0);
  c.readable.assign(g.totalSectors, false);
  c.sectorOffsets.assign(g.totalSectors, -1);
  // Bytes of the file that are headers or already given to a sector: a track listed twice, or
  // tracks that overlap, must not make two sectors of one place, nor a sector of a header (a
  // write to one would change the other, or how the file reads the next time).
  std::vector<bool> claimed(f.size(), false);
  std::fill(claimed.begin(), claimed.begin() + static_cast<long>(tableEnd), true);
  for (size_t at : headers)
    std::fill(claimed.begin() + static_cast<long>(at), claimed.begin() + static_cast<long>(std::min(at + kD88SectorHeader, end)), true);
  for (uint32_t s = 0; s < g.totalSectors; ++s) {
    size_t track = s / g.sectorsPerTrack;
    uint32_t record = s % g.sectorsPerTrack + 1;
    if (track >= tracks.size()) break;
    for (const D88Sector& sector : tracks[track]) {
      if (sector.record != record || sector.size != g.bytesPerSector) continue;
      auto from = claimed.begin() + static_cast<long>(sector.data), to = from + sector.size;
      if (std::find(from, to, true) != to) break;
      std::fill(from, to, true);
      std::memcpy(&c.sectors[size_t{s} * g.bytesPerSector], &f[sector.data], g.bytesPerSector);
      c.readable[s] = sector.intact;
      c.sectorOffsets[s] = static_cast<int64_t>(sector.data);
      break;
    }
  }
  return true;
}

}  // namespace

const char* ContainerName(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::kRaw: return "raw";
    case ContainerKind::kFdi: return ".fdi";
    case ContainerKind::kD88: return ".d88";
  }
  return "?";
}

bool OpenContainer(std::vector<uint8_t> file, DiskImageContainer& out, std::string& error) {
  out = {};
  out.file = std::move(file);
  error.clear();
  const auto& f = out.file;
  if (StartsWithJump(f)) {
    out.kind = ContainerKind::kRaw;
    return Linear(out, 0, f.size(), error);
  }
  if (LooksLikeFdi(f)) {
    out.kind = ContainerKind::kFdi;
    return OpenFdi(out, error);
  }
  if (LooksLikeD88(f)) {
    out.kind = ContainerKind::kD88;
    return OpenD88(out, error);
  }
  // A raw image of a disk whose boot sector begins without a jump: its parameters and a size
  // that holds exactly the sectors they count.
  FatGeometry g;
  std::string ignored;
  if (ReadBootSector(f.data(), f.size(), g, ignored) && f.size() == size_t{g.totalSectors} * g.bytesPerSector) {
    out.kind = ContainerKind::kRaw;
    return Linear(out, 0, f.size(), error);
  }
  error = "not a disk image (no FAT boot sector, no .fdi or .d88 header)";
  return false;
}

std::vector<uint8_t> WrapSectors(const DiskImageContainer& c, const std::vector<uint8_t>& sectors) {
  std::vector<uint8_t> file = c.file;
  for (size_t s = 0; s < c.sectorOffsets.size(); ++s) {
    if (c.sectorOffsets[s] < 0) continue;
    std::memcpy(&file[static_cast<size_t>(c.sectorOffsets[s])], &sectors[s * c.bytesPerSector], c.bytesPerSector);
  }
  return file;
}
