/*
 * Recovers text from the screen's bit planes by comparing 8 x 16 cells with font glyphs collected
 * once in the constructor. Read needs the file name and adds the title only if that field can be
 * read too; both go through ReadField and then HalfWidthToUtf8. TitleOfSongOnShow takes such a
 * reading to confirm that a song held elsewhere is the one on screen, then builds the title from
 * that song's own text.
 */
#include "host/window/shown_song.h"

#include "machine/console.h"

#include <algorithm>

#include "machine/graphics.h"
#include "machine/host_interfaces.h"

namespace {

// The main screen's fields, as the program lays them out.
constexpr int kFileNameX = 240, kFileNameY = 96, kFileNameCells = 12;
constexpr int kFileNameForeground = 0, kFileNameBackground = 6;
constexpr int kTitleX = 296, kTitleY = 40, kTitleCells = 16;
constexpr int kTitleForeground = 7, kTitleBackground = 9;
constexpr int kRowBytes = 80;
constexpr int kScreenHeight = 400;

// Plane n gives bit n of the colour, and bit 0 is the leftmost pixel: a pixel set in planes 0 and
// 3 only is 1 + 8 = 9, the title's background.
int ColourAt(const ScreenSnapshot& screen, int offset, int bit) {
  int colour = 0;
  for (int plane = 0; plane < Graphics::kPlanes; ++plane) {
    if (screen.planes[plane][offset] & (0x80 >> bit)) colour |= 1 << plane;
  }
  return colour;
}

}  // namespace

ShownSongReader::ShownSongReader(FontSource* fonts) {
  if (fonts == nullptr) return;
  for (int code = 0x21; code <= 0xDF; ++code) {
    if (code >= 0x7F && code <= 0xA0) continue;  // no characters of the set there
    Glyph glyph{static_cast<uint8_t>(code), {}};
    if (!fonts->Half16(glyph.code, glyph.rows.data())) continue;
    // ReadField turns inkless cells into spaces before it searches, so a blank glyph could never
    // match.
    if (std::all_of(glyph.rows.begin(), glyph.rows.end(), [](uint8_t row) { return row == 0; }))
      continue;
    glyphs_.push_back(glyph);
  }
}

std::optional<std::string> ShownSongReader::ReadField(const ScreenSnapshot& screen, int x, int y,
                                                      int cells, int foreground,
                                                      int background) const {
  // A cell is one byte wide in each row, so x must fall on a byte boundary; the title starts at
  // byte 296 / 8 = 37 and ends before 53.
  if (x < 0 || x % 8 != 0 || y < 0 || y + 16 > kScreenHeight || x / 8 + cells > kRowBytes)
    return std::nullopt;
  std::string text;
  for (int cell = 0; cell < cells; ++cell) {
    std::array<uint8_t, 16> rows{};
    for (int row = 0; row < 16; ++row) {
      const int offset = (y + row) * kRowBytes + x / 8 + cell;
      for (int bit = 0; bit < 8; ++bit) {
        const int colour = ColourAt(screen, offset, bit);
        if (colour == foreground) rows[row] |= static_cast<uint8_t>(0x80 >> bit);
        else if (colour != background) return std::nullopt;  // not a cell of this field
      }
    }
    if (std::all_of(rows.begin(), rows.end(), [](uint8_t r) { return r == 0; })) {
      text += ' ';
      continue;
    }
    auto match = std::find_if(glyphs_.begin(), glyphs_.end(),
                              [&rows](const Glyph& glyph) { return glyph.rows == rows; });
    if (match == glyphs_.end()) return std::nullopt;
    text += static_cast<char>(match->code);
  }
  // For a field of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the text
  // becomes empty, which Read treats as no name.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool ShownSongReader::SameFields(const ScreenSnapshot& a, const ScreenSnapshot& b) {
  for (int top : {kFileNameY, kTitleY}) {
    // Compares full 80-byte rows, so a change beside a field also counts as a difference.
    const size_t from = static_cast<size_t>(top) * kRowBytes, bytes = 16 * kRowBytes;
    for (int plane = 0; plane < 4; ++plane) {
      if (!std::equal(a.planes[plane].begin() + from, a.planes[plane].begin() + from + bytes,
                      b.planes[plane].begin() + from))
        return false;
    }
  }
  return true;
}

std::optional<std::string> ShownSongReader::Read(const ScreenSnapshot& screen) const {
  std::optional<std::string> name = ReadField(screen, kFileNameX, kFileNameY, kFileNameCells,
                                              kFileNameForeground, kFileNameBackground);
  if (!name || name->empty()) return std::nullopt;
  std::string shown = HalfWidthToUtf8(*name);
  std::optional<std::string> title =
      ReadField(screen, kTitleX, kTitleY, kTitleCells, kTitleForeground, kTitleBackground);
  if (title && !title->empty()) shown += " - " + HalfWidthToUtf8(*title);
  return shown;
}

std::optional<std::string> TitleOfSongOnShow(const SongOnShow& song, const std::string& screenName) {
  std::string name = Console::ToUtf8(song.name);
  // The screen's reading is the name, then " - " and the title when it could read one.
  if (name.empty() || !(screenName == name || screenName.starts_with(name + " - "))) return std::nullopt;
  std::string title = song.title1;
  while (!title.empty() && (title.back() == ' ' || title.back() == '\0')) title.pop_back();
  if (title.empty()) return name;
  return name + " - " + Console::ToUtf8(title);
}

std::string HalfWidthToUtf8(const std::string& codes) {
  std::string utf8;
  for (char c : codes) {
    // Where char is signed, katakana codes would be negative and pass as ASCII without this cast.
    const auto code = static_cast<uint8_t>(c);
    if (code == 0x5C) {
      utf8 += "\xC2\xA5";  // U+00A5
    } else if (code < 0x80) {
      utf8 += c;
    } else if (code >= 0xA1 && code <= 0xDF) {
      // 0xB1 gives U+FF71, written as EF BD B1; codes outside the handled ranges are dropped.
      const char32_t point = U'\uFF61' + (code - 0xA1);  // three UTF-8 bytes
      utf8 += static_cast<char>(0xE0 | (point >> 12));
      utf8 += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  return utf8;
}
