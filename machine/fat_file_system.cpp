/*
 * Works on a FAT12 or FAT16 disk held whole in memory: it checks the boot sector, then finds,
 * reads, writes, renames and removes files and folders directly in the sector bytes. Mount has to
 * succeed first, because the layout, the bytes and the map of readable sectors it stores serve the
 * later calls. A folder is named by its first cluster or by kFatRootFolder; a lookup follows its
 * cluster chain, drops unused entries and compares names. Changes go to the first allocation
 * table, and a successful change ends by copying that table over the others. Results are 0 or a
 * DOS error code.
 */
#include "machine/fat_file_system.h"

#include <algorithm>
#include <cstring>

#include "machine/dos_names.h"
#include "machine/little_endian.h"
#include "machine/services.h"

namespace {

constexpr uint32_t kEntryBytes = 32;
constexpr uint8_t kEntryEnd = 0x00;      // this entry and every one after it are unused
constexpr uint8_t kEntryDeleted = 0xE5;
constexpr uint8_t kEntryKanjiE5 = 0x05;  // a name whose first byte really is 0xE5 (a lead byte)
// An attribute byte with this value marks an entry that holds part of a long name, not a file.
constexpr uint8_t kLongNamePiece = 0x0F;
// FAT12 disks hold fewer than 4085 clusters, FAT16 disks fewer than 65525.
constexpr uint32_t kFat12Limit = 4085;
constexpr uint32_t kFat16Limit = 65525;


// Clearing the lowest set bit leaves 0 only for a power of two: 512 & 511 is 0, but 768 & 767 is
// 512. Zero would pass that test too, so low must be at least 1.
bool PowerOfTwoIn(uint32_t value, uint32_t low, uint32_t high) {
  return value >= low && value <= high && (value & (value - 1)) == 0;
}

// The name of a stored entry as DOS shows it.
std::string EntryName(const uint8_t* entry) {
  // Strips the blanks that pad a field. For an all-blank field the search gives npos, npos + 1
  // wraps to 0, and the whole text is erased.
  auto field = [&](int from, int length) {
    std::string text(reinterpret_cast<const char*>(entry + from), length);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  };
  std::string name = field(0, 8);
  if (!name.empty() && static_cast<uint8_t>(name[0]) == kEntryKanjiE5) name[0] = static_cast<char>(kEntryDeleted);
  std::string extension = field(8, 3);
  std::string shown = extension.empty() ? name : name + "." + extension;
  return dosnames::UpperAscii(shown);
}

// The 11 stored bytes of a name ("NAME.EXT" as DOS reads it).
void StoreName(uint8_t* entry, const std::string& name) {
  // FcbForm pads name and extension with blanks to exactly 11 bytes, so the copy below fills both
  // fields and leaves no byte of an older name.
  std::string fcb = dosnames::FcbForm(dosnames::UpperAscii(name));
  std::memcpy(entry, fcb.data(), 11);
  // A lead byte 0xE5 stored as it is would read as a deleted entry; EntryName turns the 0x05 back.
  if (entry[0] == kEntryDeleted) entry[0] = kEntryKanjiE5;
}

// Packs local time into two 16-bit words. Seconds are halved, so odd ones are lost: 13:45:31
// becomes 13 << 11 | 45 << 5 | 15 = 0x6DAF.
void Stamp(uint8_t* entry, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  // tm_year counts from 1900 and the stored year from 1980 in 7 bits, so dates outside 1980 to
  // 2107 are held at the nearest of those years.
  int year = std::clamp(local.tm_year - 80, 0, 127);
  Put16(entry + 22, static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2));
  Put16(entry + 24, static_cast<uint32_t>(year << 9 | (local.tm_mon + 1) << 5 | local.tm_mday));
}

FatEntry ParseEntry(const uint8_t* entry) {
  FatEntry e;
  e.name = EntryName(entry);
  e.attributes = entry[11];
  e.time = Le16(entry + 22);
  e.date = Le16(entry + 24);
  e.firstCluster = Le16(entry + 26);
  e.size = Le32(entry + 28);
  return e;
}

}  // namespace

// Fills g from the boot sector and works out where the tables, the root folder and the data begin.
// On false, error says why and g may be only partly filled.
bool ReadBootSector(const uint8_t* sector, size_t size, FatGeometry& g, std::string& error) {
  g = {};
  if (size < 64) {
    error = "the disk is too short to hold a boot sector";
    return false;
  }
  g.bytesPerSector = Le16(sector + 11);
  g.sectorsPerCluster = sector[13];
  g.reservedSectors = Le16(sector + 14);
  g.fatCount = sector[16];
  g.rootEntries = Le16(sector + 17);
  // The 16-bit count is 0 when the disk has too many sectors for it; the 32-bit field then holds
  // the number.
  g.totalSectors = Le16(sector + 19) != 0 ? Le16(sector + 19) : Le32(sector + 32);
  g.media = sector[21];
  g.sectorsPerFat = Le16(sector + 22);
  g.sectorsPerTrack = Le16(sector + 24);
  g.heads = Le16(sector + 26);
  // The empty string means "no fault found" in the chain below, so text left by the caller must go
  // first. The first failing field gives its name to the message.
  error.clear();
  if (!PowerOfTwoIn(g.bytesPerSector, 128, 4096)) error = "bytes per sector";
  else if (!PowerOfTwoIn(g.sectorsPerCluster, 1, 128)) error = "sectors per cluster";
  else if (g.reservedSectors == 0) error = "reserved sectors";
  else if (g.fatCount == 0 || g.fatCount > 4) error = "number of allocation tables";
  else if (g.rootEntries == 0) error = "root folder entries";
  else if (g.sectorsPerFat == 0) error = "sectors per allocation table";
  else if (g.media != 0xF0 && g.media < 0xF8) error = "media byte";
  if (!error.empty()) {
    error = "the boot sector holds no FAT disk parameters (" + error + ")";
    return false;
  }
  // Rounds up to whole sectors: 224 entries of 32 bytes are 7168 bytes, or 14 sectors of 512. With
  // 1 reserved sector and 2 tables of 9, the root starts at sector 19 and the data at 33.
  g.rootSectors = (g.rootEntries * kEntryBytes + g.bytesPerSector - 1) / g.bytesPerSector;
  g.firstRootSector = g.reservedSectors + g.fatCount * g.sectorsPerFat;
  g.firstDataSector = g.firstRootSector + g.rootSectors;
  if (g.totalSectors <= g.firstDataSector) {
    error = "the boot sector's disk has no room for data";
    return false;
  }
  // Sectors left over at the end that do not fill a cluster are dropped, so a data area smaller
  // than one cluster gives 0 here. 2880 sectors with data from 33 and one sector per cluster give
  // 2847 clusters.
  g.clusterCount = (g.totalSectors - g.firstDataSector) / g.sectorsPerCluster;
  if (g.clusterCount == 0 || g.clusterCount >= kFat16Limit) {
    error = g.clusterCount == 0 ? "the boot sector's disk has no room for data"
                                : "the disk is larger than a FAT12 or FAT16 disk";
    return false;
  }
  // The cluster count alone decides the width of a table entry; 2847 clusters mean 12 bits.
  g.fatBits = g.clusterCount < kFat12Limit ? 12 : 16;
  // Cluster numbers start at 2, so the table needs two entries more than there are clusters. 9
  // sectors of 512 bytes hold 36864 bits, enough for 2849 entries of 12 bits (34188).
  uint64_t tableBits = uint64_t{g.sectorsPerFat} * g.bytesPerSector * 8;
  if (tableBits < uint64_t{g.clusterCount + 2} * g.fatBits) {
    error = "the boot sector's allocation table is too small for its disk";
    return false;
  }
  return true;
}

// Where an entry stands in sectors_, and what it says.
struct FatFileSystem::Slot {
  // Counted from the start of sectors_, not of the folder, so it finds the entry without walking
  // the folder again.
  size_t offset = 0;
  FatEntry entry;
};

// Takes over the image and its map of readable sectors. Unreadable data sectors do not stop the
// mount; they show up later, when a chain reaches them.
bool FatFileSystem::Mount(std::vector<uint8_t> sectors, std::vector<bool> readable, std::string& error) {
  if (!ReadBootSector(sectors.data(), sectors.size(), geometry_, error)) return false;
  const FatGeometry& g = geometry_;
  // A longer image is accepted, a shorter one refused: later code computes addresses from the
  // geometry without comparing them with the size of sectors_.
  if (sectors.size() / g.bytesPerSector < g.totalSectors) {
    error = "the image holds " + std::to_string(sectors.size() / g.bytesPerSector) + " of the " +
            std::to_string(g.totalSectors) + " sectors its boot sector counts";
    return false;
  }
  // An empty map means that every sector can be read. In a map that is merely too short, the
  // sectors it does not cover count as unreadable.
  if (readable.empty()) readable.assign(g.totalSectors, true);
  readable.resize(g.totalSectors, false);
  // The tables and the root folder are used later without a look at readable_, so each of their
  // sectors has to be good now.
  for (uint32_t s = 0; s < g.firstDataSector; ++s) {
    if (!readable[s]) {
      error = "sector " + std::to_string(s) + " of the allocation tables or the root folder is unreadable";
      return false;
    }
  }
  sectors_ = std::move(sectors);
  readable_ = std::move(readable);
  return true;
}

uint32_t FatFileSystem::FatEntryAt(uint32_t cluster) const {
  const uint8_t* table = sectors_.data() + size_t{geometry_.reservedSectors} * geometry_.bytesPerSector;
  if (geometry_.fatBits == 16) return Le16(table + 2 * cluster);
  // Two FAT12 entries share three bytes, so entry n starts at byte n + n / 2. Entry 4 is the low
  // 12 bits of the word at byte 6, entry 5 the high 12 bits of the word at byte 7.
  uint16_t pair = Le16(table + cluster + cluster / 2);
  return (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
}

// Changes the first table only; the public method that caused the change must call MirrorTables
// before it reports success.
void FatFileSystem::SetFatEntry(uint32_t cluster, uint32_t value) {
  uint8_t* table = sectors_.data() + size_t{geometry_.reservedSectors} * geometry_.bytesPerSector;
  if (geometry_.fatBits == 16) {
    Put16(table + 2 * cluster, value);
    return;
  }
  uint8_t* at = table + cluster + cluster / 2;
  uint16_t pair = Le16(at);
  // The other 4 bits of the word belong to the neighbouring entry and must survive. Storing 0xABC
  // over the word 0x1237 gives 0xABC7 for an odd cluster and 0x1ABC for an even one.
  pair = (cluster & 1) != 0 ? static_cast<uint16_t>((pair & 0x000F) | (value & 0x0FFF) << 4)
                            : static_cast<uint16_t>((pair & 0xF000) | (value & 0x0FFF));
  Put16(at, pair);
}

uint32_t FatFileSystem::EndOfChain() const { return geometry_.fatBits == 16 ? 0xFFFF : 0x0FFF; }

// One bad sector spoils the whole cluster. The cluster must lie within 2 to clusterCount + 1, as
// the index into readable_ is not checked here.
bool FatFileSystem::ClusterReadable(uint32_t cluster) const {
  uint32_t first = geometry_.firstDataSector + (cluster - 2) * geometry_.sectorsPerCluster;
  for (uint32_t s = first; s < first + geometry_.sectorsPerCluster; ++s)
    if (!readable_[s]) return false;
  return true;
}

// Cluster 2 is the first of the data area. With data from sector 33 and one 512-byte sector per
// cluster, cluster 5 is sector 36, at byte 18432. The caller vouches for the number.
uint8_t* FatFileSystem::ClusterData(uint32_t cluster) {
  return sectors_.data() +
         (size_t{geometry_.firstDataSector} + size_t{cluster - 2} * geometry_.sectorsPerCluster) * geometry_.bytesPerSector;
}

const uint8_t* FatFileSystem::ClusterData(uint32_t cluster) const {
  return const_cast<FatFileSystem*>(this)->ClusterData(cluster);
}

// The clusters of a chain, every one checked: inside the disk, readable, met once. A chain ends
// at a value from 0xFF8 (0xFFF8 on FAT16) up; a free, reserved or bad mark inside it is damage.
int FatFileSystem::Chain(uint16_t first, std::vector<uint16_t>& clusters) const {
  clusters.clear();
  // First cluster 0 is how an empty file is stored: a sound chain with no clusters.
  if (first == 0) return 0;
  const uint32_t last = geometry_.clusterCount + 1;
  // The last eight values all end a chain; only the highest of them, EndOfChain(), is written
  // here.
  const uint32_t endFrom = EndOfChain() - 7;
  std::vector<bool> seen(last + 1, false);
  uint32_t cluster = first;
  for (;;) {
    // The range test must come first, since it guards the index into seen and the lookup in
    // ClusterReadable. The seen test ends a chain that loops back on itself.
    if (cluster < 2 || cluster > last || seen[cluster] || !ClusterReadable(cluster)) return kDosReadFault;
    seen[cluster] = true;
    clusters.push_back(static_cast<uint16_t>(cluster));
    uint32_t next = FatEntryAt(cluster);
    if (next >= endFrom) return 0;
    cluster = next;
  }
}

// The offsets of every 32-byte entry of a folder, in order.
int FatFileSystem::FolderBytes(uint16_t folder, std::vector<uint8_t*>& entries) {
  // The pointers lead straight into sectors_, so writing through them changes the disk. Deleted
  // entries, end marks and long-name pieces are included; callers sort them out.
  entries.clear();
  if (folder == kFatRootFolder) {
    // The root folder is a fixed area before the data and has no chain to follow.
    uint8_t* root = sectors_.data() + size_t{geometry_.firstRootSector} * geometry_.bytesPerSector;
    for (uint32_t i = 0; i < geometry_.rootEntries; ++i) entries.push_back(root + i * kEntryBytes);
    return 0;
  }
  std::vector<uint16_t> clusters;
  if (int error = Chain(folder, clusters); error != 0) return error;
  const uint32_t perCluster = geometry_.ClusterBytes() / kEntryBytes;
  for (uint16_t cluster : clusters)
    for (uint32_t i = 0; i < perCluster; ++i) entries.push_back(ClusterData(cluster) + i * kEntryBytes);
  return 0;
}

int FatFileSystem::FolderSlots(uint16_t folder, std::vector<Slot>& slots) const {
  slots.clear();
  std::vector<uint8_t*> entries;
  if (int error = const_cast<FatFileSystem*>(this)->FolderBytes(folder, entries); error != 0) return error;
  for (const uint8_t* entry : entries) {
    // Bytes after the end mark may be leftovers and must not be read as entries.
    if (entry[0] == kEntryEnd) break;
    // The "." and ".." entries are left out here, so a folder that holds nothing else lists as
    // empty, which RemoveFolder relies on.
    if (entry[0] == kEntryDeleted || entry[0] == '.') continue;
    if (entry[11] == kLongNamePiece || (entry[11] & FatEntry::kFatAttributeLabel) != 0) continue;
    slots.push_back({static_cast<size_t>(entry - sectors_.data()), ParseEntry(entry)});
  }
  return 0;
}

int FatFileSystem::List(uint16_t folder, std::vector<FatEntry>& entries) const {
  entries.clear();
  std::vector<Slot> slots;
  if (int error = FolderSlots(folder, slots); error != 0) return error;
  for (auto& slot : slots) entries.push_back(std::move(slot.entry));
  return 0;
}

int FatFileSystem::FindSlot(uint16_t folder, const std::string& name, Slot& slot) const {
  std::vector<Slot> slots;
  if (int error = FolderSlots(folder, slots); error != 0) return error;
  // Stored names are shown in upper case by EntryName, so folding the wanted name makes the
  // comparison ignore ASCII case.
  const std::string wanted = dosnames::UpperAscii(name);
  for (auto& s : slots) {
    if (s.entry.name == wanted) {
      slot = std::move(s);
      return 0;
    }
  }
  // This code means the folder was read to its end without a match. A damaged folder gives another
  // code, and callers that create names depend on the difference.
  return kDosFileNotFound;
}

int FatFileSystem::Find(uint16_t folder, const std::string& name, FatEntry& entry) const {
  Slot slot;
  if (int error = FindSlot(folder, name, slot); error != 0) return error;
  entry = std::move(slot.entry);
  return 0;
}

int FatFileSystem::Read(const FatEntry& file, std::vector<uint8_t>& bytes) const {
  bytes.clear();
  std::vector<uint16_t> clusters;
  if (int error = Chain(file.firstCluster, clusters); error != 0) return error;
  const uint32_t clusterBytes = geometry_.ClusterBytes();
  // A chain too short for the recorded size is damage; one that is too long is read up to the
  // size.
  if (uint64_t{clusters.size()} * clusterBytes < file.size) return kDosReadFault;
  bytes.reserve(file.size);
  for (uint16_t cluster : clusters) {
    // The last cluster is taken only in part: 1300 bytes in clusters of 512 come as 512, 512 and
    // 276.
    size_t take = std::min<size_t>(clusterBytes, file.size - bytes.size());
    bytes.insert(bytes.end(), ClusterData(cluster), ClusterData(cluster) + take);
    if (bytes.size() == file.size) break;
  }
  return 0;
}

uint32_t FatFileSystem::FreeClusters() const {
  uint32_t count = 0;
  // The test must stay the same as in Allocate, or Room would promise clusters that Allocate
  // cannot find.
  for (uint32_t c = 2; c <= geometry_.clusterCount + 1; ++c)
    if (FatEntryAt(c) == 0 && ClusterReadable(c)) ++count;
  return count;
}

uint64_t FatFileSystem::FreeBytes() const { return uint64_t{FreeClusters()} * geometry_.ClusterBytes(); }

// The lowest free clusters, linked into one chain (nothing changes when too few are free).
int FatFileSystem::Allocate(uint32_t count, std::vector<uint16_t>& clusters) {
  clusters.clear();
  // Only collects; the table is untouched until enough clusters are found. A count of 0 succeeds
  // with an empty list.
  for (uint32_t c = 2; c <= geometry_.clusterCount + 1 && clusters.size() < count; ++c)
    if (FatEntryAt(c) == 0 && ClusterReadable(c)) clusters.push_back(static_cast<uint16_t>(c));
  if (clusters.size() < count) {
    clusters.clear();
    return kDosDiskFull;
  }
  // Each cluster points to the next and the last gets the end mark: 5, 7, 8 are stored as 5 -> 7,
  // 7 -> 8, 8 -> end.
  for (size_t i = 0; i < clusters.size(); ++i)
    SetFatEntry(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : EndOfChain());
  return 0;
}

// The clusters of an entry that are surely its own: a sound chain, as many clusters as its size
// needs (a file; a folder: any). A damaged chain counts none: its clusters may be another file's.
int FatFileSystem::OwnClusters(const FatEntry& owner, std::vector<uint16_t>& clusters) const {
  if (int error = Chain(owner.firstCluster, clusters); error != 0) return error;
  const uint64_t clusterBytes = geometry_.ClusterBytes();
  // The size is rounded up to whole clusters: 1025 bytes in clusters of 512 need exactly 3.
  // Folders skip the test because their entries carry no useful size.
  if (!owner.IsFolder() && clusters.size() != (owner.size + clusterBytes - 1) / clusterBytes) {
    clusters.clear();
    return kDosReadFault;
  }
  return 0;
}

// A damaged chain stays allocated: lost clusters harm nothing that still reads.
void FatFileSystem::FreeChain(const FatEntry& owner) {
  std::vector<uint16_t> clusters;
  OwnClusters(owner, clusters);
  for (uint16_t cluster : clusters) SetFatEntry(cluster, 0);
}

bool FatFileSystem::FolderHasFreeSlot(uint16_t folder) const {
  std::vector<uint8_t*> entries;
  // A folder that cannot be read counts as having no free slot.
  if (const_cast<FatFileSystem*>(this)->FolderBytes(folder, entries) != 0) return false;
  return std::any_of(entries.begin(), entries.end(),
                     [](const uint8_t* e) { return e[0] == kEntryEnd || e[0] == kEntryDeleted; });
}

// An unused entry of a folder; a full subfolder grows by one cleared cluster, a full root cannot.
int FatFileSystem::FreeSlot(uint16_t folder, uint8_t*& entry) {
  std::vector<uint8_t*> entries;
  if (int error = FolderBytes(folder, entries); error != 0) return error;
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = entries[i];
    if (e[0] == kEntryEnd || e[0] == kEntryDeleted) {
      // Whatever stands after the end mark is unused: it stays hidden behind a new end mark.
      if (e[0] == kEntryEnd && i + 1 < entries.size()) entries[i + 1][0] = kEntryEnd;
      // The slot still looks unused; the caller must fill it before anything asks for a free slot
      // again.
      entry = e;
      return 0;
    }
  }
  if (folder == kFatRootFolder) return kDosAccessDenied;
  std::vector<uint16_t> chain, added;
  if (int error = Chain(folder, chain); error != 0) return error;
  // The cluster is taken before the folder's chain is touched, so a full disk leaves the folder as
  // it was.
  if (int error = Allocate(1, added); error != 0) return error;
  SetFatEntry(chain.back(), added[0]);
  // Zeroed entries start with the end mark, so old file data in the cluster is not taken for
  // names.
  std::memset(ClusterData(added[0]), 0, geometry_.ClusterBytes());
  entry = ClusterData(added[0]);
  return 0;
}

// Marks an entry and the long-name pieces before it deleted: a piece left behind would belong to
// no name (or to the next file put in the slot after it).
void FatFileSystem::DeleteEntry(uint16_t folder, size_t offset) {
  std::vector<uint8_t*> entries;
  uint8_t* target = sectors_.data() + offset;
  if (FolderBytes(folder, entries) == 0) {
    // Steps back through the folder's own order, not through memory: the entry before this one may
    // stand in a different cluster.
    auto at = std::find(entries.begin(), entries.end(), target);
    while (at != entries.end() && at != entries.begin() && (*(at - 1))[11] == kLongNamePiece &&
           (*(at - 1))[0] != kEntryDeleted && (*(at - 1))[0] != kEntryEnd) {
      --at;
      (*at)[0] = kEntryDeleted;
    }
  }
  *target = kEntryDeleted;
}

// The largest size in bytes that Write could store under this name, or 0 where the name or folder
// rules it out.
uint64_t FatFileSystem::Room(uint16_t folder, const std::string& name) const {
  Slot old;
  uint64_t clusters = FreeClusters();
  int found = FindSlot(folder, name, old);
  if (found == 0) {
    if (old.entry.IsFolder() || (old.entry.attributes & FatEntry::kFatAttributeReadOnly) != 0) return 0;
    std::vector<uint16_t> own;
    OwnClusters(old.entry, own);
    // Replacing a file gives its clusters back first, so they count as room: 10 free and 3 of its
    // own make 13.
    clusters += own.size();
  } else if (found != kDosFileNotFound) {
    return 0;
  } else if (!FolderHasFreeSlot(folder)) {
    if (folder == kFatRootFolder || clusters == 0) return 0;
    --clusters;  // the folder's own new cluster
  }
  return clusters * geometry_.ClusterBytes();
}

int FatFileSystem::Write(uint16_t folder, const std::string& name, const std::vector<uint8_t>& bytes,
                         std::time_t when) {
  Slot old;
  int found = FindSlot(folder, name, old);
  if (found != 0 && found != kDosFileNotFound) return found;
  if (found == 0 && (old.entry.IsFolder() || (old.entry.attributes & FatEntry::kFatAttributeReadOnly) != 0))
    return kDosAccessDenied;
  // Room would give 0 here and the caller would see a full disk; a full root folder is reported as
  // access denied instead.
  if (found != 0 && folder == kFatRootFolder && !FolderHasFreeSlot(folder)) return kDosAccessDenied;
  // Checked before the first change, so a file that does not fit leaves the old one intact. An
  // empty file passes even when Room is 0.
  if (bytes.size() > Room(folder, name)) return kDosDiskFull;
  // The whole image is written back at once, so the old chain may go before the new one is laid.
  uint8_t* entry = nullptr;
  // A replaced file keeps its entry, and with it the stored name and any long-name pieces before
  // it; a new file needs a free slot.
  if (found == 0) {
    FreeChain(old.entry);
    entry = sectors_.data() + old.offset;
  } else if (int error = FreeSlot(folder, entry); error != 0) {
    return error;
  }
  const uint32_t clusterBytes = geometry_.ClusterBytes();
  std::vector<uint16_t> clusters;
  // Rounds up to whole clusters; an empty file asks for none and later gets first cluster 0.
  if (int error = Allocate(static_cast<uint32_t>((bytes.size() + clusterBytes - 1) / clusterBytes), clusters);
      error != 0)
    return error;
  for (size_t i = 0; i < clusters.size(); ++i) {
    size_t from = i * clusterBytes;
    size_t take = std::min<size_t>(clusterBytes, bytes.size() - from);
    uint8_t* data = ClusterData(clusters[i]);
    std::memcpy(data, bytes.data() + from, take);
    // Clears the rest of the last cluster, so that bytes of an earlier file do not remain behind
    // the new data.
    std::memset(data + take, 0, clusterBytes - take);
  }
  if (found != 0) {
    // A reused slot still holds the fields of its deleted entry.
    std::memset(entry, 0, kEntryBytes);
    StoreName(entry, name);
  }
  // A replaced file keeps its hidden (0x02) and system (0x04) bits; the archive bit is set on
  // every write.
  entry[11] = FatEntry::kFatAttributeArchive | (found == 0 ? entry[11] & 0x06 : 0);
  Stamp(entry, when);
  Put16(entry + 26, clusters.empty() ? 0 : clusters[0]);
  Put32(entry + 28, static_cast<uint32_t>(bytes.size()));
  MirrorTables();
  return 0;
}

int FatFileSystem::Remove(uint16_t folder, const std::string& name) {
  Slot slot;
  if (int error = FindSlot(folder, name, slot); error != 0) return error;
  if (slot.entry.IsFolder() || (slot.entry.attributes & FatEntry::kFatAttributeReadOnly) != 0) return kDosAccessDenied;
  // slot.entry is a copy, so the first cluster is still known whatever happens to the stored
  // entry.
  FreeChain(slot.entry);
  DeleteEntry(folder, slot.offset);
  MirrorTables();
  return 0;
}

int FatFileSystem::Rename(uint16_t fromFolder, const std::string& from, uint16_t toFolder, const std::string& to) {
  Slot source, clash;
  if (int error = FindSlot(fromFolder, from, source); error != 0) return error;
  // Only "not found" lets the rename go on. A name that differs from the old one just in ASCII
  // case finds the file itself and is refused.
  if (int found = FindSlot(toFolder, to, clash); found != kDosFileNotFound) return found == 0 ? kDosAccessDenied : found;
  // The ".." entry inside a folder holds its parent's cluster, which a move to another parent
  // would leave wrong.
  if (fromFolder != toFolder && source.entry.IsFolder()) return kDosAccessDenied;
  // The entry moves to a new slot (the long name of the old one goes with the old name).
  uint8_t copy[kEntryBytes];
  std::memcpy(copy, sectors_.data() + source.offset, kEntryBytes);
  // Deleting first frees a slot, so a rename within a completely full folder still works; the copy
  // above keeps the entry for the new place.
  DeleteEntry(fromFolder, source.offset);
  uint8_t* entry = nullptr;
  if (int error = FreeSlot(toFolder, entry); error != 0) {
    std::memcpy(sectors_.data() + source.offset, copy, kEntryBytes);
    return error;
  }
  // Attributes, time, first cluster and size move along unchanged; only the 11 name bytes are
  // replaced, and no file data is touched.
  std::memcpy(entry, copy, kEntryBytes);
  StoreName(entry, to);
  MirrorTables();
  return 0;
}

int FatFileSystem::MakeFolder(uint16_t parent, const std::string& name, std::time_t when) {
  Slot clash;
  if (int found = FindSlot(parent, name, clash); found != kDosFileNotFound) return found == 0 ? kDosAccessDenied : found;
  // A full parent needs two clusters, one for itself to grow and one for the new folder. With a
  // slot free, one is enough, and Allocate checks for that.
  if (!FolderHasFreeSlot(parent) && (parent == kFatRootFolder || FreeClusters() < 2))
    return parent == kFatRootFolder ? kDosAccessDenied : kDosDiskFull;
  std::vector<uint16_t> own;
  if (int error = Allocate(1, own); error != 0) return error;
  uint8_t* entry = nullptr;
  if (int error = FreeSlot(parent, entry); error != 0) {
    // Gives the cluster back, which returns the first table to what its copies still say.
    SetFatEntry(own[0], 0);
    return error;
  }
  uint8_t* data = ClusterData(own[0]);
  std::memset(data, 0, geometry_.ClusterBytes());
  // The first entry is "." with the folder's own cluster, the second ".." with the parent's. The
  // zeroed entry after them is the end mark.
  for (int i = 0; i < 2; ++i) {
    uint8_t* dot = data + i * kEntryBytes;
    std::memset(dot, ' ', 11);
    std::memset(dot, '.', i + 1);
    dot[11] = FatEntry::kFatAttributeFolder;
    Stamp(dot, when);
    Put16(dot + 26, i == 0 ? own[0] : parent);
  }
  std::memset(entry, 0, kEntryBytes);
  StoreName(entry, name);
  entry[11] = FatEntry::kFatAttributeFolder;
  Stamp(entry, when);
  Put16(entry + 26, own[0]);
  MirrorTables();
  return 0;
}

int FatFileSystem::RemoveFolder(uint16_t parent, const std::string& name) {
  Slot slot;
  if (int error = FindSlot(parent, name, slot); error != 0) return error;
  if (!slot.entry.IsFolder()) return kDosPathNotFound;
  std::vector<FatEntry> inside;
  if (int error = List(slot.entry.firstCluster, inside); error != 0) return error;
  // Freeing the chain of a folder still in use would leave the clusters of its files allocated but
  // out of reach.
  if (!inside.empty()) return kDosAccessDenied;
  FreeChain(slot.entry);
  DeleteEntry(parent, slot.offset);
  MirrorTables();
  return 0;
}

// Every copy of the allocation table says what the first says.
void FatFileSystem::MirrorTables() {
  const size_t tableBytes = size_t{geometry_.sectorsPerFat} * geometry_.bytesPerSector;
  uint8_t* first = sectors_.data() + size_t{geometry_.reservedSectors} * geometry_.bytesPerSector;
  // The tables stand one after another, so copy n starts n table lengths after the first. A disk
  // with a single table skips the loop.
  for (uint32_t copy = 1; copy < geometry_.fatCount; ++copy) std::memcpy(first + copy * tableBytes, first, tableBytes);
}
