// The window's title bar names the song on show as the program itself holds it (its current
// entry, handed over by the executable): taken from where it is made, never read back from the
// picture, so a title of kanji and kana reaches the title bar whole.
#pragma once

#include <optional>
#include <string>

// The song on show: its file name and first title, in the program's Shift-JIS, and the tempo
// it plays at as a percentage of its own.
struct SongOnShow {
  std::string name;
  std::string title1;
  int tempoPercent = 100;
  bool operator==(const SongOnShow&) const = default;
};
using SongOnShowSource = std::optional<SongOnShow> (*)();

// "tavik - PIANO001.FIL - <title>" in UTF-8, the title without the blanks and NULs that pad
// it ("tavik - PIANO001.FIL" without one), then " - tempo 115%" at a tempo not the song's own;
// nullopt for a song without a name.
std::optional<std::string> WindowTitleOf(const SongOnShow& song);
