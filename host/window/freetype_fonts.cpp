#include "host/window/freetype_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>

namespace {

// One bitmap font, opened on first use.
class BitmapFont {
 public:
  BitmapFont(FT_Library library, std::string path, std::string remedy)
      : library_(library), path_(std::move(path)), remedy_(std::move(remedy)) {}
  ~BitmapFont() {
    if (face_ != nullptr) FT_Done_Face(face_);
  }
  BitmapFont(const BitmapFont&) = delete;
  BitmapFont& operator=(const BitmapFont&) = delete;

  // Draws glyph code into a cell of width x 16 pixels (width 8 or 16), one bit a pixel, MSB
  // leftmost, width / 8 bytes a row. false (cell left blank) when the font lacks the glyph.
  bool DrawGlyph(uint32_t code, int width, uint8_t* cell) {
    if (!Open()) return false;
    const FT_UInt index = FT_Get_Char_Index(face_, code);
    if (index == 0) return false;
    if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return false;
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return false;
    const int bytesPerRow = width / 8;
    const int top = ascent_ - slot->bitmap_top;  // cell row of the bitmap's first row
    for (int row = 0; row < static_cast<int>(bitmap.rows); ++row) {
      const int y = top + row;
      if (y < 0 || y >= 16) continue;
      const uint8_t* source = bitmap.buffer + row * bitmap.pitch;
      for (int column = 0; column < static_cast<int>(bitmap.width); ++column) {
        const int x = slot->bitmap_left + column;
        if (x < 0 || x >= width) continue;
        if (source[column / 8] & (0x80 >> (column % 8))) {
          cell[y * bytesPerRow + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
    }
    return true;
  }

 private:
  bool Open() {
    if (face_ != nullptr) return true;
    if (tried_ || library_ == nullptr) return false;
    tried_ = true;
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path_, ignored)) {
      std::fprintf(stderr, "tavik: font %s not found: %s\n", path_.c_str(), remedy_.c_str());
      return false;
    }
    if (FT_New_Face(library_, path_.c_str(), 0, &face_) != 0) {
      face_ = nullptr;
      std::fprintf(stderr, "tavik: font %s cannot be read: %s\n", path_.c_str(), remedy_.c_str());
      return false;
    }
    // The JIS bitmap fonts carry one charmap that FreeType does not select by itself; with it,
    // raw JIS codes index the glyphs.
    if (face_->num_charmaps > 0) FT_Set_Charmap(face_, face_->charmaps[0]);
    if (face_->num_fixed_sizes > 0) FT_Select_Size(face_, 0);
    ascent_ = static_cast<int>(face_->size->metrics.ascender >> 6);
    if (ascent_ <= 0 || ascent_ > 16) ascent_ = 14;
    return true;
  }

  FT_Library library_;
  std::string path_;
  std::string remedy_;
  FT_Face face_ = nullptr;
  bool tried_ = false;
  int ascent_ = 14;
};

std::string ToLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The file in folder whose name matches name without regard to case, or folder/name when none
// does (so a warning names the file that was looked for).
std::string FindInFolder(const std::string& folder, const std::string& name) {
  const std::string wanted = ToLower(name);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (ToLower(entry.path().filename().string()) == wanted) return entry.path().string();
  }
  return (std::filesystem::path(folder) / name).string();
}

}  // namespace

struct FreeTypeFonts::State {
  // The kanji BIOS asks on the main thread, a window renders its text layer on its own.
  std::mutex mutex;
  FT_Library library = nullptr;
  std::optional<BitmapFont> kanji;
  std::optional<BitmapFont> half;
  // Rendered glyphs: the text layer asks for the same few again on every frame.
  std::unordered_map<uint16_t, std::optional<std::array<uint8_t, 32>>> kanjiCache;
  std::array<std::optional<std::array<uint8_t, 16>>, 256> halfCache;
  std::array<bool, 256> halfCached{};

  ~State() {
    kanji.reset();
    half.reset();
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

FreeTypeFonts::FreeTypeFonts(std::string kanjiFile, std::string fontFolder)
    : state_(std::make_unique<State>()) {
  if (FT_Init_FreeType(&state_->library) != 0) {
    state_->library = nullptr;
    std::fprintf(stderr, "tavik: FreeType cannot start; text is drawn blank\n");
  }
  if (kanjiFile.empty()) kanjiFile = FindInFolder(fontFolder, kKanjiFontName);
  state_->kanji.emplace(state_->library, kanjiFile,
                        "install the Debian package xfonts-shinonome, or pass --kanji-font FILE");
  state_->half.emplace(state_->library, FindInFolder(fontFolder, kHalfFontName),
                       "install the Debian package xfonts-shinonome");
}

FreeTypeFonts::~FreeTypeFonts() = default;

bool FreeTypeFonts::Kanji16(uint16_t jisCode, uint8_t pattern[32]) {
  std::lock_guard lock(state_->mutex);
  std::memset(pattern, 0, 32);
  if (state_->library == nullptr) return false;
  auto [slot, inserted] = state_->kanjiCache.try_emplace(jisCode);
  if (inserted) {
    std::array<uint8_t, 32> cell{};
    if (state_->kanji->DrawGlyph(jisCode, 16, cell.data())) slot->second = cell;
  }
  if (!slot->second) return false;
  std::memcpy(pattern, slot->second->data(), 32);
  return true;
}

bool FreeTypeFonts::Half16(uint8_t code, uint8_t pattern[16]) {
  std::lock_guard lock(state_->mutex);
  std::memset(pattern, 0, 16);
  if (state_->library == nullptr) return false;
  if (!state_->halfCached[code]) {
    state_->halfCached[code] = true;
    std::array<uint8_t, 16> cell{};
    if (state_->half->DrawGlyph(code, 8, cell.data())) state_->halfCache[code] = cell;
  }
  if (!state_->halfCache[code]) return false;
  std::memcpy(pattern, state_->halfCache[code]->data(), 16);
  return true;
}
