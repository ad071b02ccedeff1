// How long the main line spends turning the machine's screen into a frame: the window does it
// about 60 times a second, and it must stay well under one timer tick (2.1 ms).
#include <benchmark/benchmark.h>

#include "host/window/freetype_fonts.h"
#include "machine/bus.h"
#include "machine/graphics.h"
#include "machine/text_layer.h"

namespace {

void FillPlanes(Graphics& graphics) {
  for (int plane = 0; plane < Graphics::kPlanes; ++plane) {
    uint8_t* bytes = graphics.Plane(0, plane);
    for (int i = 0; i < Graphics::kPlaneBytes; ++i) bytes[i] = static_cast<uint8_t>(i * (plane + 3));
  }
}

void BM_RenderGraphics(benchmark::State& state) {
  Bus bus;
  Graphics graphics(bus);
  bus.Write(0x6A, 0x01);
  bus.Write(0xA2, 0x0D);
  FillPlanes(graphics);
  TextLayer text;
  Frame frame;
  for (auto _ : state) {
    graphics.Render(text, nullptr, frame);
    benchmark::DoNotOptimize(frame.rgb.data());
  }
}
BENCHMARK(BM_RenderGraphics)->Unit(benchmark::kMicrosecond);

// The worst case: every cell of the text layer in use, half of them kanji.
void BM_RenderWithFullTextLayer(benchmark::State& state) {
  Bus bus;
  Graphics graphics(bus);
  bus.Write(0x6A, 0x01);
  bus.Write(0xA2, 0x0D);
  FillPlanes(graphics);
  FreeTypeFonts fonts;
  TextLayer text;
  for (int row = 0; row < TextLayer::kRows; ++row) {
    for (int column = 0; column < TextLayer::kColumns; column += 2) {
      if (row % 2 == 0) {
        text.Put(row, column, static_cast<uint16_t>(0x3021 + column));
      } else {
        text.Put(row, column, static_cast<uint16_t>('A' + column % 26));
        text.Put(row, column + 1, static_cast<uint16_t>('a' + column % 26));
      }
    }
  }
  Frame frame;
  for (auto _ : state) {
    graphics.Render(text, &fonts, frame);
    benchmark::DoNotOptimize(frame.rgb.data());
  }
}
BENCHMARK(BM_RenderWithFullTextLayer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
