// FAT12/16 disks and their containers: images made by mkfs.fat and filled by mtools are read
// back; what we write is read back by mtools and passes fsck.fat -n; damaged disks and files
// fail cleanly.
#include "machine/fat_file_system.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "formats/directory_layout.h"
#include "machine/disk_image_container.h"
#include "machine/services.h"
#include "tests/support/disk_images.h"

namespace fs = std::filesystem;
using namespace disk_images;

namespace {

// A fixed time for the writes and folders made here, so what they record does not depend on the
// day of the run.
constexpr std::time_t kWhen = 1766217600;  // 2025-12-20

// Owns a folder of its own under /tmp for as long as the object lives, so the paths built from it
// are good only within the test that holds it.
class Scratch {
 public:
  Scratch() {
    // mkdtemp puts the real name in place of the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/fat-test-XXXXXX";
    path_ = mkdtemp(templ);
  }
  ~Scratch() {
    // The overload with an error code does not throw when a file cannot be removed; an exception
    // leaving a destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// The standard fixes the sequence of mt19937, so the same count and seed give the same bytes
// again, and a smaller count gives the start of the larger one. Tests rely on this and call it a
// second time for the expected contents instead of keeping them.
std::vector<uint8_t> Bytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// A mounted disk of the container's bytes; fails the test when it does not mount.
struct Mounted {
  // Still needed after mounting: WrapSectors takes it together with the disk's changed sectors to
  // build the file that is written back.
  DiskImageContainer container;
  FatFileSystem disk;
};

::testing::AssertionResult MountBytes(std::vector<uint8_t> file, Mounted& m) {
  // Both steps report through this one string, and the result carries it, so an ASSERT_TRUE around
  // the call prints why the disk was refused.
  std::string error;
  if (!OpenContainer(std::move(file), m.container, error)) return ::testing::AssertionFailure() << error;
  if (!m.disk.Mount(m.container.sectors, m.container.readable, error)) return ::testing::AssertionFailure() << error;
  return ::testing::AssertionSuccess();
}

// Folders are passed to the disk's methods by their first cluster, with kFatRootFolder for the
// root. A name that is missing or is a file fails the test, but the function still returns.
uint16_t FolderOf(const FatFileSystem& disk, const std::string& name) {
  FatEntry entry;
  EXPECT_EQ(disk.Find(kFatRootFolder, name, entry), 0) << name;
  EXPECT_TRUE(entry.IsFolder()) << name;
  return entry.firstCluster;
}

// The result is 0 or the code of the step that failed. When the name is not found nothing is read,
// and the bytes come back empty.
std::vector<uint8_t> ReadNamed(const FatFileSystem& disk, uint16_t folder, const std::string& name, int& result) {
  FatEntry entry;
  std::vector<uint8_t> bytes;
  result = disk.Find(folder, name, entry);
  if (result == 0) result = disk.Read(entry, bytes);
  return bytes;
}

// The changes every disk kind must take: a new file over several clusters, a file replaced by a
// shorter one, a file removed, a folder made and filled past its first cluster, a rename and a
// move between folders.
void ChangeDisk(FatFileSystem& disk, std::map<std::string, std::vector<uint8_t>>& expected) {
  // The map is changed in step with the disk, under the paths mtools uses, such as TAKES/T0.FIL,
  // so afterwards it describes what the disk must hold. An ASSERT that fails here leaves only this
  // function; the caller goes on.
  const uint32_t cluster = disk.geometry().ClusterBytes();
  // Three full clusters and 17 bytes need a fourth, so a chain with a partly used end is written.
  expected["NEW.FIL"] = Bytes(3 * cluster + 17, 1);
  // Written in lower case but expected as NEW.FIL: the disk has to store names in capitals, and
  // the rename below looks for them so.
  ASSERT_EQ(disk.Write(kFatRootFolder, "new.fil", expected["NEW.FIL"], kWhen), 0);
  expected["PIANODIR.FIL"] = Bytes(100, 2);
  ASSERT_EQ(disk.Write(kFatRootFolder, "PIANODIR.FIL", expected["PIANODIR.FIL"], kWhen), 0);
  ASSERT_EQ(disk.Remove(kFatRootFolder, "GONE.FIL"), 0);
  expected.erase("GONE.FIL");
  ASSERT_EQ(disk.MakeFolder(kFatRootFolder, "TAKES", kWhen), 0);
  uint16_t takes = FolderOf(disk, "TAKES");
  // An entry takes 32 bytes. With clusters of 1024 bytes that is 32 entries in one and 35 files
  // made here, and the folder's own . and .. need room too, so the folder must be given a second
  // cluster.
  const int files = static_cast<int>(cluster / 32) + 3;  // more entries than one cluster holds
  for (int i = 0; i < files; ++i) {
    std::string name = "T" + std::to_string(i) + ".FIL";
    expected["TAKES/" + name] = Bytes(40 + i, 100 + i);
    ASSERT_EQ(disk.Write(takes, name, expected["TAKES/" + name], kWhen), 0) << name;
  }
  ASSERT_EQ(disk.Rename(kFatRootFolder, "NEW.FIL", kFatRootFolder, "RENAMED.FIL"), 0);
  expected["RENAMED.FIL"] = expected["NEW.FIL"];
  expected.erase("NEW.FIL");
  // The target folder has already grown past its first cluster by now, so the moved entry lands in
  // a folder with a longer chain.
  ASSERT_EQ(disk.Rename(kFatRootFolder, "RENAMED.FIL", takes, "MOVED.FIL"), 0);
  expected["TAKES/MOVED.FIL"] = expected["RENAMED.FIL"];
  expected.erase("RENAMED.FIL");
}

// Every expected file reads back through mtools, and fsck.fat finds the disk sound.
void ExpectToolsAgree(const fs::path& raw, const std::map<std::string, std::vector<uint8_t>>& expected) {
  // Works on the file at raw, not on the mounted disk, so the changed sectors must have been
  // written there first.
  std::string report;
  EXPECT_TRUE(Sound(raw, report)) << report;
  for (const auto& [name, bytes] : expected) {
    bool ok = false;
    EXPECT_EQ(GetFile(raw, name, ok), bytes) << name;
    EXPECT_TRUE(ok) << name;
  }
  // Starts as true so that GetFile itself has to report the failure. The check holds only after
  // ChangeDisk, since FillWithTools puts GONE.FIL on the disk.
  bool ok = true;
  GetFile(raw, "GONE.FIL", ok);
  EXPECT_FALSE(ok) << "a removed file is still there";
}

// A 720 KB disk from mkfs.fat with the files every case starts from.
std::map<std::string, std::vector<uint8_t>> FillWithTools(const fs::path& raw, const Floppy& floppy) {
  // Returned as the first state of the expected contents; the size and kind of the disk come from
  // floppy.
  std::map<std::string, std::vector<uint8_t>> files = {
      {"PIANODIR.FIL", Bytes(kDirectoryBytes, 10)},
      {"GONE.FIL", Bytes(3000, 11)},
      {"SONGS/LONG.FIL", Bytes(150000, 12)},  // a long chain
      {"SONGS/EMPTY.FIL", {}},
  };
  MakeImage(raw, floppy);
  MakeFolder(raw, "SONGS");
  // SONGS is made first because two of the files go into it. The map hands out its names sorted,
  // so the root's entries are SONGS, GONE.FIL, PIANODIR.FIL in that order, which the listing test
  // compares.
  for (const auto& [name, bytes] : files) PutFile(raw, name, bytes);
  return files;
}

class EachFloppy : public ::testing::TestWithParam<Floppy> {};

TEST_P(EachFloppy, ReadsWhatMtoolsWroteAndWritesWhatFsckAndMtoolsAccept) {
  Scratch scratch;
  fs::path raw = scratch / "disk.img";
  auto expected = FillWithTools(raw, GetParam());

  Mounted m;
  ASSERT_TRUE(MountBytes(ReadFile(raw), m));
  EXPECT_EQ(m.container.kind, ContainerKind::kRaw);
  // The width of the table entries is told from the case's name: one that begins with FAT16 must
  // mount with 16 bits, the others with 12.
  EXPECT_EQ(m.disk.geometry().fatBits, std::string(GetParam().name).starts_with("FAT16") ? 16 : 12);
  std::vector<FatEntry> root;
  ASSERT_EQ(m.disk.List(kFatRootFolder, root), 0);
  std::vector<std::string> names;
  for (const FatEntry& e : root) names.push_back(e.name + (e.IsFolder() ? "\\" : ""));
  // List has to give the entries in the order they lie on the disk, not sorted: GONE.FIL was put
  // there before PIANODIR.FIL, and the folder before both.
  EXPECT_EQ(names, (std::vector<std::string>{"SONGS\\", "GONE.FIL", "PIANODIR.FIL"}));
  uint16_t songs = FolderOf(m.disk, "SONGS");
  for (const auto& [name, bytes] : expected) {
    bool inSongs = name.starts_with("SONGS/");
    int result = -1;
    // Names under SONGS lose their first six characters, "SONGS/", and are looked up in that
    // folder's cluster instead of the root.
    EXPECT_EQ(ReadNamed(m.disk, inSongs ? songs : kFatRootFolder, inSongs ? name.substr(6) : name, result), bytes) << name;
    EXPECT_EQ(result, 0) << name;
  }
  // mdir sets blanks between groups of digits. Removing them all turns "1 234 bytes free" into
  // "1234bytesfree", which is why the expected text has no blank either.
  Shell free = disk_images::Run("mdir -i " + raw.string() + " :: | grep 'bytes free' | tr -d ' '");
  EXPECT_EQ(free.out, std::to_string(m.disk.FreeBytes()) + "bytesfree\n");

  ChangeDisk(m.disk, expected);
  // The changes so far are only in memory; the tools see them once the sectors are back in the
  // image file.
  WriteFile(raw, WrapSectors(m.container, m.disk.sectors()));
  ExpectToolsAgree(raw, expected);
}

// A test's name may hold only letters, digits and underscores, and must not occur twice in the
// suite. The FAT16 disk is called FAT16 and the others go by size, so a 720 KB one is F720K; a
// second disk of one size would need another rule.
INSTANTIATE_TEST_SUITE_P(Disks, EachFloppy, ::testing::ValuesIn(Floppies()),
                         [](const auto& info) { return std::string(info.param.name).substr(0, 5) == "FAT16" ? std::string("FAT16") : std::string("F") + std::to_string(info.param.kib) + "K"; });

// .fdi and .d88 made from a raw disk: recognised by their bytes, the same sectors, written back
// in their own container with everything outside the sectors unchanged.
struct ContainerCase {
  // The name FloppyNamed looks up; the raw disk made from it is then wrapped in the container of
  // the given kind.
  const char* floppy;
  ContainerKind kind;
};

class EachContainer : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(EachContainer, MapsTheSectorsAndKeepsItsOwnFormatOnWrite) {
  Scratch scratch;
  fs::path raw = scratch / "disk.img";
  auto expected = FillWithTools(raw, FloppyNamed(GetParam().floppy));
  std::vector<uint8_t> sectors = ReadFile(raw);
  bool fdi = GetParam().kind == ContainerKind::kFdi;
  // The container is built from the raw sectors by the test's own helpers, so the code under test
  // is not checked against its own output.
  std::vector<uint8_t> wrapped = fdi ? WrapFdi(sectors) : WrapD88(sectors);

  Mounted m;
  ASSERT_TRUE(MountBytes(wrapped, m));
  EXPECT_EQ(m.container.kind, GetParam().kind);
  EXPECT_TRUE(m.container.sectors == sectors) << "the logical sectors differ from the raw disk's";
  ChangeDisk(m.disk, expected);
  std::vector<uint8_t> written = WrapSectors(m.container, m.disk.sectors());

  // Has to stop the test on a difference: the comparisons below read the header's length from both
  // files and would run past the end of a shorter one.
  ASSERT_EQ(written.size(), wrapped.size());
  // The length of what stands before the first track or sector: 4096 bytes in an .fdi, 688 in a
  // .d88.
  size_t header = fdi ? 4096 : 0x2B0;
  EXPECT_TRUE(std::equal(wrapped.begin(), wrapped.begin() + header, written.begin())) << "the header changed";
  // In an .fdi the sectors follow the header in one run, so cutting it off is enough. A .d88 has a
  // small header before each sector and may store them in another order, so it has to be taken
  // apart.
  std::vector<uint8_t> back = fdi ? std::vector<uint8_t>(written.begin() + 4096, written.end()) : UnwrapD88(written);
  EXPECT_TRUE(back == m.disk.sectors()) << "the container holds other sectors than were written";
  WriteFile(raw, back);
  ExpectToolsAgree(raw, expected);
  // A fresh object, so that nothing left from the first mount can help the written file to be
  // recognised.
  Mounted again;
  EXPECT_TRUE(MountBytes(written, again));
}

INSTANTIATE_TEST_SUITE_P(Containers, EachContainer,
                         ::testing::Values(ContainerCase{"1440K", ContainerKind::kFdi},
                                           ContainerCase{"PC98-1232K", ContainerKind::kFdi},
                                           ContainerCase{"PC98-640K", ContainerKind::kD88},
                                           ContainerCase{"PC98-1232K", ContainerKind::kD88},
                                           ContainerCase{"1440K", ContainerKind::kD88}),
                         [](const auto& info) {
                           // The hyphen of names like PC98-1232K is not allowed in a test's name.
                           // The ending is needed because 1440K and PC98-1232K each occur with
                           // both containers: PC98_1232K_fdi and PC98_1232K_d88.
                           std::string name = info.param.floppy;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name + (info.param.kind == ContainerKind::kFdi ? "_fdi" : "_d88");
                         });

TEST(DiskImageContainer, AD88WriteProtectMarkAndAMissingSectorAreSeen) {
  Scratch scratch;
  fs::path raw = scratch / "disk.img";
  FillWithTools(raw, FloppyNamed("PC98-1232K"));
  Mounted m;
  ASSERT_TRUE(MountBytes(WrapD88(ReadFile(raw), true), m));
  EXPECT_TRUE(m.container.writeProtected);

  // The last sector stored recorded with an error status: unreadable, the rest intact. The last
  // track is stored in reverse, so that is its record 1, the eighth sector from the end.
  std::vector<uint8_t> d88 = WrapD88(ReadFile(raw));
  // A sector is stored as a 16-byte header and, on this disk, 1024 bytes of data, so the last
  // header begins 1040 bytes before the end of the file.
  size_t lastSector = d88.size() - 1024 - 16;
  // Byte 8 of that header is the status. The data stays as it was, so only the status can make the
  // sector count as unreadable.
  d88[lastSector + 8] = 0xB0;
  // The disk still mounts: a bad sector is marked in readable, and does not make the container
  // unusable.
  ASSERT_TRUE(MountBytes(d88, m));
  EXPECT_FALSE(m.container.readable[m.container.readable.size() - 8]);
  EXPECT_EQ(std::count(m.container.readable.begin(), m.container.readable.end(), false), 1);
}

// Files that another system gave long names: removed or renamed here, their long-name pieces go
// with them, so no piece is left belonging to nothing (fsck.fat would find the disk unsound).
TEST(LongNames, GoWithTheEntryTheyName) {
  Scratch scratch;
  fs::path raw = scratch / "disk.img";
  MakeImage(raw, FloppyNamed("720K"));
  WriteFile(scratch / "song", Bytes(700, 1));
  // The names have blanks and more than eight characters, so each needs long-name pieces in front
  // of its short entry.
  for (const char* name : {"My Long Song.fil", "Another Long One.fil", "Third Long Name.fil"}) {
    // With MTOOLS_NO_VFAT set, mtools leaves long names out. It is taken from the environment for
    // this command alone, and again for the mdir below, which has to show them.
    Shell copied = disk_images::Run("env -u MTOOLS_NO_VFAT mcopy -i " + raw.string() + " " + (scratch / "song").string() +
                                    " '::" + name + "'");
    ASSERT_EQ(copied.exitCode, 0) << copied.out;
  }
  Mounted m;
  ASSERT_TRUE(MountBytes(ReadFile(raw), m));
  std::vector<FatEntry> root;
  ASSERT_EQ(m.disk.List(kFatRootFolder, root), 0);
  std::vector<std::string> names;
  for (const FatEntry& e : root) names.push_back(e.name);
  // The disk lists files by their short names, made by mtools from the first six letters without
  // blanks and ~1. The calls below use these names.
  EXPECT_EQ(names, (std::vector<std::string>{"MYLONG~1.FIL", "ANOTHE~1.FIL", "THIRDL~1.FIL"}));
  EXPECT_EQ(m.disk.Remove(kFatRootFolder, "MYLONG~1.FIL"), 0);
  EXPECT_EQ(m.disk.Rename(kFatRootFolder, "ANOTHE~1.FIL", kFatRootFolder, "SHORT.FIL"), 0);
  EXPECT_EQ(m.disk.Write(kFatRootFolder, "THIRDL~1.FIL", Bytes(900, 2), kWhen), 0);  // replaced: keeps its long name
  WriteFile(raw, WrapSectors(m.container, m.disk.sectors()));
  std::string report;
  EXPECT_TRUE(Sound(raw, report)) << report;
  // SHORT.FIL must be listed without its former long name, and the replaced file with it. mdir
  // pads the short name to eight characters, hence the four blanks in "SHORT    FIL".
  Shell listed = disk_images::Run("env -u MTOOLS_NO_VFAT mdir -i " + raw.string() + " ::");
  EXPECT_NE(listed.out.find("Third Long Name.fil"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("My Long Song.fil"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("Another Long One.fil"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("SHORT    FIL"), std::string::npos) << listed.out;
}

// ---- Damage ----------------------------------------------------------------------------------

struct Layout {
  // Where the first table, the root folder and the data area begin, and the length of a cluster,
  // all in bytes from the start of a raw image.
  uint32_t fat, root, data, cluster;
};

// Reads the boot sector anew on each call, so it needs an image whose boot sector is still intact
// and which is not wrapped in a container.
Layout LayoutOf(const std::vector<uint8_t>& raw) {
  FatGeometry g;
  std::string error;
  EXPECT_TRUE(ReadBootSector(raw.data(), raw.size(), g, error)) << error;
  return {g.reservedSectors * g.bytesPerSector, g.firstRootSector * g.bytesPerSector,
          g.firstDataSector * g.bytesPerSector, g.ClusterBytes()};
}

void SetFat12(std::vector<uint8_t>& raw, uint32_t cluster, uint32_t value) {
  // Two 12-bit entries share three bytes, so an entry begins at one and a half times its number.
  // Cluster 4 is the low 12 bits of the pair at byte 6, cluster 5 the high 12 bits of the pair at
  // byte 7. The four bits left over belong to the neighbour and are kept. The value must fit 12
  // bits. Only the first table is changed, not a second copy.
  uint8_t* at = &raw[LayoutOf(raw).fat + cluster + cluster / 2];
  uint16_t pair = static_cast<uint16_t>(at[0] | at[1] << 8);
  pair = cluster & 1 ? static_cast<uint16_t>((pair & 0x000F) | value << 4) : static_cast<uint16_t>((pair & 0xF000) | value);
  at[0] = static_cast<uint8_t>(pair);
  at[1] = static_cast<uint8_t>(pair >> 8);
}

// The root entry of a name (mtools puts GONE.FIL and SONGS where the test finds them by name).
uint8_t* RootEntry(std::vector<uint8_t>& raw, const std::string& fcb11) {
  // The name is given as it is stored: eight and three characters filled up with blanks, without
  // the dot. The pointer goes into raw and is lost when raw changes its size.
  Layout l = LayoutOf(raw);
  for (uint32_t at = l.root; at < l.data; at += 32)
    if (std::equal(fcb11.begin(), fcb11.end(), &raw[at])) return &raw[at];
  ADD_FAILURE() << "no entry " << fcb11;
  // A valid address even when the name is missing, so the caller can go on after the failure has
  // been recorded.
  return &raw[l.root];
}
// The first cluster stands in bytes 26 and 27 of an entry, low byte first.
uint16_t FirstCluster(const uint8_t* entry) { return static_cast<uint16_t>(entry[26] | entry[27] << 8); }

// One way to spoil a good 720 KB image. Exactly one of the last two fields is set, and it decides
// which half of the test runs.
struct Damage {
  const char* name;
  // Gets the whole file and may shorten, wrap or replace it as well as change bytes.
  std::function<void(std::vector<uint8_t>&)> spoil;
  const char* unmountable;  // a part of the one line when the disk cannot be mounted, or nullptr
  const char* spoiledFile;  // else the file (or folder) that reads as a fault; the rest read
};

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages = {
      {"BytesPerSector", [](auto& r) { r[11] = 0, r[12] = 0; }, "bytes per sector", nullptr},
      {"ClusterOfThreeSectors", [](auto& r) { r[13] = 3; }, "sectors per cluster", nullptr},
      {"NoTables", [](auto& r) { r[16] = 0; }, "allocation tables", nullptr},
      {"TableTooSmall", [](auto& r) { r[22] = 1, r[23] = 0; }, "too small", nullptr},
      {"CutShort", [](auto& r) { r.resize(r.size() / 2); }, "cut short", nullptr},
      {"CutShortFdi", [](auto& r) { r = WrapFdi(r), r.resize(r.size() - 1); }, "cut short", nullptr},
      {"CutShortD88", [](auto& r) { r = WrapD88(r), r.resize(r.size() - 100); }, "cut short", nullptr},
      {"NotAnImage", [](auto& r) { r = Bytes(737280, 5); }, "not a disk image", nullptr},
      {"Empty", [](auto& r) { r.clear(); }, "not a disk image", nullptr},
      {"ChainLoops",
       [](auto& r) {
         uint16_t first = FirstCluster(RootEntry(r, "GONE    FIL"));
         // GONE.FIL has 3000 bytes, three clusters of 1024 lying in a row. The third now leads
         // back to the first instead of ending the chain, so the length alone could be read
         // without noticing; the fault shows only when the chain's end is checked.
         SetFat12(r, first + 2, first);
       },
       nullptr, "GONE.FIL"},
      {"ChainLeavesTheDisk", [](auto& r) { SetFat12(r, FirstCluster(RootEntry(r, "GONE    FIL")), 0xFF0); }, nullptr,
       "GONE.FIL"},
      {"FreeMarkInChain", [](auto& r) { SetFat12(r, FirstCluster(RootEntry(r, "GONE    FIL")) + 1, 0); }, nullptr,
       "GONE.FIL"},
      {"FirstClusterPastTheEnd",
       [](auto& r) {
         uint8_t* e = RootEntry(r, "GONE    FIL");
         // Cluster 0x0FF0 is 4080, far more than a 720 KB disk has.
         e[26] = 0xF0, e[27] = 0x0F;
       },
       nullptr, "GONE.FIL"},
      {"SizeLargerThanChain",
       [](auto& r) {
         uint8_t* e = RootEntry(r, "GONE    FIL");
         // Bytes 28 to 31 hold the size, low byte first, so 0x10 in byte 30 adds 1048576 to the
         // 3000 bytes while the chain stays at its old length.
         e[30] = 0x10;  // a megabyte more
       },
       nullptr, "GONE.FIL"},
      {"FolderChainLoops",
       [](auto& r) {
         uint16_t first = FirstCluster(RootEntry(r, "SONGS      "));
         // The folder's only cluster now follows itself. Its few entries all lie in that cluster,
         // yet List has to report the fault and not just return them.
         SetFat12(r, first, first);
       },
       nullptr, "SONGS"},
  };
  return damages;
}

class EachDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(EachDamage, FailsCleanlyWhereTheDamageIs) {
  Scratch scratch;
  fs::path raw = scratch / "disk.img";
  auto files = FillWithTools(raw, FloppyNamed("720K"));
  std::vector<uint8_t> bytes = ReadFile(raw);
  GetParam().spoil(bytes);

  DiskImageContainer container;
  FatFileSystem disk;
  std::string error;
  // Mount is tried only when the container was opened, so error holds the message of the step that
  // refused the file.
  bool mounted = OpenContainer(bytes, container, error) && disk.Mount(container.sectors, container.readable, error);
  if (GetParam().unmountable != nullptr) {
    EXPECT_FALSE(mounted);
    EXPECT_NE(error.find(GetParam().unmountable), std::string::npos) << error;
    // The message has to stay one line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    return;
  }
  ASSERT_TRUE(mounted) << error;
  const std::string spoiled = GetParam().spoiledFile;
  int result = -1;
  if (spoiled == "SONGS") {
    std::vector<FatEntry> inside;
    // The folder's entry in the root is intact, so it is still found; the fault appears only when
    // its chain is followed.
    EXPECT_EQ(disk.List(FolderOf(disk, "SONGS"), inside), kDosReadFault);
  } else {
    ReadNamed(disk, kFatRootFolder, spoiled, result);
    EXPECT_EQ(result, kDosReadFault);
  }
  std::vector<uint8_t> intact = ReadNamed(disk, kFatRootFolder, "PIANODIR.FIL", result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(intact, files["PIANODIR.FIL"]);
  // Writing on the damaged disk stays possible; removing the spoiled file frees none of its
  // clusters (they may be another file's), so nothing that read before stops reading.
  EXPECT_EQ(disk.Write(kFatRootFolder, "AFTER.FIL", Bytes(5000, 7), kWhen), 0);
  // Remove refuses a folder, so SONGS stays where it is; a spoiled file's entry can be removed.
  EXPECT_EQ(disk.Remove(kFatRootFolder, spoiled), spoiled == "SONGS" ? kDosAccessDenied : 0);
  // Read after the removal on purpose: had that freed clusters by following the broken chain, the
  // new file's could be among them.
  EXPECT_EQ(ReadNamed(disk, kFatRootFolder, "AFTER.FIL", result), Bytes(5000, 7));
}

INSTANTIATE_TEST_SUITE_P(Damages, EachDamage, ::testing::ValuesIn(Damages()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Full disks ------------------------------------------------------------------------------

TEST(FullDisk, AWriteThatDoesNotFitChangesNothingAndAReplacementMayUseTheOldSpace) {
  Scratch scratch;
  fs::path raw = scratch / "disk.img";
  FillWithTools(raw, FloppyNamed("720K"));
  Mounted m;
  ASSERT_TRUE(MountBytes(ReadFile(raw), m));
  FatFileSystem& disk = m.disk;
  const uint64_t free = disk.FreeBytes();
  // For a new name in a root with entries to spare, the room is all the free space.
  EXPECT_EQ(disk.Room(kFatRootFolder, "NEW.FIL"), free);
  const std::vector<uint8_t> before = disk.sectors();
  // One byte more than fits. The comparison of all sectors after it shows that neither the tables
  // nor the root were touched before the refusal.
  EXPECT_EQ(disk.Write(kFatRootFolder, "NEW.FIL", Bytes(free + 1, 3), kWhen), kDosDiskFull);
  EXPECT_TRUE(disk.sectors() == before) << "a refused write changed the disk";

  // The free space is a whole number of clusters, so a file of exactly that length leaves none.
  // The checks that follow need the disk to be full.
  ASSERT_EQ(disk.Write(kFatRootFolder, "NEW.FIL", Bytes(free, 3), kWhen), 0);
  EXPECT_EQ(disk.FreeBytes(), 0u);
  EXPECT_EQ(disk.Write(kFatRootFolder, "MORE.FIL", Bytes(1, 3), kWhen), kDosDiskFull);
  EXPECT_EQ(disk.Write(kFatRootFolder, "EMPTY.FIL", {}, kWhen), 0);  // an entry, no cluster
  // Replacing a file may use its own clusters: the directory file of the same length fits.
  EXPECT_EQ(disk.Room(kFatRootFolder, "PIANODIR.FIL"), size_t{kDirectoryBytes});
  // The old and the new file have the same length, so the disk is as full afterwards as before,
  // which the subfolder check below depends on.
  EXPECT_EQ(disk.Write(kFatRootFolder, "PIANODIR.FIL", Bytes(kDirectoryBytes, 4), kWhen), 0);
  // A full subfolder cannot grow.
  uint16_t songs = FolderOf(disk, "SONGS");
  // Empty files take an entry but no cluster, so the loop ends when the folder's one cluster has
  // no entry left and the full disk has none to add.
  int written = 0;
  while (disk.Write(songs, "S" + std::to_string(written) + ".FIL", {}, kWhen) == 0) ++written;
  // With 1024 bytes to a cluster there are 32 entries, four of them taken, so 28 files fit.
  EXPECT_EQ(written, static_cast<int>(disk.geometry().ClusterBytes() / 32) - 4);  // ., .., LONG, EMPTY

  WriteFile(raw, WrapSectors(m.container, disk.sectors()));
  std::string report;
  EXPECT_TRUE(Sound(raw, report)) << report;
  bool ok = false;
  EXPECT_EQ(GetFile(raw, "NEW.FIL", ok), Bytes(free, 3));
}

TEST(FullDisk, ARootWithoutAFreeEntryRefusesANewFileButTakesAReplacement) {
  Scratch scratch;
  fs::path raw = scratch / "disk.img";
  // The option gives the root 16 entries. Its size is fixed, so unlike a subfolder it cannot grow,
  // however much space the disk has.
  MakeImage(raw, {"small root", 720, "-r 16"});
  Mounted m;
  ASSERT_TRUE(MountBytes(ReadFile(raw), m));
  for (int i = 0; i < 16; ++i) ASSERT_EQ(m.disk.Write(kFatRootFolder, "F" + std::to_string(i), Bytes(10, i), kWhen), 0);
  EXPECT_EQ(m.disk.Room(kFatRootFolder, "ONE.MOR"), 0u);
  // Clusters are still free here, so the refusal is access denied and not disk full.
  EXPECT_EQ(m.disk.Write(kFatRootFolder, "ONE.MOR", Bytes(10, 1), kWhen), kDosAccessDenied);
  EXPECT_EQ(m.disk.MakeFolder(kFatRootFolder, "SUB", kWhen), kDosAccessDenied);
  // A replacement takes over its own entry, so it works in a full root even though the file grows
  // from 10 to 2000 bytes.
  EXPECT_EQ(m.disk.Write(kFatRootFolder, "F3", Bytes(2000, 9), kWhen), 0);
  ASSERT_EQ(m.disk.Remove(kFatRootFolder, "F0"), 0);
  EXPECT_EQ(m.disk.MakeFolder(kFatRootFolder, "SUB", kWhen), 0);  // the freed entry is used again
  WriteFile(raw, WrapSectors(m.container, m.disk.sectors()));
  std::string report;
  EXPECT_TRUE(Sound(raw, report)) << report;
}

}  // namespace
