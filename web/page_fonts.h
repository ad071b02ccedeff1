// The machine's fonts on the page: the 16-dot glyphs of xfonts-shinonome as the desktop draws
// them, from the one file tools/make_web_font.py makes at build time (the page has no FreeType).
#pragma once

#include <cstdint>
#include <vector>

#include "machine/host_interfaces.h"

class PageFonts : public FontSource {
 public:
  // The font file's bytes; a file that is not one gives blank glyphs (Loaded() false).
  explicit PageFonts(std::vector<uint8_t> file);

  bool Loaded() const { return loaded_; }
  bool Kanji16(uint16_t jisCode, uint8_t pattern[32]) override;
  bool Half16(uint8_t code, uint8_t pattern[16]) override;

 private:
  // One part of the file: which glyphs it has, and where each one's bytes begin.
  struct Glyphs {
    std::vector<int32_t> start;  // -1: no glyph
    bool Read(const std::vector<uint8_t>& file, size_t& at, int count, int bytesEach);
  };
  bool Copy(const Glyphs& glyphs, int index, int bytes, uint8_t* pattern) const;

  std::vector<uint8_t> file_;
  Glyphs half_, kanji_;
  bool loaded_ = false;
};
