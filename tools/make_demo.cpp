// Writes the demo song folder (see WriteDemoFolder).
//
//   make_demo FOLDER
#include <iostream>
#include <string>

#include "tools/demo_songs.h"

// Prints each demo song's file name, length in whole seconds and first title, then writes the
// folder; exits 2 on wrong usage, 1 when writing fails.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_demo FOLDER\n";
    return 2;
  }
  for (const DemoSong& song : MakeDemoSongs())
    std::cout << song.fileName << "  " << song.duration_ms / 1000 << " s  " << song.title1 << "\n";
  std::string error;
  if (!WriteDemoFolder(argv[1], error)) {
    std::cerr << "make_demo: " << error << "\n";
    return 1;
  }
  return 0;
}
