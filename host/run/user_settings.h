// The user's own settings folder ($XDG_CONFIG_HOME/tavik, by default ~/.config/tavik), where the
// program looks for its settings files before it looks beside the executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

// The folder by the desktop's rule: XDG_CONFIG_HOME when it is an absolute path, else
// HOME/.config; nullopt when neither is set. Whether it exists is not checked.
std::optional<std::filesystem::path> UserSettingsFolder(const char* xdgConfigHome, const char* home);

// Mounts the folder, when it exists, write-protected on the first free drive letter and returns
// that drive's root as the program names it ("E:\"); nullopt when there is none to mount.
std::optional<std::string> MountUserSettings(std::vector<DriveMount>& drives);
