/*
 * Encodes a frame as an RGB PNG through libpng and turns each failure into a one-line reason.
 * WritePng owns the file and checks the frame's size, then WriteRows does the libpng work, and
 * Save prints the reason and remembers that a screenshot failed. A libpng error jumps back into
 * WriteRows, which frees the libpng structs and returns false; WritePng then closes the file and
 * has the partial picture discarded.
 */
#include "host/capture/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/capture/output_files.h"
#include "machine/machine.h"

namespace {

// Closes on the early exits only and drops fclose's result; the success path closes by hand to see
// that result.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// libpng reports errors through a longjmp; the message is kept for the caller.
void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = message;
  // libpng requires that an error handler does not return, so control goes back to the setjmp in
  // WriteRows.
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Everything that touches libpng's jump buffer lives here, with no C++ objects to unwind.
bool WriteRows(std::FILE* file, const Frame& frame, std::string& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  if (png == nullptr) {
    error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  // Set before the first call that writes, since an error raised there jumps here; both structs
  // exist by now and are freed together.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, Frame::kWidth, Frame::kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Must come before png_write_info, which writes the header chunks set so far.
  png_set_pHYs(png, info, kPngPixelsPerUnitX, kPngPixelsPerUnitY, PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  for (int y = 0; y < Frame::kHeight; ++y) {
    // Rows lie packed without padding: at 640 pixels a row is 1920 bytes, so row 2 starts at byte
    // 3840.
    png_write_row(png, &frame.rgb[static_cast<size_t>(y) * Frame::kWidth * 3]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const Frame& frame, const std::string& path, std::string& error) {
  // WriteRows indexes the pixels unchecked, so a shorter buffer would be read past its end.
  if (frame.rgb.size() != static_cast<size_t>(Frame::kWidth) * Frame::kHeight * 3) {
    error = "frame is not 640 x 400 RGB";
    return false;
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = "cannot create the screenshot " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string pngError;
  // A half-written picture is removed rather than left looking like a screenshot.
  if (!WriteRows(file.get(), frame, pngError)) {
    // Taken before the file is closed, because fclose may change errno.
    int errorNumber = errno;
    file.reset();
    error = DiscardHalfOutput(path, "the screenshot", errorNumber);
    return false;
  }
  // release() gives up ownership so that FileCloser does not close the file a second time.
  // Buffered bytes may reach the disk only here, so a full disk can first show as a failed fclose.
  if (std::fclose(file.release()) != 0) {
    error = DiscardHalfOutput(path, "the screenshot", errno);
    return false;
  }
  return true;
}

Frame RenderScreen(const Machine& machine) { return machine.Picture(); }

void PngScreenshots::Save(const std::string& file, const Frame& frame) {
  std::string error;
  if (!WritePng(frame, file, error)) {
    std::fprintf(stderr, "tavik: %s\n", error.c_str());
    failed_ = true;
  }
}
