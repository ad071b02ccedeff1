// What the end-to-end runs of the binary share: a copy of the demo songs to work on, and a count
// of the lines a run printed.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/headless_machine.h"

// The demo songs copied into a temporary folder, so nothing a run does can touch the tree.
inline std::filesystem::path CopyOfDemo(const TempFolder& temp) {
  std::filesystem::path songs = temp.path() / "songs";
  std::filesystem::copy(std::filesystem::path(TAVIK_SOURCE_DIR) / "demo", songs,
                        std::filesystem::copy_options::recursive);
  return songs;
}

inline size_t LineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }
