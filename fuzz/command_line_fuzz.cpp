// The program's command line: any arguments (the input split at line ends, each argument in a
// block of exactly its own size). The parse either returns with a path and every option in its
// range, or ends through DosExit with code 1 (the option error or the usage text).
#include <cstring>

#include "app/startup.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  fuzz::FuzzMachine fm;
  std::vector<std::unique_ptr<char[]>> blocks;
  auto add = [&](const char* text, size_t length) {
    blocks.emplace_back(new char[length + 1]);
    std::memcpy(blocks.back().get(), text, length);
    blocks.back()[length] = 0;
  };
  add("C:\\TAVIK", 8);
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0;
  for (size_t i = 0; i <= size && blocks.size() < 16; ++i) {
    if (i == size || data[i] == '\n' || data[i] == 0) {
      if (i > start) add(text + start, i - start);
      start = i + 1;
    }
  }
  std::vector<char*> argv;
  for (auto& b : blocks) argv.push_back(b.get());
  argv.push_back(nullptr);

  try {
    ParseCommandLine(static_cast<int>(blocks.size()), argv.data());
  } catch (const ProgramExit& exit) {
    FUZZ_CHECK(exit.code == 1);
    return 0;
  }
  FUZZ_CHECK(AppState.songPath[0] != 0);
  FUZZ_CHECK(std::memchr(AppState.songPath, 0, sizeof AppState.songPath) != nullptr);
  FUZZ_CHECK(AppState.portChoice == -1 || AppState.portChoice == 0 || AppState.portChoice == 3);
  FUZZ_CHECK(AppState.channel >= 0 && AppState.channel <= 15);
  FUZZ_CHECK(AppState.screenMode >= -1 && AppState.screenMode <= 2);
  FUZZ_CHECK(AppState.autoMode >= 0 && AppState.autoMode <= 4);
  FUZZ_CHECK(AppState.recordMonitor == 0 || AppState.recordMonitor == 1);
  return 0;
}
