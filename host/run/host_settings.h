// The host's settings file, tavik.conf in the user's settings folder: "key = value" lines whose
// keys are the play command's long option names, read before the command line (which overrides
// it), so that a launch from the desktop's menu plays with the user's port and sound font. Lines
// starting with '#' and blank lines are comments. It is the host's, not the program's: the
// program's own settings files (TAVIK.INI and its kin) are read by the program.
//
// A file that cannot be read, a line that is no setting and a key that is none are each one
// warning line naming the file and line; nothing in it ever stops a start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* kHostSettingsName = "tavik.conf";

struct HostSetting {
  std::string key;
  std::string value;
  int line = 0;  // from 1
};

struct HostSettings {
  std::filesystem::path file;
  std::vector<HostSetting> settings;  // in the file's order; a later line for a key overrides
  // One line each ("FILE line N: ..."), without "tavik: warning: ", with its line (0: the file).
  std::vector<std::pair<int, std::string>> warnings;
  // "FILE line N", as a warning names a line.
  std::string Where(int line) const;
  // A file named in it: "~/" is the home folder, and a relative name lies beside the file.
  std::string PathOf(const std::string& value) const;
  // The last line that sets key; nullptr when none does.
  const HostSetting* Last(const std::string& key) const;
};

// $XDG_CONFIG_HOME/tavik/tavik.conf (by default ~/.config/tavik/tavik.conf); nullopt without
// HOME or XDG_CONFIG_HOME.
std::optional<std::filesystem::path> HostSettingsFile(const char* xdgConfigHome, const char* home);

// Reads the file (a missing one is an empty one); keys outside `keys` are warned of and left out.
HostSettings ReadHostSettings(const std::filesystem::path& file, const std::vector<std::string>& keys);

// The file's text with key set to value: the last line that sets it is rewritten in place (the
// lines before and after, comments included, kept as they are); a key not there is appended.
// An empty value takes the key's lines out. Values are kept on one line.
std::string HostSettingsTextWith(const std::string& text, const std::string& key, const std::string& value);

// A "yes"-like or "no"-like value of a switch (true/false, yes/no, on/off, 1/0); nullopt else.
std::optional<bool> SwitchValue(const std::string& value);
