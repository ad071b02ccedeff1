// Disk images as drives: mounting a 1.44 MB image and listing its root, and one save into it
// (the directory file, PIANODIR.FIL: the whole image written beside the old one, synced, renamed), each
// beside the same on a host folder holding the same files, measured in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/directory_layout.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/disk_image_container.h"
#include "machine/dos_files.h"
#include "machine/fat_file_system.h"
#include "machine/machine.h"
#include "machine/pic.h"

namespace fs = std::filesystem;

namespace {

// A song of 20000 bytes takes 40 sectors of 512, so 60 songs use 1,228,800 of the disk's 1,474,560
// bytes; 72 would need the whole disk and leave no room for the directory file.
constexpr int kSongs = 60;

// Pads to three digits for 1..99: 7 gives PIANO007.FIL and 60 gives PIANO060.FIL. From 100 on the
// name would have nine characters before the dot, one more than DOS allows.
std::string SongName(int i) { return "PIANO" + std::string(i < 10 ? "00" : "0") + std::to_string(i) + ".FIL"; }

// A folder with a 1.44 MB image (made by mkfs.fat) and a folder, each holding 60 songs of 20 KB
// and the directory file.
class Disks {
 public:
  Disks() {
    char templ[] = "/tmp/disk-image-bench-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so templ has to be a writable array.
    base_ = mkdtemp(templ);
    fs::create_directories(folder());
    std::string made = "mkfs.fat -C " + image().string() + " 1440 >/dev/null";
    // An early return leaves ready false, which the benchmarks report as skipped; the object is
    // still constructed, so the destructor removes the folder.
    if (std::system(made.c_str()) != 0) return;
    std::ifstream in(image(), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    DiskImageContainer container;
    FatFileSystem disk;
    std::string error;
    if (!OpenContainer(bytes, container, error) || !disk.Mount(container.sectors, container.readable, error)) return;
    std::vector<uint8_t> song(20000, 0x42), directory(kDirectoryBytes, 0x21);
    for (int i = 1; i <= kSongs; ++i) {
      disk.Write(kFatRootFolder, SongName(i), song, std::time(nullptr));
      std::ofstream(folder() / SongName(i), std::ios::binary).write(reinterpret_cast<const char*>(song.data()), 20000);
    }
    disk.Write(kFatRootFolder, "PIANODIR.FIL", directory, std::time(nullptr));
    std::ofstream(folder() / "PIANODIR.FIL", std::ios::binary).write(reinterpret_cast<const char*>(directory.data()), kDirectoryBytes);
    // The songs were written into the mounted disk's sectors in memory; they reach the image file
    // only here, put back into the container it was opened from.
    std::vector<uint8_t> filled = WrapSectors(container, disk.sectors());
    std::ofstream(image(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(filled.data()),
                                                                   static_cast<std::streamsize>(filled.size()));
    ready = true;
  }
  ~Disks() { fs::remove_all(base_); }
  fs::path image() const { return base_ / "songs.img"; }
  fs::path folder() const { return base_ / "songs"; }
  bool ready = false;

 private:
  fs::path base_;
};

// The DOS of a bare machine with one drive C:.
class Dos {
 public:
  Dos() : pic_(bus_), cpu_(pic_), dos(cpu_) {}

 private:
  Bus bus_;
  Pic pic_;
  Cpu cpu_;

 public:
  // Members are constructed in the order they are declared, so dos has to stay below the bus, pic
  // and cpu it is built on.
  DosFiles dos;
};

int ListRoot(DosFiles& dos) {
  DosFindData found;
  int count = 0;
  // A result other than 0 ends the listing, whether from the first call or a later one.
  for (int rc = dos.FindFirst("*.*", 0, found); rc == 0; rc = dos.FindNext(found)) ++count;
  return count;
}

void MountAndList(benchmark::State& state, bool image) {
  Disks disks;
  if (!disks.ready) return state.SkipWithError("cannot make the disks (mkfs.fat)");
  Dos machine;
  std::string drive = (image ? disks.image() : disks.folder()).string();
  for (auto _ : state) {
    // Reset stands inside the timed loop, so each pass pays for setting up the drive as well as
    // for the listing; making the disks stays outside.
    machine.dos.Reset({{'C', drive, false}}, 'C');
    // The 60 songs and PIANODIR.FIL make 61 entries; a different count stops the run, so a partial
    // listing is not timed as a fast one.
    if (ListRoot(machine.dos) != kSongs + 1) return state.SkipWithError("the listing is short");
  }
}

void BM_MountAndListRoot_Image144(benchmark::State& state) { MountAndList(state, true); }
void BM_MountAndListRoot_FolderReference(benchmark::State& state) { MountAndList(state, false); }
BENCHMARK(BM_MountAndListRoot_Image144)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MountAndListRoot_FolderReference)->Unit(benchmark::kMicrosecond);

void SaveDirectory(benchmark::State& state, bool image) {
  Disks disks;
  if (!disks.ready) return state.SkipWithError("cannot make the disks (mkfs.fat)");
  Dos machine;
  // Here the drive is set up once before the loop, so only create, write and close are timed.
  machine.dos.Reset({{'C', (image ? disks.image() : disks.folder()).string(), false}}, 'C');
  std::vector<uint8_t> directory(kDirectoryBytes, 0x33);
  for (auto _ : state) {
    int16_t handle = -1;
    uint16_t done = 0;
    if (machine.dos.Create("PIANODIR.FIL", 0, handle) != 0) return state.SkipWithError("create failed");
    machine.dos.Write(handle, directory.data(), kDirectoryBytes, done);
    // The write is judged by its byte count, and the result of Close counts too, since the save is
    // complete only once the file is closed.
    if (done != kDirectoryBytes || machine.dos.Close(handle) != 0) return state.SkipWithError("the save failed");
    // Changes one byte so that each pass saves other contents than the last; it wraps from 0xFF to
    // 0.
    directory[0]++;
  }
}

void BM_SaveDirectoryFile_Image144(benchmark::State& state) { SaveDirectory(state, true); }
void BM_SaveDirectoryFile_FolderReference(benchmark::State& state) { SaveDirectory(state, false); }
BENCHMARK(BM_SaveDirectoryFile_Image144)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveDirectoryFile_FolderReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
