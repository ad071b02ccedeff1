#include "host/window/app_icon.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

struct Colour {
  uint8_t r, g, b;
};

// The screen's own colours: the panel's blue-grey frame, white and black keys, the magenta of a
// key that sounds, and the yellow of the name on the main screen.
constexpr Colour kFrame = {40, 60, 96};
constexpr Colour kWhiteKey = {245, 245, 245};
constexpr Colour kBlackKey = {24, 24, 24};
constexpr Colour kSounding = {255, 0, 255};
constexpr Colour kNote = {255, 204, 0};

bool InRoundedSquare(double u, double v, double margin, double radius) {
  const double lo = margin + radius, hi = 1.0 - margin - radius;
  const double du = u < lo ? lo - u : (u > hi ? u - hi : 0.0);
  const double dv = v < lo ? lo - v : (v > hi ? v - hi : 0.0);
  if (u < margin || u > 1.0 - margin || v < margin || v > 1.0 - margin) return false;
  return du * du + dv * dv <= radius * radius;
}

bool InBox(double u, double v, double u1, double v1, double u2, double v2) {
  return u >= u1 && u < u2 && v >= v1 && v < v2;
}

// The colour at a point of the unit square (v runs down), or none outside the icon.
std::optional<Colour> ColourAt(double u, double v) {
  if (!InRoundedSquare(u, v, 0.03, 0.16)) return std::nullopt;
  // Five white keys across the lower half; the third one sounds.
  constexpr double kLeft = 0.12, kKeyWidth = 0.152, kGap = 0.012, kTop = 0.52, kBottom = 0.86;
  // Black keys between the first and second, second and third, fourth and fifth white keys.
  for (int boundary : {1, 2, 4}) {
    const double at = kLeft + boundary * kKeyWidth;
    if (InBox(u, v, at - 0.045, kTop, at + 0.045, kTop + 0.2)) return kBlackKey;
  }
  for (int key = 0; key < 5; ++key) {
    const double u1 = kLeft + key * kKeyWidth + kGap / 2;
    if (InBox(u, v, u1, kTop, u1 + kKeyWidth - kGap, kBottom)) return key == 2 ? kSounding : kWhiteKey;
  }
  // An eighth note above the keys: head, stem and flag.
  const double hu = (u - 0.40) / 0.105, hv = (v - 0.37) / 0.075;
  if (hu * hu + hv * hv <= 1.0) return kNote;
  if (InBox(u, v, 0.47, 0.10, 0.505, 0.37)) return kNote;
  const double along = (u - 0.505) / 0.15;  // the flag falls from the stem's top to the right
  if (along >= 0 && along <= 1 && v >= 0.10 + 0.12 * along && v <= 0.17 + 0.12 * along) return kNote;
  return kFrame;
}

}  // namespace

std::vector<uint8_t> AppIconRgba(int size) {
  constexpr int kSamples = 4;
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4, 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int r = 0, g = 0, b = 0, covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double u = (x + (sx + 0.5) / kSamples) / size;
          const double v = (y + (sy + 0.5) / kSamples) / size;
          if (std::optional<Colour> c = ColourAt(u, v)) {
            r += c->r;
            g += c->g;
            b += c->b;
            ++covered;
          }
        }
      }
      uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      if (covered == 0) continue;
      p[0] = static_cast<uint8_t>(r / covered);
      p[1] = static_cast<uint8_t>(g / covered);
      p[2] = static_cast<uint8_t>(b / covered);
      p[3] = static_cast<uint8_t>(255 * covered / (kSamples * kSamples));
    }
  }
  return rgba;
}
