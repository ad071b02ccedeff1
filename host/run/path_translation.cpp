#include "host/run/path_translation.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

#include "machine/dos_names.h"
#include "machine/image_volume.h"

namespace fs = std::filesystem;

namespace {

// The longest DOS path: the drive, its "\" and 63 characters of names.
constexpr size_t kLongestDosPath = 3 + 63;

// The DOS layer writes a save beside its final name under this prefix and never lists it.
constexpr const char* kSaveFilePrefix = ".tavik-save-";

// Letters that begin the program's own options (/I /C /G /ON /A).
bool IsOptionLetter(char c) {
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == 'I' || upper == 'C' || upper == 'G' || upper == 'O' || upper == 'A';
}

// "/I3/C2": every piece after a "/" begins with an option letter.
bool IsOptionSuffix(const std::string& text) {
  if (text.size() < 2 || text[0] != '/') return false;
  for (size_t slash = 0; slash != std::string::npos; slash = text.find('/', slash + 1))
    if (slash + 1 >= text.size() || !IsOptionLetter(text[slash + 1])) return false;
  return true;
}

bool Within(const fs::path& root, const fs::path& target) {
  const std::string r = root.string();
  const std::string t = target.string();
  return t == r || (t.size() > r.size() && t.compare(0, r.size(), r) == 0 &&
                    (r.back() == '/' || t[r.size()] == '/'));
}

fs::path CanonicalRoot(const std::string& folder) {
  std::error_code error;
  fs::path root = fs::weakly_canonical(fs::absolute(folder, error), error);
  return error ? fs::path(folder).lexically_normal() : root;
}

// The DOS name of one entry of a host folder, the way the DOS layer lists that folder: every
// file and folder (a link counts as what it leads to; broken links, devices and the layer's own
// save files are left out), sorted by host name, given their names by the layer's own rule.
std::optional<std::string> DosNameInFolder(const fs::path& folder, const std::string& hostName) {
  std::vector<std::string> hostNames;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.rfind(kSaveFilePrefix, 0) == 0) continue;
    std::error_code statError;
    fs::file_status status = fs::status(it->path(), statError);
    if (statError || !(fs::is_directory(status) || fs::is_regular_file(status))) continue;
    hostNames.push_back(std::move(name));
  }
  std::sort(hostNames.begin(), hostNames.end());
  std::vector<std::string> dosNames = dosnames::AssignShortNames(hostNames);
  for (size_t i = 0; i < hostNames.size(); ++i)
    if (hostNames[i] == hostName) return dosNames[i];
  return std::nullopt;
}

fs::path ExpandHome(const std::string& text) {
  if (text == "~" || text.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / text.substr(text.size() > 1 ? 2 : 1);
  }
  return fs::path(text);
}

}  // namespace

bool PlainlyAHostPath(const std::string& text) {
  for (const char* start : {"./", "../", "~/"})
    if (text.starts_with(start)) return true;
  if (text == "." || text == ".." || text == "~") return true;
  // "/media/disk", "songs/new": its first name is a folder that is there.
  size_t slash = text.find('/', 1);
  if (slash == std::string::npos || slash + 1 >= text.size() || text.starts_with("//")) return false;
  std::error_code ignored;
  return fs::is_directory(text.substr(0, slash), ignored);
}

bool LooksLikeHostPath(const std::string& argument) {
  return argument.find('/') != std::string::npos || argument.find('~') != std::string::npos ||
         argument.starts_with(".");
}

PathTranslator::PathTranslator(std::vector<DriveMount> drives) : drives_(std::move(drives)) {}

std::optional<std::string> PathTranslator::DosPathOf(const fs::path& hostPath, std::string& error) {
  std::error_code fsError;
  fs::path target = fs::canonical(hostPath, fsError);
  if (fsError) return std::nullopt;

  const DriveMount* holder = nullptr;
  size_t holderDepth = 0;
  fs::path holderRoot;
  for (const DriveMount& drive : drives_) {
    if (drive.madeVolume) continue;  // no host path lies on a made drive
    fs::path root = CanonicalRoot(drive.hostFolder);
    size_t depth = root.string().size();
    if (Within(root, target) && (!holder || depth > holderDepth)) {
      holder = &drive;
      holderDepth = depth;
      holderRoot = root;
    }
  }
  std::optional<std::string> dosPath;
  if (holder) {
    dosPath = DosPathBeneath(holder->letter, holderRoot, target);
    // Deeper than a DOS path reaches (a drive's path holds 63 characters after its "\"): the
    // folder above it becomes a drive of its own, so the program still opens it.
    if (dosPath && dosPath->size() > kLongestDosPath) holder = nullptr;
  }
  if (!holder) {
    char letter = 'D';
    while (letter <= 'Z' && std::any_of(drives_.begin(), drives_.end(), [&](const DriveMount& d) {
             return d.letter == letter;
           }))
      ++letter;
    if (letter > 'Z') {
      error = "no drive letter is free for " + hostPath.string();
      return std::nullopt;
    }
    DriveMount mount;
    mount.letter = letter;
    mount.hostFolder = target.has_relative_path() ? target.parent_path().string() : target.string();
    drives_.push_back(mount);
    dosPath = DosPathBeneath(letter, fs::path(mount.hostFolder), target);
  }
  return dosPath;
}

std::optional<std::string> PathTranslator::DosPathBeneath(char letter, const fs::path& root,
                                                          const fs::path& target) const {
  std::string dosPath = std::string(1, letter) + ":\\";
  fs::path folder = root;
  bool first = true;
  for (const fs::path& part : target.lexically_relative(root)) {
    if (part == ".") continue;
    std::optional<std::string> name = DosNameInFolder(folder, part.string());
    if (!name) return std::nullopt;
    if (!first) dosPath += '\\';
    dosPath += *name;
    first = false;
    folder /= part;
  }
  return dosPath;
}

std::optional<std::string> PathTranslator::DosPathOfMissing(const fs::path& hostPath,
                                                            std::string& error) {
  std::error_code fsError;
  fs::path absolute = fs::absolute(hostPath, fsError).lexically_normal();
  if (fsError) return std::nullopt;
  // The deepest folder of it that is there, and the names below it that are not.
  fs::path existing = absolute;
  std::vector<std::string> missing;
  while (!fs::is_directory(existing, fsError) && existing.has_relative_path()) {
    if (!existing.filename().empty()) missing.insert(missing.begin(), existing.filename().string());
    existing = existing.parent_path();
  }
  std::optional<std::string> dosPath = DosPathOf(existing, error);
  if (!dosPath) return std::nullopt;
  for (std::string& name : missing) {
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');  // ASCII only: Shift-JIS stays whole
    if (dosPath->back() != '\\') *dosPath += '\\';
    *dosPath += name;
  }
  return dosPath;
}

// A disk image is a drive of its own (the one it is already mounted as, else the first free
// letter from D:), named by its root. nullopt when the file is no image; error is set when it
// is called like one but does not mount.
std::optional<std::string> PathTranslator::ImageDrive(const fs::path& file, std::string& error) {
  std::error_code fsError;
  if (!fs::is_regular_file(file, fsError)) return std::nullopt;
  std::string why;
  if (!ImageVolume::Mountable(file.string(), why)) {
    if (ImageVolume::ImageName(file.string())) error = "'" + file.string() + "' cannot be mounted: " + why;
    return std::nullopt;
  }
  fs::path image = fs::canonical(file, fsError);
  for (const DriveMount& drive : drives_)
    if (!drive.madeVolume && CanonicalRoot(drive.hostFolder) == image)
      return std::string(1, drive.letter) + ":\\";
  char letter = 'D';
  while (letter <= 'Z' && std::any_of(drives_.begin(), drives_.end(), [&](const DriveMount& d) { return d.letter == letter; }))
    ++letter;
  if (letter > 'Z') {
    error = "no drive letter is free for " + file.string();
    return std::nullopt;
  }
  drives_.push_back({letter, image.string(), false});
  return std::string(1, letter) + ":\\";
}

std::optional<char> PathTranslator::FreeLetter() const {
  for (char letter = 'D'; letter <= 'Z'; ++letter)
    if (std::none_of(drives_.begin(), drives_.end(), [&](const DriveMount& d) { return d.letter == letter; }))
      return letter;
  return std::nullopt;
}

std::optional<std::string> PathTranslator::MadeDriveOf(const fs::path& path, std::string& error) {
  if (!maker_) return std::nullopt;
  std::optional<MadeDrive> made = maker_(path, error);
  if (!made) return std::nullopt;
  std::optional<char> letter = FreeLetter();
  if (!letter) {
    error = "no drive letter is free for " + path.string();
    return std::nullopt;
  }
  made->mount.letter = *letter;
  drives_.push_back(made->mount);
  return std::string(1, *letter) + ":\\" + made->pathOnDrive;
}

std::string PathTranslator::TranslateArgument(const std::string& argument, std::string& error) {
  std::error_code fsError;
  // "/" and "//A0" are the program's option syntax, never the host's root.
  if (argument == "/" || argument.starts_with("//")) return argument;
  if (fs::exists(argument, fsError)) {
    std::optional<std::string> made = MadeDriveOf(argument, error);
    if (made || !error.empty()) return made ? *made : argument;
  }
  if (!LooksLikeHostPath(argument)) {
    std::optional<std::string> image = ImageDrive(argument, error);
    return image ? *image : argument;
  }
  // The whole text first, then shorter texts before a "/" whose rest reads as program options.
  std::vector<size_t> ends = {argument.size()};
  for (size_t slash = argument.rfind('/'); slash != std::string::npos && slash > 0;
       slash = argument.rfind('/', slash - 1))
    if (IsOptionSuffix(argument.substr(slash))) ends.push_back(slash);
  for (size_t end : ends) {
    fs::path candidate = ExpandHome(argument.substr(0, end));
    if (!fs::exists(candidate, fsError)) continue;
    if (std::optional<std::string> made = MadeDriveOf(candidate, error)) return *made + argument.substr(end);
    if (!error.empty()) return argument;
    if (std::optional<std::string> image = ImageDrive(candidate, error)) return *image + argument.substr(end);
    if (!error.empty()) return argument;
    std::optional<std::string> dosPath = DosPathOf(candidate, error);
    if (!dosPath) return argument;
    return *dosPath + argument.substr(end);
  }
  // Nothing by that name is there: a path the user plainly typed is still a path, and reaches
  // the program on a drive, which then says that it cannot find it. Options read off its end
  // stay options ("./new/A0").
  for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
    const size_t end = *it;
    const std::string text = argument.substr(0, end);
    if (!PlainlyAHostPath(text)) continue;
    std::optional<std::string> dosPath = DosPathOfMissing(ExpandHome(text), error);
    if (dosPath) return *dosPath + argument.substr(end);
    if (!error.empty()) return argument;
  }
  return argument;
}
