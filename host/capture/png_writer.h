// Screenshots: the visible screen as a PNG file.
#pragma once

#include <string>

#include "machine/host_interfaces.h"

class Machine;

// The monitor showed 640 x 400 pixels on a 4:3 screen, so a pixel is 1.2 times as tall as it is
// wide. pHYs stores pixels per unit: 6 across and 5 down give exactly that shape.
constexpr unsigned kPngPixelsPerUnitX = 6;
constexpr unsigned kPngPixelsPerUnitY = 5;

// Writes the 640 x 400 RGB frame as it is, with the pixel aspect in pHYs. false with a one-line
// reason in error when the file cannot be written.
bool WritePng(const Frame& frame, const std::string& path, std::string& error);

// The visible screen of a machine: the shown graphics page with the text layer over it.
Frame RenderScreen(const Machine& machine);

// The run's screenshots (--screenshot, the key script's screenshot lines) as PNG files: one
// that cannot be written whole is said in one line and counted, so the run does not end with 0.
class PngScreenshots : public ScreenshotSink {
 public:
  void Save(const std::string& file, const Frame& frame) override;
  bool failed() const { return failed_; }

 private:
  bool failed_ = false;
};
