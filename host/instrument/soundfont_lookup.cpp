#include "host/instrument/soundfont_lookup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace {

struct KnownSoundfont {
  const char* file;  // beneath the sounds folder
  const char* package;
};

// Best first. MuseScore General's piano has two recorded dynamics at 44.1 kHz; its larger forms
// are installed only on purpose, so where one is, it is what the user wants. default-GM.sf2 is
// the system's choice among whatever General MIDI fonts are installed.
constexpr KnownSoundfont kKnownSoundfonts[] = {
    {"sf2/MuseScore_General_Full.sf2", "musescore-general-soundfont-lossless"},
    {"sf3/MuseScore_General_Full.sf3", "musescore-general-soundfont"},
    {"sf3/MuseScore_General_Lite.sf3", "musescore-general-soundfont-small"},
    {"sf2/FluidR3_GM.sf2", "fluid-soundfont-gm"},
    {"sf2/default-GM.sf2", "the default-GM.sf2 alternative"},
    {"sf2/TimGM6mb.sf2", "timgm6mb-soundfont"},
};
constexpr const char* kRecommended = "sf3/MuseScore_General_Lite.sf3";
constexpr const char* kRecommendedPackage = "musescore-general-soundfont-small";

// The file a path names, links followed; empty when there is no regular file.
fs::path RegularFileAt(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return {};
  fs::path resolved = fs::canonical(path, error);
  return error ? path : resolved;
}

enum class RiffLook { kWhole, kNotSoundfont, kCut };

// A sound font is a RIFF file of form "sfbk" (.sf3 too, with compressed samples). The RIFF
// header says the file's length: a font cut short (a download that broke off) is found here,
// before a loader reads half of it.
RiffLook LookAtRiff(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return RiffLook::kNotSoundfont;
  unsigned char header[12] = {};
  const bool read = std::fread(header, 1, sizeof header, file) == sizeof header;
  const bool sized = read && std::fseek(file, 0, SEEK_END) == 0;
  const long size = sized ? std::ftell(file) : -1;
  std::fclose(file);
  if (!read || size < 0 || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "sfbk", 4) != 0)
    return RiffLook::kNotSoundfont;
  const unsigned long riffSize = header[4] | header[5] << 8 | header[6] << 16 |
                                 static_cast<unsigned long>(header[7]) << 24;
  return riffSize + 8 <= static_cast<unsigned long>(size) ? RiffLook::kWhole : RiffLook::kCut;
}

}  // namespace

std::vector<InstalledSoundfont> InstalledSoundfonts(const fs::path& soundsFolder) {
  // The files the packages install as themselves, not as links.
  std::vector<fs::path> ownFiles;
  std::error_code error;
  for (const KnownSoundfont& font : kKnownSoundfonts) {
    const fs::path file = RegularFileAt(soundsFolder / font.file);
    if (!file.empty() && !fs::is_symlink(soundsFolder / font.file, error)) ownFiles.push_back(file);
  }
  auto contains = [](const auto& list, const auto& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  };
  std::vector<InstalledSoundfont> installed;
  std::vector<fs::path> listed;
  for (const KnownSoundfont& font : kKnownSoundfonts) {
    const fs::path link = soundsFolder / font.file;
    const fs::path file = RegularFileAt(link);
    if (file.empty() || contains(listed, file)) continue;
    // An alternative that names a font of the list leaves it at that font's own place.
    if (fs::is_symlink(link, error) && contains(ownFiles, file)) continue;
    listed.push_back(file);
    installed.push_back({file.string(), font.package});
  }
  return installed;
}

std::string DefaultSoundfont(const fs::path& soundsFolder) {
  std::vector<InstalledSoundfont> installed = InstalledSoundfonts(soundsFolder);
  return installed.empty() ? std::string() : installed.front().path;
}

std::string SoundfontFileProblem(const std::string& path) {
  std::error_code error;
  if (!fs::exists(path, error)) return "the sound font " + path + " does not exist";
  if (!fs::is_regular_file(path, error)) return "the sound font " + path + " is not a file";
  // Only a sound font file goes to the loader: with anything else its sample library prints
  // warnings of its own on standard error, ahead of the one line that says what is wrong.
  switch (LookAtRiff(path)) {
    case RiffLook::kNotSoundfont: return "the sound font " + path + " is not a sound font (.sf2 or .sf3) file";
    case RiffLook::kCut: return "the sound font " + path + " is damaged (shorter than its header says)";
    case RiffLook::kWhole: break;
  }
  return {};
}

std::string ChooseSoundfont(const SoundfontAsked& asked, std::string& error,
                            void (*warn)(const std::string& line), const fs::path& soundsFolder) {
  if (!asked.commandLine.empty()) {
    error = SoundfontFileProblem(asked.commandLine);
    return error.empty() ? asked.commandLine : std::string();
  }
  std::string found = DefaultSoundfont(soundsFolder);
  if (!asked.settings.empty()) {
    std::string problem = SoundfontFileProblem(asked.settings);
    if (problem.empty()) return asked.settings;
    if (warn != nullptr)
      warn(asked.settingsWhere + ": " + problem + "; the synth plays " +
           (found.empty() ? std::string("nothing") : found) + " instead");
  }
  if (found.empty()) {
    error = "no General MIDI sound font is installed (" + (soundsFolder / kRecommended).string() +
            ", Debian package " + kRecommendedPackage + "); name one with --soundfont";
  }
  return found;
}

std::string ChooseSoundfont(const std::string& commandLine, std::string& error) {
  return ChooseSoundfont(SoundfontAsked{commandLine, {}, {}}, error);
}
