// The song on show, read back from the picture of the main screen: the file-name field and the
// first title line, as the program drew them into the shown page, matched cell by cell against
// the 8 x 16 half-width font (the program draws its half-width text with the same font). The
// host never looks into the program's own state; it reads the screen as a person at the monitor
// would, so the window's title bar can name the song on show.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/host_interfaces.h"

// The song on show as the program itself holds it: its file name and first title, in the
// program's Shift-JIS, so a title of kanji and kana reaches the title bar whole.
struct SongOnShow {
  std::string name;
  std::string title1;
};
using SongOnShowSource = std::optional<SongOnShow> (*)();

// "PIANO001.FIL - <title>" in UTF-8 (no title: the name alone) when song is the one whose name
// the screen shows (screenName, as Read gives it); else nullopt.
std::optional<std::string> TitleOfSongOnShow(const SongOnShow& song, const std::string& screenName);

class ShownSongReader {
 public:
  explicit ShownSongReader(FontSource* fonts);

  // "PIANO001.FIL - Ode to Joy" (UTF-8), "PIANO001.FIL" when the title is not all half-width
  // characters, or nullopt when the file-name field cannot be read (no main screen on show, an
  // empty field, a dialog over it).
  std::optional<std::string> Read(const ScreenSnapshot& screen) const;
  // Whether the two screens hold the same pixels in the fields Read looks at: a reader need not
  // look again when they do.
  static bool SameFields(const ScreenSnapshot& a, const ScreenSnapshot& b);

  // One field of half-width text cells: the top-left pixel (x a multiple of 8), the number of
  // cells, and the foreground and background colours the field is drawn in. The text in JIS X
  // 0201 codes with trailing blanks removed, or nullopt when a cell is not a glyph of the font.
  std::optional<std::string> ReadField(const ScreenSnapshot& screen, int x, int y, int cells,
                                       int foreground, int background) const;

 private:
  struct Glyph {
    uint8_t code;
    std::array<uint8_t, 16> rows;
  };
  std::vector<Glyph> glyphs_;  // printable codes whose glyph has ink (the blank is handled apart)
};

// JIS X 0201 text to UTF-8: ASCII as itself, 0x5C as the yen sign, 0xA1..0xDF as the half-width
// katakana U+FF61..U+FF9F.
std::string HalfWidthToUtf8(const std::string& codes);
