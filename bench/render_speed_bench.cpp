// Seconds of audio rendered a second: the WAV renderer against the fluidsynth command rendering
// the same notes from a MIDI file with the same sound font, in the same run.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "host/instrument/fluid_synth.h"
#include "host/instrument/soundfont_lookup.h"
#include "formats/midi_messages.h"
#include "host/capture/smf_writer.h"
#include "host/capture/wav_renderer.h"

namespace {

constexpr uint64_t kSong_us = 60'000'000;  // a minute of piano

// A minute of forte piano: a chord every half second, a melody note every eighth of a second.
template <class Send>
void PlaySong(Send&& send) {
  for (uint64_t t = 0; t < kSong_us; t += 125'000) {
    // Steps through 72 to 83 and starts again every 1.5 s; each note is released after 120 ms, 5
    // ms before the next.
    uint8_t melody = static_cast<uint8_t>(72 + (t / 125'000) % 12);
    send(t, MidiMessage{{0x90, melody, 100}, 0x90, false});
    send(t + 120'000, MidiMessage{{0x80, melody, 0}, 0x80, false});
    if (t % 500'000 == 0) {
      for (uint8_t note : {48, 55, 60, 64}) send(t, MidiMessage{{0x90, note, 90}, 0x90, false});
    }
    // Fourth eighth of each half second: a chord struck at 0 is released at 375 + 100 = 475 ms, 25
    // ms before the next.
    if (t % 500'000 == 375'000) {
      for (uint8_t note : {48, 55, 60, 64})
        send(t + 100'000, MidiMessage{{0x80, note, 0}, 0x80, false});
    }
  }
}

std::string Temp(const char* name) { return std::string("/tmp/tavik-render-") + name; }

double WavSeconds(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  // Takes off a 44-byte header and counts 4 bytes a frame (16-bit stereo), so 44 + 4 * kSampleRate
  // bytes give 1 second.
  return (info.st_size - 44) / 4.0 / FluidSynth::kSampleRate;
}

void BM_WavRenderer(benchmark::State& state) {
  std::string font = DefaultSoundfont();
  if (font.empty()) return state.SkipWithError("no sound font");
  double audio_s = 0;
  for (auto _ : state) {
    std::string error;
    // Creation and Finish are timed too, as the command's startup is in the other benchmark.
    auto renderer = WavRenderer::Create(Temp("tavik.wav"), font, {}, error);
    PlaySong([&](uint64_t t, const MidiMessage& m) { renderer->Message(t, m); });
    renderer->Finish(kSong_us);
    audio_s += renderer->framesWritten() / double(FluidSynth::kSampleRate);
  }
  state.counters["audio_s_per_s"] = benchmark::Counter(audio_s, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WavRenderer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_FluidsynthCommand(benchmark::State& state) {
  std::string font = DefaultSoundfont();
  if (font.empty() || std::system("command -v fluidsynth >/dev/null 2>&1") != 0)
    return state.SkipWithError("no sound font or no fluidsynth command");
  std::string error;
  {
    // Written once, outside the timing; the block ends the writer's life before the command reads
    // the file.
    auto smf = SmfWriter::Create(Temp("song.mid"), error);
    PlaySong([&](uint64_t t, const MidiMessage& m) { smf->Message(t, m); });
    smf->Finish(kSong_us);
  }
  // -F renders to a file instead of an audio device, and -ni leaves out the MIDI input and the
  // shell, so the process ends by itself.
  std::string command = "fluidsynth -ni -F " + Temp("cli.wav") + " " + font + " " +
                        Temp("song.mid") + " >/dev/null 2>&1";
  double audio_s = 0;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) return state.SkipWithError("fluidsynth failed");
    audio_s += WavSeconds(Temp("cli.wav"));
  }
  state.counters["audio_s_per_s"] = benchmark::Counter(audio_s, benchmark::Counter::kIsRate);
}
// Real time is needed because the work happens in a child process, whose CPU time the benchmark's
// own would miss.
BENCHMARK(BM_FluidsynthCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
