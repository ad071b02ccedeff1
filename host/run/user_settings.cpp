#include "host/run/user_settings.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

std::optional<fs::path> UserSettingsFolder(const char* xdgConfigHome, const char* home) {
  // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') return fs::path(xdgConfigHome) / "tavik";
  if (home != nullptr && home[0] != '\0') return fs::path(home) / ".config" / "tavik";
  return std::nullopt;
}

std::optional<std::string> MountUserSettings(std::vector<DriveMount>& drives) {
  std::optional<fs::path> folder = UserSettingsFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  std::error_code error;
  if (!folder || !fs::is_directory(*folder, error)) return std::nullopt;
  // A drive that already holds the folder is not reused: its dot folders are hidden from DOS.
  char letter = 'D';
  while (letter <= 'Z' && std::any_of(drives.begin(), drives.end(),
                                      [&](const DriveMount& d) { return d.letter == letter; }))
    ++letter;
  if (letter > 'Z') return std::nullopt;
  DriveMount mount;
  mount.letter = letter;
  mount.hostFolder = fs::absolute(*folder, error).lexically_normal().string();
  mount.readOnly = true;
  drives.push_back(mount);
  return std::string(1, letter) + ":\\";
}
