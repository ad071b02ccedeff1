// Screenshots: the PNG read back with libpng keeps the raw 640 x 400 picture and records the
// monitor's pixel shape (1 wide : 1.2 tall) in pHYs.
#include "host/capture/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "tests/support/headless_machine.h"

namespace {

// physUnit starts at -1 because PNG_RESOLUTION_UNKNOWN is 0: a unit that was never read cannot
// pass for the expected one.
struct PngImage {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
  bool hasPhys = false;
  png_uint_32 physX = 0, physY = 0;
  int physUnit = -1;
  std::vector<uint8_t> rgb;
};

// Reads an 8-bit RGB PNG; false when libpng refuses it.
bool ReadPng(const std::filesystem::path& path, PngImage& image) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handlers given above, libpng reports a failure by jumping back here, so this
  // branch must free its structs and close the file for every call below.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  image.width = png_get_image_width(png, info);
  image.height = png_get_image_height(png, info);
  image.bitDepth = png_get_bit_depth(png, info);
  image.colourType = png_get_color_type(png, info);
  image.hasPhys = png_get_pHYs(png, info, &image.physX, &image.physY, &image.physUnit) != 0;
  image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
  // Rows are read only for plain RGB, since a row with alpha takes 4 bytes a pixel and would
  // overrun the 3 reserved.
  for (png_uint_32 y = 0; y < image.height && image.colourType == PNG_COLOR_TYPE_RGB; ++y) {
    png_read_row(png, &image.rgb[y * image.width * 3], nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}

TEST(PngWriterTest, WritesTheRawFrameWithThePixelShape) {
  TempFolder folder;
  Frame frame;
  // A row is 1920 bytes, and 1920 * 7 is 128 modulo 256, so i * 7 alone would repeat every second
  // row. Adding the row number starts rows 0, 1 and 2 at 0, 129 and 2, which exposes swapped or
  // repeated rows.
  for (size_t i = 0; i < frame.rgb.size(); ++i) frame.rgb[i] = static_cast<uint8_t>(i * 7 + i / 1920);
  const auto path = folder.path() / "screen.png";
  std::string error;
  ASSERT_TRUE(WritePng(frame, path.string(), error)) << error;

  PngImage image;
  ASSERT_TRUE(ReadPng(path, image));
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 400u);
  EXPECT_EQ(image.bitDepth, 8);
  EXPECT_EQ(image.colourType, PNG_COLOR_TYPE_RGB);
  ASSERT_TRUE(image.hasPhys);
  EXPECT_EQ(image.physUnit, PNG_RESOLUTION_UNKNOWN);
  // Pixel width : height = (1 / x) : (1 / y) = 1 : 1.2, so 640 x 400 fills a 4:3 picture.
  EXPECT_EQ(image.physX * 5, image.physY * 6);
  // Cross-multiplied to stay in integers: with 6 and 5, both sides are 9600.
  EXPECT_EQ(640 * image.physY * 3, 400 * image.physX * 4);
  EXPECT_EQ(image.rgb, frame.rgb);
}

TEST(PngWriterTest, ReportsAFileThatCannotBeWritten) {
  TempFolder folder;
  struct Case {
    const char* what;
    std::filesystem::path path;
  };
  const Case cases[] = {
      {"missing folder", folder.path() / "no-such-folder" / "screen.png"},
      {"a folder in the way", folder.path()},
  };
  for (const Case& c : cases) {
    // Fresh for each case: the second path is a prefix of the first, so a message left over would
    // satisfy the search below.
    std::string error;
    EXPECT_FALSE(WritePng(Frame{}, c.path.string(), error)) << c.what;
    EXPECT_NE(error.find(c.path.string()), std::string::npos) << c.what << ": " << error;
  }
}

TEST(PngWriterTest, RenderScreenShowsTheMachinesScreen) {
  HeadlessMachine headless;
  Machine& machine = headless.machine();
  OutPort(0x6A, 0x01);
  OutPort(0xA2, 0x0D);
  // Selects colour 2, whose green, red and blue levels the next three writes set, so it must come
  // first.
  OutPort(0xA8, 2);
  OutPort(0xAA, 0x0F);
  OutPort(0xAC, 0x00);
  OutPort(0xAE, 0x05);
  GraphicsPlane(0xB000)[0] = 0x80;  // pixel (0, 0) in colour 2
  const Frame frame = RenderScreen(machine);
  // Bytes run red, green, blue, and a 4-bit level is scaled by 17: 15 gives 255 and 5 gives 85.
  EXPECT_EQ(frame.rgb[0], 0);
  EXPECT_EQ(frame.rgb[1], 255);
  EXPECT_EQ(frame.rgb[2], 85);
  EXPECT_EQ(frame.rgb[3 + 1], 0);  // pixel (1, 0): colour 0, black by default
}

}  // namespace
