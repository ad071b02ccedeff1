// Which General MIDI sound font the built-in synth plays: the user's choice first (--soundfont,
// then soundfont = in tavik.conf), else the best font installed, in one stated order. The fonts
// with recorded piano samples come first (MuseScore General in its three Debian forms, then
// FluidR3), then whatever the system's default-GM.sf2 alternative names, and the tiny TimGM6mb
// (nine mono samples, one velocity layer) last.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Where Debian's sound font packages put their files (sf2/ and sf3/ beneath it).
inline constexpr const char* kSystemSoundsFolder = "/usr/share/sounds";

struct InstalledSoundfont {
  std::string path;     // the font's file (an alternative's link resolved)
  std::string package;  // the Debian package that installs it, or what names it
};

// The fonts installed beneath soundsFolder, best first. An alternative that names a font already
// in the list is left out, so each file appears once, at its own place.
std::vector<InstalledSoundfont> InstalledSoundfonts(
    const std::filesystem::path& soundsFolder = kSystemSoundsFolder);
// The first of them, or "" when none is installed.
std::string DefaultSoundfont(const std::filesystem::path& soundsFolder = kSystemSoundsFolder);

// What the user asked for, in the order it counts.
struct SoundfontAsked {
  std::string commandLine;    // --soundfont FILE
  std::string settings;       // soundfont = FILE in tavik.conf
  std::string settingsWhere;  // "FILE line N", for its warning
};

// The font the synth plays. A --soundfont that is no sound font file is an error (error set,
// "" returned). One from tavik.conf that is none gets one warning line (through warn) naming
// its line, and the installed fonts are used instead. "" with error set when nothing is left.
std::string ChooseSoundfont(const SoundfontAsked& asked, std::string& error,
                            void (*warn)(const std::string& line) = nullptr,
                            const std::filesystem::path& soundsFolder = kSystemSoundsFolder);
// Only --soundfont, or the installed fonts.
std::string ChooseSoundfont(const std::string& commandLine, std::string& error);

// Why the file cannot be the synth's font ("" when it can): missing, a folder, not a sound font
// (.sf2 or .sf3) file, or cut short. Read without loading it.
std::string SoundfontFileProblem(const std::string& path);
