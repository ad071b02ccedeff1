/*
 * Serves glyphs from one font file kept in memory: the mark TVKF, then a half-width part and a
 * kanji part, each a bit map of the glyphs present followed by those glyphs' bytes. The
 * constructor indexes both parts in file order, since the second begins where the first ends, and
 * lookups then copy from file_ by offset.
 */
#include "web/page_fonts.h"

#include <cstring>

namespace {

constexpr int kHalfCodes = 256;
constexpr int kHalfBytes = 16;
constexpr int kJisFirst = 0x21;
constexpr int kJisCells = 94;  // a row's cells, and the rows: 0x21..0x7E each
constexpr int kKanjiBytes = 32;

}  // namespace

bool PageFonts::Glyphs::Read(const std::vector<uint8_t>& file, size_t& at, int count, int bytesEach) {
  // One bit a glyph, lowest bit first, rounded up to whole bytes: 256 codes take 32, 94 * 94 cells
  // take 1105.
  const size_t presentBytes = (static_cast<size_t>(count) + 7) / 8;
  if (at + presentBytes > file.size()) return false;
  const uint8_t* present = file.data() + at;
  size_t glyph = at + presentBytes;
  start.assign(count, -1);
  for (int i = 0; i < count; ++i) {
    if ((present[i / 8] >> (i % 8) & 1) == 0) continue;
    if (glyph + bytesEach > file.size()) return false;
    start[i] = static_cast<int32_t>(glyph);
    glyph += bytesEach;
  }
  at = glyph;
  return true;
}

PageFonts::PageFonts(std::vector<uint8_t> file) : file_(std::move(file)) {
  size_t at = 4;
  loaded_ = file_.size() >= at && std::memcmp(file_.data(), "TVKF", 4) == 0 &&
            half_.Read(file_, at, kHalfCodes, kHalfBytes) &&
            kanji_.Read(file_, at, kJisCells * kJisCells, kKanjiBytes);
}

bool PageFonts::Copy(const Glyphs& glyphs, int index, int bytes, uint8_t* pattern) const {
  // Cleared before the checks, so a missing glyph comes out blank.
  std::memset(pattern, 0, bytes);
  if (!loaded_ || index < 0 || index >= static_cast<int>(glyphs.start.size()) || glyphs.start[index] < 0)
    return false;
  std::memcpy(pattern, file_.data() + glyphs.start[index], bytes);
  return true;
}

bool PageFonts::Kanji16(uint16_t jisCode, uint8_t pattern[32]) {
  const int row = (jisCode >> 8) - kJisFirst;
  const int cell = (jisCode & 0xFF) - kJisFirst;
  const bool inside = row >= 0 && row < kJisCells && cell >= 0 && cell < kJisCells;
  // 0x3021 is row 15, cell 0, so index 1410; a code outside the grid becomes -1, which Copy
  // refuses.
  return Copy(kanji_, inside ? row * kJisCells + cell : -1, kKanjiBytes, pattern);
}

bool PageFonts::Half16(uint8_t code, uint8_t pattern[16]) { return Copy(half_, code, kHalfBytes, pattern); }
