// Playback in real time on the machine alone (no window, no synth): the clock interrupt's
// period against a bare clock_nanosleep loop at the same period in the same run, drift over a
// long song, each sent event's real time against the same song's virtual-time log, and the CPU
// used while playing.
//
//   playback_realtime_bench            (a 60 s song; TAVIK_BENCH_SONG_S=300 for five minutes)
#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/app_state.h"
#include "machine/machine.h"
#include "machine/services.h"
#include "midi/midi_port.h"
#include "sequencer/clock.h"
#include "sequencer/playback.h"
#include "sequencer/song_format.h"

namespace {

constexpr double kPeriod_ns = 5205 * 1e9 / 2457600;  // 2117.9 us

int64_t Now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Quantiles {
  double p50, p99, max;
};
Quantiles Of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  auto at = [&](double q) { return values[static_cast<size_t>(q * (values.size() - 1))]; };
  return {at(0.5), at(0.99), values.back()};
}

int SongSeconds() {
  const char* text = std::getenv("TAVIK_BENCH_SONG_S");
  int seconds = text != nullptr ? std::atoi(text) : 60;
  return seconds > 0 ? seconds : 60;
}

// A dense Organ song: every 100 ms a four-note chord (the previous one let go), the damper
// pedal changed each second: about 80 messages a second.
std::vector<uint8_t> DenseSong(int seconds) {
  std::vector<uint8_t> song(std::begin(NewSongTemplate), std::end(NewSongTemplate));
  song.resize(kNewSongEvents, 0);
  song[kSongInstrument] = kInstrumentOrgan;
  song[kSongOtherTempo] = 117 - kTempoBias;
  const int ticksPer100ms = 75;  // 75 * 625 / 4 / 117 = 100 ms
  uint8_t last = 0;
  for (int step = 0; step < seconds * 10; ++step) {
    uint8_t root = static_cast<uint8_t>(40 + (step * 5) % 36);
    if (last != 0) {
      for (int i = 0; i < 4; ++i) song.insert(song.end(), {0x80, static_cast<uint8_t>(last + 3 * i), 0});
    }
    for (int i = 0; i < 4; ++i) song.insert(song.end(), {0x90, static_cast<uint8_t>(root + 3 * i), 80});
    if (step % 10 == 0) song.insert(song.end(), {0xB0, 64, static_cast<uint8_t>(step % 20 ? 0 : 127)});
    song.insert(song.end(), {0xF4, ticksPer100ms & 0x7F, ticksPer100ms >> 7});
    last = root;
  }
  song.push_back(0xF2);
  return song;
}

// Sent bytes with their host time.
class TimedSink : public MidiSink {
 public:
  void SendByte(uint64_t time_us, uint8_t byte) override {
    if (byte >= 0x80) messages.push_back({Now_ns(), time_us});
  }
  struct Sent {
    int64_t host_ns;
    uint64_t machine_us;
  };
  std::vector<Sent> messages;
};

std::vector<int64_t> interruptTimes_ns;
std::vector<int32_t> interruptClocks;  // the SongClock after each interrupt

void TimedClockInterrupt() {
  interruptTimes_ns.push_back(Now_ns());
  ClockInterrupt();
  interruptClocks.push_back(static_cast<int32_t>(SongClock));
}

struct PlayRun {
  std::vector<TimedSink::Sent> messages;
  int64_t start_ns = 0;
  uint64_t start_us = 0;
  double wall_s = 0, cpu_s = 0;
  uint32_t interrupts = 0;
  int32_t songClock = 0;
};

PlayRun Play(ClockMode mode, std::vector<uint8_t>& buffer) {
  TimedSink sink;
  MachineConfig config;
  config.clockMode = mode;
  config.midiOut = &sink;
  Machine machine(config);
  machine.MakeCurrent();
  ResetProgramState();
  AppState.songBuffer = buffer.data();
  AppState.songBufferSize = static_cast<uint32_t>(buffer.size());
  AppState.loadedSize = static_cast<uint32_t>(buffer.size());
  OutPort(0x77, 0x36);
  OutPort(0x71, 5205 & 0xFF);
  OutPort(0x71, 5205 >> 8);
  SetVector(0x08, TimedClockInterrupt);
  OpenMidiPort(0);
  AppState.songLength = static_cast<int16_t>(CheckSong());
  playMask = songChannels;
  interruptTimes_ns.clear();
  interruptClocks.clear();
  interruptTimes_ns.reserve(static_cast<size_t>(AppState.songLength + 5) * 480);
  interruptClocks.reserve(static_cast<size_t>(AppState.songLength + 5) * 480);

  PlayRun run;
  run.start_ns = Now_ns();
  run.start_us = machine.Now_us();
  double cpu0 = CpuSeconds();
  PlaySong();
  run.wall_s = (Now_ns() - run.start_ns) / 1e9;
  run.cpu_s = CpuSeconds() - cpu0;
  run.messages = sink.messages;
  run.interrupts = static_cast<uint32_t>(interruptTimes_ns.size());
  run.songClock = static_cast<int32_t>(SongClock);
  return run;
}

// The bare loop: absolute deadlines at the same period, its intervals' error.
std::vector<double> BareLoopErrors(size_t periods) {
  std::vector<double> error_us;
  error_us.reserve(periods);
  int64_t start = Now_ns();
  int64_t previous = start;
  for (size_t n = 1; n <= periods; ++n) {
    int64_t deadline = start + static_cast<int64_t>(n * kPeriod_ns);
    timespec ts{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
    int64_t now = Now_ns();
    error_us.push_back(std::fabs((now - previous) - kPeriod_ns) / 1000.0);
    previous = now;
  }
  return error_us;
}

void BM_PlaybackRealTime(benchmark::State& state) {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const int seconds = SongSeconds();
  std::vector<uint8_t> song = DenseSong(seconds);
  std::vector<uint8_t> buffer(std::max<size_t>(song.size(), 65536));
  std::memcpy(buffer.data(), song.data(), song.size());

  for (auto _ : state) {
    PlayRun virt = Play(ClockMode::kVirtual, buffer);
    PlayRun real = Play(ClockMode::kReal, buffer);
    std::vector<double> bare = BareLoopErrors(std::min<size_t>(real.interrupts, 30 * 472));

    // Period error of the clock interrupt while playing (the first interrupts are those of the
    // start, before the clock runs; intervals are taken over the whole run).
    std::vector<double> periodError_us;
    for (size_t i = 1; i < interruptTimes_ns.size(); ++i) {
      periodError_us.push_back(std::fabs((interruptTimes_ns[i] - interruptTimes_ns[i - 1]) - kPeriod_ns) / 1000.0);
    }
    Quantiles machineQ = Of(periodError_us);
    Quantiles bareQ = Of(bare);

    // Drift: from the first interrupt that moved the clock to the last one, the song time
    // gained against the real time passed at the ideal 8770/4096 ms per period; and
    // interrupts lost (a tick that comes while the last one still waits).
    size_t first = 0, last = 0;
    for (size_t i = 1; i < interruptClocks.size(); ++i) {
      if (interruptClocks[i] != interruptClocks[i - 1]) {
        if (first == 0) first = i;
        last = i;
      }
    }
    double span_ns = static_cast<double>(interruptTimes_ns[last] - interruptTimes_ns[first]);
    double idealSong_ms = span_ns / kPeriod_ns * 8770.0 / 4096.0;
    double songGained_ms = interruptClocks[last] - interruptClocks[first];
    double drift_ms = songGained_ms - idealSong_ms;
    double lost = std::round(span_ns / kPeriod_ns) - static_cast<double>(last - first);

    // Each sent message against the virtual-time log of the same song, both counted from the
    // first message (the timer's phase at the start of play differs between the two runs).
    std::vector<double> deviation_us;
    size_t count = std::min(virt.messages.size(), real.messages.size());
    for (size_t k = 0; k < count; ++k) {
      double realAt_us = (real.messages[k].host_ns - real.messages[0].host_ns) / 1000.0;
      double virtualAt_us = static_cast<double>(virt.messages[k].machine_us - virt.messages[0].machine_us);
      deviation_us.push_back(std::fabs(realAt_us - virtualAt_us));
    }
    Quantiles deviationQ = Of(deviation_us);

    state.counters["song_s"] = seconds;
    state.counters["irq_err_p50_us"] = machineQ.p50;
    state.counters["irq_err_p99_us"] = machineQ.p99;
    state.counters["irq_err_max_us"] = machineQ.max;
    state.counters["bare_err_p50_us"] = bareQ.p50;
    state.counters["bare_err_p99_us"] = bareQ.p99;
    state.counters["bare_err_max_us"] = bareQ.max;
    state.counters["song_drift_ms"] = drift_ms;
    state.counters["lost_interrupts"] = lost;
    state.counters["event_dev_p99_us"] = deviationQ.p99;
    state.counters["event_dev_max_us"] = deviationQ.max;
    state.counters["messages"] = static_cast<double>(count);
    state.counters["messages_differ"] = static_cast<double>(real.messages.size()) - static_cast<double>(virt.messages.size());
    state.counters["cpu_pct"] = 100.0 * real.cpu_s / real.wall_s;
    std::printf("song %d s, %u interrupts, %zu messages\n", seconds, real.interrupts, count);
    std::printf("clock interrupt period error  p50 %.1f  p99 %.1f  max %.1f us\n", machineQ.p50, machineQ.p99, machineQ.max);
    std::printf("bare clock_nanosleep loop     p50 %.1f  p99 %.1f  max %.1f us\n", bareQ.p50, bareQ.p99, bareQ.max);
    std::printf("song time %.0f ms against ideal %.1f ms over %.1f s: drift %.1f ms, %.0f interrupts lost\n",
                songGained_ms, idealSong_ms, span_ns / 1e9, drift_ms, lost);
    std::printf("sent events against the virtual log  p50 %.1f  p99 %.1f  max %.1f us\n", deviationQ.p50, deviationQ.p99, deviationQ.max);
    std::printf("CPU %.2f%% of a core (%.2f s over %.1f s)\n", 100.0 * real.cpu_s / real.wall_s, real.cpu_s, real.wall_s);
  }
}
BENCHMARK(BM_PlaybackRealTime)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
