// CheckSong over a full 327680-byte SongBuffer of events: how fast the whole-song scan reads.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/app_state.h"
#include "sequencer/song_format.h"

namespace {

constexpr uint32_t kBufferSize = 327680;

// A Piano song that fills the buffer: chords, pedals, note offs and short deltas, an end marker
// in the last byte.
std::vector<uint8_t> FullSong() {
  std::vector<uint8_t> song(std::begin(NewSongTemplate), std::end(NewSongTemplate));
  song.resize(kNewSongEvents, 0);
  uint32_t n = 0;
  while (song.size() + 16 < kBufferSize) {
    const uint8_t note = static_cast<uint8_t>(36 + n % 48);
    const uint8_t events[] = {0x90, note, 64, 0x91, static_cast<uint8_t>(note + 4), 60,
                              0xB0, 64, static_cast<uint8_t>(n % 2 ? 127 : 0), 0xF3, 24,
                              0x80, note, 0, 0xF4, 0x10, 0x00};
    song.insert(song.end(), events, events + sizeof events);
    ++n;
  }
  while (song.size() < kBufferSize - 1) song.push_back(0xF8);  // one-byte events to the end
  song.push_back(0xF2);
  return song;
}

void BM_CheckSongFullBuffer(benchmark::State& state) {
  std::vector<uint8_t> song = FullSong();
  std::vector<uint8_t> buffer(kBufferSize);
  std::memcpy(buffer.data(), song.data(), song.size());
  AppState.songBuffer = buffer.data();
  AppState.songBufferSize = kBufferSize;
  AppState.loadedSize = kBufferSize;
  int seconds = 0;
  for (auto _ : state) {
    seconds = CheckSong();
    benchmark::DoNotOptimize(seconds);
  }
  if (seconds < 0) state.SkipWithError("the song did not check");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
  state.counters["song_s"] = seconds;
}
BENCHMARK(BM_CheckSongFullBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
