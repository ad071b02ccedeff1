// Writes the demo song folder: the demo songs by the song format, then their PIANODIR.FIL made by
// tavik's own directory builder, run on a headless machine with the folder as drive C:.
//
//   make_demo FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/app_state.h"
#include "library/directory_builder.h"
#include "library/directory_file.h"
#include "machine/machine.h"
#include "tools/demo_songs.h"

namespace {

[[noreturn]] void BuildInCurrentFolder(int, char**) {
  AppState.directoryImage = DosAllocateFar(6144);
  AppState.songBufferSize = 65536;
  AppState.songBuffer = DosAllocateFar(AppState.songBufferSize);
  int count = BuildDirectory();
  int result = UpdateDirectory(CurrentEntry, 0, count);
  DosExit(result == 0 && count > 0 ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_demo FOLDER\n";
    return 2;
  }
  std::filesystem::path folder = std::filesystem::absolute(argv[1]);
  std::filesystem::create_directories(folder);
  std::filesystem::remove(folder / "PIANODIR.FIL");
  for (const DemoSong& song : MakeDemoSongs()) {
    std::ofstream out(folder / song.fileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(song.bytes.data()),
              static_cast<std::streamsize>(song.bytes.size()));
    std::cout << song.fileName << "  " << song.duration_ms / 1000 << " s  " << song.title1 << "\n";
  }

  MachineConfig config;
  config.drives.push_back({'C', folder.string(), false});
  Machine machine(config);
  machine.MakeCurrent();
  try {
    BuildInCurrentFolder(0, nullptr);
  } catch (const ProgramExit& exit) {
    if (exit.code != 0) std::cerr << "make_demo: building the directory failed\n";
    return exit.code;
  }
}
