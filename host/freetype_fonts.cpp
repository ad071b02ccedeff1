/*
 * Stores the two paths it is given; both glyph calls ignore the code, blank the caller's whole
 * pattern and return false.
 */
#include "host/freetype_fonts.h"

#include <cstring>

struct FreeTypeFonts::State {
  std::string kanjiFile;
  std::string fontFolder;
};

FreeTypeFonts::FreeTypeFonts(std::string kanjiFile, std::string fontFolder)
    : state_(std::make_unique<State>()) {
  state_->kanjiFile = std::move(kanjiFile);
  state_->fontFolder = std::move(fontFolder);
}

// Defined after State, which must be complete to be deleted.
FreeTypeFonts::~FreeTypeFonts() = default;

bool FreeTypeFonts::Kanji16(uint16_t, uint8_t pattern[32]) {
  std::memset(pattern, 0, 32);
  return false;
}

bool FreeTypeFonts::Half16(uint8_t, uint8_t pattern[16]) {
  std::memset(pattern, 0, 16);
  return false;
}
