// The machine's fonts from the 16-dot bitmap fonts of xfonts-shinonome, read through FreeType:
// JIS X 0208 16 x 16 patterns for the kanji BIOS and JIS X 0201 8 x 16 glyphs for the text layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine/host_interfaces.h"

class FreeTypeFonts : public FontSource {
 public:
  static constexpr const char* kFontFolder = "/usr/share/fonts/X11/misc";
  static constexpr const char* kKanjiFontName = "shnmk16.pcf.gz";
  static constexpr const char* kHalfFontName = "shnm8x16r.pcf.gz";

  // kanjiFile: --kanji-font FILE, or empty for kKanjiFontName in fontFolder. Fonts are opened on
  // first use; a font that cannot be opened gets one warning line on standard error and blank
  // patterns from then on.
  explicit FreeTypeFonts(std::string kanjiFile = {}, std::string fontFolder = kFontFolder);
  ~FreeTypeFonts() override;
  FreeTypeFonts(const FreeTypeFonts&) = delete;
  FreeTypeFonts& operator=(const FreeTypeFonts&) = delete;

  bool Kanji16(uint16_t jisCode, uint8_t pattern[32]) override;
  bool Half16(uint8_t code, uint8_t pattern[16]) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
