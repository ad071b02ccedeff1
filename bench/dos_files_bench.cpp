// How long the machine's DOS takes to open a file and to list a folder, by the folder's size
// (every call looks names up in the host folder, aliases included).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/dos_files.h"
#include "machine/machine.h"
#include "machine/pic.h"

namespace fs = std::filesystem;

namespace {

// A drive folder of n files, half of them with long names that need an alias.
class Drive {
 public:
  explicit Drive(int files) : pic_(bus_), cpu_(pic_), dos(cpu_) {
    char templ[] = "/tmp/dos-files-bench-XXXXXX";
    root_ = mkdtemp(templ);
    for (int i = 0; i < files; ++i) {
      std::string name = i % 2 ? "song number " + std::to_string(i) + ".fil" : "S" + std::to_string(i) + ".FIL";
      std::ofstream(root_ / name) << std::string(256, 'x');
    }
    dos.Reset({{'C', root_.string(), false}}, 'C');
  }
  ~Drive() { fs::remove_all(root_); }

 private:
  fs::path root_;
  Bus bus_;
  Pic pic_;
  Cpu cpu_;

 public:
  DosFiles dos;
};

void BM_OpenAndClose(benchmark::State& state) {
  Drive drive(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int16_t handle = -1;
    if (drive.dos.Open("S0.FIL", 0, handle) != 0) state.SkipWithError("open failed");
    drive.dos.Close(handle);
  }
}
BENCHMARK(BM_OpenAndClose)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ListFolder(benchmark::State& state) {
  Drive drive(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    DosFindData found;
    int count = 0;
    for (int rc = drive.dos.FindFirst("*.*", 0, found); rc == 0; rc = drive.dos.FindNext(found)) ++count;
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_ListFolder)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
