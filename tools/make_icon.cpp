// Writes the program's icon as PNG files for the desktop's icon theme:
//   make_icon FOLDER SIZE...   ->   FOLDER/SIZExSIZE/apps/tavik.png
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/window/app_icon.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_icon FOLDER SIZE...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    // atoi gives 0 for text that is no number, so the range check turns that away too. Sizes are
    // handled one by one: given 48 8, the 48 icon is already written when the 8 ends the run with
    // 2.
    if (size < 16 || size > 1024) {
      std::fprintf(stderr, "make_icon: bad size %s\n", argv[i]);
      return 2;
    }
    const std::string edge = std::to_string(size);
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / (edge + "x" + edge) / "apps";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "tavik.png").string();
    const auto pixels = AppIconRgba(size);
    // The braces zero the fields not set below, as libpng's simplified API requires before a
    // write.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    // The second 0 means rows packed without gaps, size * 4 bytes each.
    if (!png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr)) {
      std::fprintf(stderr, "make_icon: cannot write %s: %s\n", file.c_str(), image.message);
      return 1;
    }
  }
  return 0;
}
