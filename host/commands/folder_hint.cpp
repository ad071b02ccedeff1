/*
 * Checks from time to time whether the DOS folder the program stands in deserves a hint about
 * importing MIDI files, and prints it to standard error. Poll takes the drive and folder from the
 * machine's DOS layer, finds the mount with that letter, and ListFolder walks the same path on the
 * host side. Until Attach has given it a machine, Poll does nothing.
 */
#include "host/commands/folder_hint.h"

#include <algorithm>
#include <iostream>
#include <memory>

#include "machine/volume.h"

namespace {

constexpr uint64_t kLookEvery_us = 250'000;

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The entries of a folder of the drive, given as DOS names from its root ("SONGS\JAZZ"), and its
// host path as the user knows it; false when it cannot be listed.
bool ListFolder(const DriveMount& drive, const std::string& dosFolder,
                std::vector<VolumeEntry>& entries, std::string& shown) {
  std::unique_ptr<Volume> volume = MountVolume(drive);
  VolumePath path;
  shown = drive.hostFolder;
  if (volume->CheckReady() != 0 || volume->List(path, entries) != 0) return false;
  size_t at = 0;
  while (at < dosFolder.size()) {
    size_t end = dosFolder.find('\\', at);
    if (end == std::string::npos) end = dosFolder.size();
    const std::string name = UpperAscii(dosFolder.substr(at, end - at));
    // Steps past the backslash: in "SONGS\JAZZ" the first name ends at 5 and the next starts at 6;
    // after "JAZZ" at is 11, past the length of 10, and the walk ends. For the root, an empty
    // text, entries stay those of the first List.
    at = end + 1;
    if (name.empty()) continue;
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const VolumeEntry& e) {
      return e.folder && UpperAscii(e.dosName) == name;
    });
    if (entry == entries.end()) return false;
    // entry points into entries, which the List below fills anew, so its name is taken before
    // that.
    path.push_back(entry->name);
    shown += "/" + entry->name;
    if (volume->List(path, entries) != 0) return false;
  }
  return true;
}

bool HoldsMidiFiles(const std::vector<VolumeEntry>& entries) {
  for (const VolumeEntry& entry : entries) {
    const std::string name = UpperAscii(entry.dosName);
    if (!entry.folder && (name.ends_with(".MID") || name.ends_with(".KAR"))) return true;
  }
  return false;
}

}  // namespace

void FolderHint::Poll(uint64_t now_us, InputSink&) {
  if (now_us < next_us_) return;
  // Set before the checks, so a look that finds nothing also waits its 250 ms.
  next_us_ = now_us + kLookEvery_us;
  if (machine_ == nullptr || waitingScreen_ == nullptr || waitingScreen_() == 0) return;
  const char letter = static_cast<char>('A' + machine_->dos.GetDrive() - 1);  // 1 is A:
  char folder[68] = {};
  if (machine_->dos.GetCurrentFolder(0, folder) != 0) return;
  for (const DriveMount& drive : drives_) {
    // The root of a drive of MIDI files shows their songs already.
    if (drive.letter != letter || (drive.madeVolume && folder[0] == '\0')) continue;
    std::vector<VolumeEntry> entries;
    std::string shown;
    // The insert comes last: a folder without MIDI files isn't marked as said, and gets its hint
    // if some turn up later.
    if (!ListFolder(drive, folder, entries, shown) || !HoldsMidiFiles(entries) ||
        !said_.insert(shown).second)
      return;
    if (language_ == "ja")
      std::cerr << "tavik: " << shown << " の MIDI ファイルは tavik import で曲にできます"
                << "（tavik import FILE.mid... " << shown << "）\n";
    else
      std::cerr << "tavik: " << shown << " holds MIDI files: tavik import makes songs of them"
                << " (tavik import FILE.mid... " << shown << ")\n";
    return;
  }
}
