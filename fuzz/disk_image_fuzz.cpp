// Disk images: any bytes as an image file (raw, .fdi, .d88 by content), mounted as a drive's
// volume and walked: every folder listed (to a depth of 8), every file read, then a save attempted
// (a new file written and committed, the image written back). Nothing may crash or hang; a file
// read whole holds its listed size; and a save that succeeded leaves an image that mounts again
// and gives the saved file back byte for byte, with every file that read before reading the same.
//
// Input: the image file's bytes.
#include <map>
#include <string>

#include "fuzz/fuzz_support.h"
#include "machine/image_volume.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMostEntries = 512;  // entries walked per input, whatever the folders claim

using Contents = std::map<std::string, std::vector<uint8_t>>;

std::string Joined(const VolumePath& path) {
  std::string text;
  for (const std::string& name : path) text += "\\" + name;
  return text;
}

// Every file that reads whole, by path; folders walked depth first.
void Walk(Volume& volume, const VolumePath& folder, Contents& files, size_t& entriesSeen) {
  std::vector<VolumeEntry> entries;
  if (volume.List(folder, entries) != 0) return;
  for (size_t i = 1; i < entries.size(); ++i) FUZZ_CHECK(entries[i - 1].dosName < entries[i].dosName);
  for (const VolumeEntry& entry : entries) {
    if (++entriesSeen > kMostEntries) return;
    VolumePath path = folder;
    path.push_back(entry.name);
    if (entry.folder) {
      if (folder.size() < 8) Walk(volume, path, files, entriesSeen);
      continue;
    }
    std::unique_ptr<VolumeFile> file;
    if (volume.Open(path, false, file) != 0) continue;
    std::vector<uint8_t> bytes(entry.size + 1);
    size_t done = 0;
    FUZZ_CHECK(file->Read(bytes.data(), bytes.size(), done) == 0);
    FUZZ_CHECK(done == entry.size);
    bytes.resize(done);
    files[Joined(path)] = std::move(bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 300000) return 0;
  const fs::path image = fuzz::ScratchFolder() / "disk.img";
  fuzz::WriteHostFile(image, data, size);

  Contents before;
  {
    ImageVolume volume(image.string(), false);
    if (volume.CheckReady() != 0) return 0;
    size_t seen = 0;
    Walk(volume, {}, before, seen);

    // A save: a new file in the root, written and committed. (A file replaced would free its
    // chain, which on a damaged disk may be cross-linked with another's.)
    std::vector<VolumeEntry> root;
    if (volume.List({}, root) != 0) return 0;
    for (const VolumeEntry& entry : root)
      if (entry.dosName == "FUZZSAVE.FIL") return 0;
    std::vector<uint8_t> saved(1 + data[0] * 37u % 4000, 0x5A);
    std::unique_ptr<VolumeFile> file;
    if (volume.Create({}, "FUZZSAVE.FIL", file) != 0) return 0;
    size_t done = 0;
    FUZZ_CHECK(file->Write(saved.data(), saved.size(), done) == 0);
    if (done != saved.size() || file->Commit() != 0) return 0;
    before["\\FUZZSAVE.FIL"] = saved;
  }

  // The saved image, mounted afresh: the new file and everything that read before.
  std::string error;
  FUZZ_CHECK(ImageVolume::Mountable(image.string(), error));
  ImageVolume again(image.string(), false);
  FUZZ_CHECK(again.CheckReady() == 0);
  Contents after;
  size_t seen = 0;
  Walk(again, {}, after, seen);
  if (seen <= kMostEntries)
    for (const auto& [path, bytes] : before) {
      auto found = after.find(path);
      FUZZ_CHECK(found != after.end());
      FUZZ_CHECK(found->second == bytes);
    }
  return 0;
}
