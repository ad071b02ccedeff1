/*
 * Settles on a sound font path by file checks alone. A path asked for is returned as given or
 * refused with error set, not replaced by an installed font.
 */
#include "host/instrument/soundfonts.h"

#include <filesystem>

namespace {

// Order is preference: with both installed, the first is returned. ChooseSoundfont's message names
// entries 0 and 1 by index.
const char* const kSoundfonts[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2",
                                   "/usr/share/sounds/sf2/FluidR3_GM.sf2"};

}  // namespace

std::string DefaultSoundfont() {
  for (const char* path : kSoundfonts) {
    std::error_code ignored;
    if (std::filesystem::is_regular_file(path, ignored)) return path;
  }
  return {};
}

std::string ChooseSoundfont(const std::string& asked, std::string& error) {
  if (!asked.empty()) {
    std::error_code ignored;
    if (std::filesystem::is_regular_file(asked, ignored)) return asked;
    error = "the sound font " + asked +
            (std::filesystem::exists(asked, ignored) ? " is not a file" : " does not exist");
    return {};
  }
  std::string found = DefaultSoundfont();
  if (found.empty()) {
    error = "no General MIDI sound font is installed (" + std::string(kSoundfonts[0]) + " or " +
            kSoundfonts[1] + "; Debian package timgm6mb-soundfont or fluid-soundfont-gm); name "
            "one with --soundfont";
  }
  return found;
}
