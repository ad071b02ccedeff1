// The fixtures and reference programs of bench/edge_costs.py:
//
//   edge_reference songs DIR          writes DIR/DENSE (a 65 s song, a note every 50 ms),
//                                     DIR/LONG (a 10-minute song), DIR/MENU (a song folder) and
//                                     DIR/MANY (40 songs of 1 to 10 minutes)
//   edge_reference midi-convert DIR OUT  the direct song-to-MIDI conversion of a folder: each
//                                     song file read, converted to a MIDI file, written to OUT
//   edge_reference bare-loop SECONDS  a bare clock_nanosleep loop at the clock interrupt's rate
//                                     (absolute deadlines, 5205 / 2.4576 MHz); prints its
//                                     lateness p50 / p99 in microseconds
//   edge_reference sdl-idle SECONDS   an SDL program with a window that waits for events
#include <SDL.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/shift_jis_text.h"
#include "formats/song_file.h"
#include "formats/song_to_midi.h"
#include "tests/app_fixtures.h"
#include "tests/support/song_builder.h"

namespace {

namespace fs = std::filesystem;

// Notes every step_ms for seconds, each let go 40 ms later.
std::vector<uint8_t> NotesEvery(int seconds, int step_ms, const std::string& title) {
  SongBuilder song;
  song.Title(1, title);
  for (int i = 0; i < seconds * 1000 / step_ms; ++i) {
    const int note = 48 + i % 24;
    song.NoteOn(0, note, 64).Delta(TicksFor(40)).NoteOn(0, note, 0).Delta(TicksFor(step_ms - 40));
  }
  return song.Delta(TicksFor(100)).End().Build();
}

int Songs(const fs::path& folder) {
  using namespace app_fixtures;
  WriteSongFolder(folder / "DENSE", {{"PIANO001.FIL", NotesEvery(65, 50, "Dense")}});
  WriteSongFolder(folder / "LONG", {{"PIANO001.FIL", NotesEvery(600, 100, "Ten minutes")}});
  WriteSongFolder(folder / "MENU", NumberedSongs(3));
  std::vector<FixtureSong> many;
  for (int i = 1; i <= 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "PIANO%03d.FIL", i);
    many.push_back({name, NotesEvery(60 * (1 + i % 10), 100, "Song " + std::to_string(i))});
  }
  WriteSongFolder(folder / "MANY", many);
  return 0;
}

// What tavik export --format mid does for each song, without the command around it.
int MidiConvert(const fs::path& folder, const fs::path& out) {
  fs::create_directories(out);
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".FIL" && entry.path().filename() != "PIANODIR.FIL")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::vector<uint8_t> bytes = app_fixtures::ReadBytes(file);
    song_file::Score score;
    std::string error;
    if (!song_file::ReadSongFile(bytes, score, error)) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), error.c_str());
      return 1;
    }
    std::vector<uint8_t> midi = MidiFileOfSong(score, Utf8OfShiftJis(score.title1));
    std::ofstream(out / (file.stem().string() + ".mid"), std::ios::binary)
        .write(reinterpret_cast<const char*>(midi.data()),
               static_cast<std::streamsize>(midi.size()));
  }
  return 0;
}

int64_t Now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int BareLoop(double seconds) {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const int64_t start_ns = Now_ns();
  std::vector<int64_t> late_ns;
  for (uint64_t n = 1;; ++n) {
    const int64_t deadline_ns = start_ns + static_cast<int64_t>(n * 5205ull * 1'000'000'000ull / 2457600);
    if (deadline_ns - start_ns > static_cast<int64_t>(seconds * 1e9)) break;
    timespec at{static_cast<time_t>(deadline_ns / 1'000'000'000), static_cast<long>(deadline_ns % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    late_ns.push_back(Now_ns() - deadline_ns);
  }
  std::sort(late_ns.begin(), late_ns.end());
  std::printf("bare loop lateness p50 %.1f us p99 %.1f us (%zu ticks)\n", late_ns[late_ns.size() / 2] / 1e3,
              late_ns[late_ns.size() * 99 / 100] / 1e3, late_ns.size());
  return 0;
}

int SdlIdle(double seconds) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("idle", 0, 0, 1280, 960, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (renderer == nullptr) return 1;
  SDL_RenderPresent(renderer);
  const int64_t end_ns = Now_ns() + static_cast<int64_t>(seconds * 1e9);
  SDL_Event event;
  while (Now_ns() < end_ns) {
    if (SDL_WaitEventTimeout(&event, 1000) && event.type == SDL_QUIT) break;
  }
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "songs" && argc == 3) return Songs(argv[2]);
  if (mode == "midi-convert" && argc == 4) return MidiConvert(argv[2], argv[3]);
  if (mode == "bare-loop" && argc == 3) return BareLoop(std::atof(argv[2]));
  if (mode == "sdl-idle" && argc == 3) return SdlIdle(std::atof(argv[2]));
  std::fprintf(stderr,
               "usage: edge_reference songs DIR | midi-convert DIR OUT | bare-loop SECONDS | "
               "sdl-idle SECONDS\n");
  return 2;
}
