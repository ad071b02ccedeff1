// The cost of drawing: the whole main screen, and a key going down and up.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "machine/machine.h"
#include "screen/graphics_library.h"
#include "screen/keyboard_display.h"
#include "screen/main_screen.h"

namespace {

// A machine in virtual time with the 16-colour screen up and the main screen drawn once.
struct ScreenMachine {
  ScreenMachine() : machine(Config()) {
    machine.MakeCurrent();
    SetVideoMode(0x55);
    RemapAllPalette(Palette0);
    DrawMainScreen();
  }
  static MachineConfig Config() {
    MachineConfig config;
    config.drives.push_back({'C', std::filesystem::temp_directory_path().string(), true});
    return config;
  }
  Machine machine;
};

void BM_DrawMainScreen(benchmark::State& state) {
  ScreenMachine screen;
  for (auto _ : state) {
    DrawMainScreen();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawMainScreen)->Unit(benchmark::kMicrosecond);

// 1000 down/up pairs across the keyboard, as a dense passage would give them.
void BM_ThousandKeyPairs(benchmark::State& state) {
  ScreenMachine screen;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      const int note = 21 + (i * 7) % 88;
      DrawKey(note, 64);
      DrawKey(note, 0);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ThousandKeyPairs)->Unit(benchmark::kMicrosecond);

void BM_DrawPedalPair(benchmark::State& state) {
  ScreenMachine screen;
  for (auto _ : state) {
    DrawPedal(64, 127);
    DrawPedal(64, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawPedalPair)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
