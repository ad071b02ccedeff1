// The demo songs: note lists written for tavik (public-domain melodies, our own arrangements),
// turned into song files by the song format.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct DemoSong {
  std::string fileName;  // 8.3, e.g. PIANO001.FIL
  std::string title1;    // up to 16 characters (ASCII)
  std::string title2;
  std::vector<uint8_t> bytes;  // the whole song file
  int32_t duration_ms = 0;
};

// Builds every demo song.
std::vector<DemoSong> MakeDemoSongs();

// Writes the demo song folder: the songs by the song format, then their PIANODIR.FIL made by
// tavik's own directory builder, run on a headless machine with the folder as drive C:. No
// machine may be current when it is called. false with the reason in error on failure.
bool WriteDemoFolder(const std::filesystem::path& folder, std::string& error);
