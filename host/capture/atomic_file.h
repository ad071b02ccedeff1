// Saves on this computer that are atomic end to end: a temporary file beside the target, fsync,
// rename over (or beside) it, fsync of the folder. An interrupted save leaves the old file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class Overwrite { kReplace, kNever };

// Writes `bytes` as `name` in the folder open as `folderFd`. With Overwrite::kNever an existing
// file of that name is kept and the save fails. False with `error` set; nothing is left behind.
bool SaveFileAtomically(int folderFd, const std::string& name, const std::vector<uint8_t>& bytes,
                        Overwrite overwrite, std::string& error);

// Moves a finished temporary file of the folder to its name, by the same rules.
bool PublishFile(int folderFd, const std::string& temporary, const std::string& name,
                 Overwrite overwrite, std::string& error);

// A name for a temporary file in a folder, hidden, unique to this process and call, ending in
// `name`: the program's own saves' form (".tavik-save-<pid>-<n>-NAME"), so the rule that removes
// what a killed save left (machine/folder_volume.h, RemoveKilledSaves) removes these too.
std::string TemporaryNameFor(const std::string& name);
