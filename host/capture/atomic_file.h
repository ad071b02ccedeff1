// Saves on this computer that are atomic end to end: a temporary file beside the target, fsync,
// rename over (or beside) it, fsync of the folder. An interrupted save leaves the old file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class Overwrite { kReplace, kNever };

// The saves of one command into one folder, each atomic as above, with one fsync of the folder
// for them all: each file's data is synced before its rename, and Finish syncs the folder once,
// after the last rename, before the command may count any of them saved (a new name is durable
// only once its folder is synced). Save and Publish may run on several threads at once; Finish
// after them.
class FolderSaves {
 public:
  explicit FolderSaves(int folderFd) : folderFd_(folderFd) {}
  int folderFd() const { return folderFd_; }
  // Writes `bytes` as `name`. With Overwrite::kNever an existing file of that name is kept and
  // the save fails. False with `error` set; nothing is left behind.
  bool Save(const std::string& name, const std::vector<uint8_t>& bytes, Overwrite overwrite,
            std::string& error) const;
  // Moves a finished (synced) temporary file of the folder to its name, by the same rules.
  bool Publish(const std::string& temporary, const std::string& name, Overwrite overwrite,
               std::string& error) const;
  // The folder synced; false with `error` when it could not be: then none of the files saved in
  // the batch is sure to outlast a power cut.
  bool Finish(std::string& error) const;

 private:
  int folderFd_;
};

// A name for a temporary file in a folder, hidden, unique to this process and call, ending in
// `name`: the program's own saves' form (".tavik-save-<pid>-<n>-NAME"), so the rule that removes
// what a killed save left (machine/folder_volume.h, RemoveKilledSaves) removes these too.
std::string TemporaryNameFor(const std::string& name);
