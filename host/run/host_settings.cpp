/*
 * Reads a text file of "key = value" lines into settings that remember their line numbers, and
 * rewrites such text for one changed key. ReadHostSettings reports trouble as warnings beside
 * whatever settings were good, so one bad line does not cost the others. Repeated keys are kept in
 * file order, and Last picks the latest. HostSettingsTextWith works on text alone and finds lines
 * through the same KeyOf as the reader, so comments and lines with other keys keep their place and
 * content.
 */
#include "host/run/host_settings.h"

#include <cstdlib>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <system_error>

#include "host/run/user_settings.h"

namespace fs = std::filesystem;

namespace {

// A settings file is a few lines; anything larger is not one.
constexpr std::uintmax_t kLargestFile = 64 * 1024;

// Taking off "\r" as well lets files with CRLF line ends read the same.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string KeyList(const std::vector<std::string>& keys) {
  std::string list;
  for (const std::string& key : keys) list += (list.empty() ? "" : ", ") + key;
  return list;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The key a line sets, or "" for a comment, a blank line or a line without '='.
std::string KeyOf(const std::string& line) {
  const std::string trimmed = Trimmed(line);
  const size_t equals = trimmed.find('=');
  if (trimmed.empty() || trimmed[0] == '#' || equals == std::string::npos) return {};
  // A line such as "= 5" also ends up with an empty key here, so the reader warns about it.
  return Trimmed(trimmed.substr(0, equals));
}

}  // namespace

std::string HostSettings::Where(int line) const {
  return file.string() + " line " + std::to_string(line);
}

// A relative value counts from the settings file's folder, not the working directory: "../a.sf2"
// in /cfg/tavik/tavik.conf becomes /cfg/a.sf2. Without HOME, "~/" gets no special treatment.
std::string HostSettings::PathOf(const std::string& value) const {
  const char* home = std::getenv("HOME");
  if (value.rfind("~/", 0) == 0 && home != nullptr) return (std::filesystem::path(home) / value.substr(2)).string();
  if (std::filesystem::path(value).is_absolute()) return value;
  return (file.parent_path() / value).lexically_normal().string();
}

// The result points into settings, so it is valid only until that list changes; nullptr means the
// key is not set.
const HostSetting* HostSettings::Last(const std::string& key) const {
  for (auto at = settings.rbegin(); at != settings.rend(); ++at)
    if (at->key == key) return &*at;
  return nullptr;
}

std::optional<fs::path> HostSettingsFile(const char* xdgConfigHome, const char* home) {
  std::optional<fs::path> folder = UserSettingsFolder(xdgConfigHome, home);
  if (!folder) return std::nullopt;
  return *folder / kHostSettingsName;
}

HostSettings ReadHostSettings(const fs::path& file, const std::vector<std::string>& keys) {
  HostSettings read;
  read.file = file;
  std::error_code error;
  if (!fs::exists(file, error)) return read;
  if (!fs::is_regular_file(file, error) || fs::file_size(file, error) > kLargestFile) {
    read.warnings.emplace_back(0, file.string() + " is not a settings file; it is left unread");
    return read;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  if (in.is_open()) text << in.rdbuf();
  if (!in.is_open() || in.bad()) {
    read.warnings.emplace_back(0, "cannot read " + file.string() + "; it is left unread");
    return read;
  }
  const std::vector<std::string> lines = Lines(text.str());
  for (size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const std::string trimmed = Trimmed(lines[i]);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const std::string key = KeyOf(lines[i]);
    if (key.empty()) {
      read.warnings.emplace_back(number, read.Where(number) + ": not a setting (key = value): '" + trimmed + "'");
    } else if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      read.warnings.emplace_back(number, read.Where(number) + ": no setting '" + key + "' (the settings are " +
                              KeyList(keys) + ")");
    } else {
      // Split at the first '=', so "a = b=c" gives the value "b=c". An empty value is kept as a
      // setting.
      read.settings.push_back({key, Trimmed(trimmed.substr(trimmed.find('=') + 1)), number});
    }
  }
  return read;
}

std::string HostSettingsTextWith(const std::string& text, const std::string& key,
                                 const std::string& value) {
  std::vector<std::string> lines = Lines(text);
  std::string setting = key + " = " + value;
  // A line break inside the value would otherwise start a new line in the file, which could be
  // read as another setting.
  setting.erase(std::remove_if(setting.begin(), setting.end(),
                               [](char c) { return c == '\n' || c == '\r'; }),
                setting.end());
  std::vector<size_t> settingLines;
  for (size_t i = 0; i < lines.size(); ++i)
    if (KeyOf(lines[i]) == key) settingLines.push_back(i);
  if (value.empty()) {
    for (auto at = settingLines.rbegin(); at != settingLines.rend(); ++at)
      lines.erase(lines.begin() + static_cast<long>(*at));
  } else if (settingLines.empty()) {
    lines.push_back(setting);
  } else {
    // Of repeated lines only the last is rewritten, since that is the one Last returns.
    lines[settingLines.back()] = setting;
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Letter case is ignored for ASCII only, whatever the locale, so "On" is true. Other text, the
// empty string included, gives nullopt, which leaves the caller to tell a bad value from false.
std::optional<bool> SwitchValue(const std::string& value) {
  std::string lower;
  for (char c : value) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* yes : {"true", "yes", "on", "1"})
    if (lower == yes) return true;
  for (const char* no : {"false", "no", "off", "0"})
    if (lower == no) return false;
  return std::nullopt;
}
