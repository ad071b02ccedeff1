// What a player hears: the time from a note reaching tavik's --midi-in to its sound leaving the
// built-in synth, on a JACK server of the bench's own (the dummy backend, 48 kHz, 256 frames a
// period). tavik records with the record monitor on (/ON), so the program echoes each note it
// keeps to the synth; the path is the one a player at a MIDI keyboard hears. The reference in the
// same run is FluidSynth alone, reading the same JACK MIDI port itself, with the same font.
//
// A probe client writes each note at a known frame of a period (a different one every trial),
// takes the synth's audio ports as inputs and finds the first frame that is not silent.
//
//   build/bench/synth_latency_bench [TRIALS] [BUILD_DIR]     (default 40 trials, build/)
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/instrument/soundfont_lookup.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kServer = "tavik-latency-bench";
constexpr int kRate = 48000, kPeriod = 256;
constexpr float kSoundThreshold = 1e-4f;  // -80 dBFS: the first frame above it is the sound
constexpr float kSilence = 1e-5f;         // the tail of the last note has died away
constexpr int kTargets = 2;               // 0: tavik's synth through the program, 1: FluidSynth alone
const char* const kTargetNames[kTargets] = {"tavik --midi-in, /ON echo, --midi-out synth", "fluidsynth -m jack alone"};

// A program the bench starts and ends by its process id.
class Child {
 public:
  explicit Child(std::vector<std::string> argv, const std::string& log, bool keepStdinOpen = false) {
    int input[2] = {-1, -1};
    if (keepStdinOpen && pipe(input) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (input[0] >= 0) dup2(input[0], STDIN_FILENO);
      FILE* out = std::fopen(log.c_str(), "w");
      if (out != nullptr) dup2(fileno(out), STDOUT_FILENO), dup2(fileno(out), STDERR_FILENO);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    if (input[0] >= 0) close(input[0]);
    stdin_ = input[1];
  }
  ~Child() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 300 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) usleep(10'000);
    if (waitpid(pid_, nullptr, WNOHANG) == 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
};

// The probe: one MIDI output for each target in one client, and a stereo input for each in
// another (one client for both would close a loop with FluidSynth's, which the server breaks
// with a period's delay). The main thread asks for a note at a frame offset; the first client's
// process callback writes it, the second's watches that target's input.
struct Probe {
  jack_client_t* client = nullptr;
  jack_client_t* capture = nullptr;
  jack_port_t* midiOut[kTargets] = {};
  jack_port_t* audioIn[kTargets][2] = {};
  std::atomic<int> target{0};
  std::atomic<int> noteAsked{-1};  // the velocity of a note-on to write (0: its release), -1 none
  std::atomic<int> offsetAsked{0};
  std::atomic<jack_nframes_t> noteFrame{0}, periodStart{0}, onsetFrame{0};
  std::atomic<bool> noteWritten{false}, heard{false};
  std::atomic<int> quietFrames{0};
  std::atomic<int> xruns{0};
};

int WriteNotes(jack_nframes_t frames, void* data) {
  Probe& probe = *static_cast<Probe*>(data);
  const jack_nframes_t start = jack_last_frame_time(probe.client);
  for (int t = 0; t < kTargets; ++t) jack_midi_clear_buffer(jack_port_get_buffer(probe.midiOut[t], frames));
  const int velocity = probe.noteAsked.exchange(-1);
  if (velocity < 0) return 0;
  const jack_nframes_t offset = velocity > 0 ? static_cast<jack_nframes_t>(probe.offsetAsked.load()) : 0;
  const unsigned char note[3] = {0x90, 60, static_cast<unsigned char>(velocity)};
  jack_midi_event_write(jack_port_get_buffer(probe.midiOut[probe.target], frames), offset, note, 3);
  if (velocity > 0) {
    probe.periodStart = start;
    probe.noteFrame = start + offset;
    probe.heard = false;
    probe.noteWritten = true;
  }
  return 0;
}

int WatchSound(jack_nframes_t frames, void* data) {
  Probe& probe = *static_cast<Probe*>(data);
  const jack_nframes_t start = jack_last_frame_time(probe.capture);
  const int t = probe.target.load();
  const auto* left = static_cast<const float*>(jack_port_get_buffer(probe.audioIn[t][0], frames));
  const auto* right = static_cast<const float*>(jack_port_get_buffer(probe.audioIn[t][1], frames));
  for (jack_nframes_t i = 0; i < frames; ++i) {
    const float level = std::max(std::fabs(left[i]), std::fabs(right[i]));
    probe.quietFrames = level < kSilence ? probe.quietFrames + 1 : 0;
    if (probe.noteWritten && !probe.heard && level > kSoundThreshold &&
        static_cast<int32_t>(start + i - probe.periodStart) >= 0) {
      probe.onsetFrame = start + i;
      probe.heard = true;
    }
  }
  return 0;
}

void QuietJack(const char*) {}

int CountXrun(void* data) {
  ++static_cast<Probe*>(data)->xruns;
  return 0;
}

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 5) {
    if (done()) return true;
    usleep(5 * 1000);
  }
  return done();
}

bool PortThere(jack_client_t* client, const char* name) {
  jack_port_t* port = jack_port_by_name(client, name);
  return port != nullptr;
}

// One note a trial: its latency in milliseconds, or NaN when it was not heard within two seconds.
double Trial(Probe& probe, int target, int offset) {
  probe.target = target;
  probe.quietFrames = 0;
  WaitFor([&] { return probe.quietFrames > kRate / 5; }, 5000);  // the last note's tail is gone
  probe.offsetAsked = offset;
  probe.noteWritten = false;
  probe.heard = false;
  probe.noteAsked = 100;
  const bool heard = WaitFor([&] { return probe.heard.load(); }, 2000);
  usleep(150 * 1000);
  probe.noteAsked = 0;
  WaitFor([&] { return probe.noteAsked.load() == -1; }, 1000);
  if (!heard) return NAN;
  return static_cast<int32_t>(probe.onsetFrame - probe.noteFrame) * 1000.0 / kRate;
}

void Summarize(const char* name, std::vector<double> latencies_ms, int missed) {
  std::sort(latencies_ms.begin(), latencies_ms.end());
  if (latencies_ms.empty()) {
    std::printf("%-46s nothing heard (%d notes)\n", name, missed);
    return;
  }
  const double median = latencies_ms[latencies_ms.size() / 2];
  double mean = 0;
  for (double l : latencies_ms) mean += l / latencies_ms.size();
  std::printf("%-46s min %6.2f  median %6.2f  mean %6.2f  max %6.2f ms  (%zu notes heard, %d missed)\n", name,
              latencies_ms.front(), median, mean, latencies_ms.back(), latencies_ms.size(), missed);
}

}  // namespace

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::atoi(argv[1]) : 40;
  const fs::path build = argc > 2 ? fs::path(argv[2]) : fs::path("build");
  const std::string font = DefaultSoundfont();
  const fs::path work = fs::temp_directory_path() / ("tavik-latency-bench-" + std::to_string(getpid()));
  const fs::path demo = fs::absolute(build).parent_path() / "demo";
  if (font.empty() || !fs::exists(build / "tavik") || !fs::exists(demo)) {
    std::fprintf(stderr, "needs %s/tavik, the demo folder beside it and a General MIDI sound font\n",
                 build.c_str());
    return 2;
  }
  fs::create_directories(work);
  fs::copy(demo, work / "songs", fs::copy_options::recursive);
  setenv("JACK_DEFAULT_SERVER", kServer, 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  Child jackd({"jackd", "--no-realtime", "-n", kServer, "-d", "dummy", "-r", std::to_string(kRate), "-p",
               std::to_string(kPeriod)},
              (work / "jackd.log").string());
  Probe probe;
  jack_set_error_function(QuietJack);  // a server still starting is no news
  jack_set_info_function(QuietJack);
  WaitFor([&] { return (probe.client = jack_client_open("latency-probe", JackNoStartServer, nullptr)) != nullptr; },
          10000);
  if (probe.client != nullptr) probe.capture = jack_client_open("latency-capture", JackNoStartServer, nullptr);
  if (probe.client == nullptr || probe.capture == nullptr) {
    std::fprintf(stderr, "jackd did not start (see %s)\n", (work / "jackd.log").c_str());
    return 2;
  }
  for (int t = 0; t < kTargets; ++t) {
    const std::string n = std::to_string(t);
    probe.midiOut[t] = jack_port_register(probe.client, ("out" + n).c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    probe.audioIn[t][0] = jack_port_register(probe.capture, ("left" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    probe.audioIn[t][1] = jack_port_register(probe.capture, ("right" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  }
  jack_set_process_callback(probe.client, WriteNotes, &probe);
  jack_set_process_callback(probe.capture, WatchSound, &probe);
  jack_set_xrun_callback(probe.client, CountXrun, &probe);
  jack_activate(probe.client);
  jack_activate(probe.capture);

  // tavik records (R, then RET at the song number) with the monitor on; the song is never saved.
  std::FILE* keys = std::fopen((work / "record.keys").c_str(), "w");
  std::fprintf(keys, "wait 800\nkey R\nwait 300\nkey RET\n");
  std::fclose(keys);
  Child tavik({(build / "tavik").string(), "--headless", "--clock", "real", "--midi-in", "latency-probe:out0",
               "--midi-out", "synth", "--audio-driver", "jack", "--soundfont", font, "--keys",
               (work / "record.keys").string(), (work / "songs").string(), "/A0", "/ON"},
              (work / "tavik.log").string());
  Child reference({"fluidsynth", "-a", "jack", "-m", "jack", "-g", "1.4", "-o", "audio.jack.id=fluid-ref", "-o",
                   "midi.jack.id=fluid-ref", font},
                  (work / "fluidsynth.log").string(), true);
  const bool ready = WaitFor([&] {
    return PortThere(probe.client, "tavik-synth:right") && PortThere(probe.client, "fluid-ref:right") &&
           PortThere(probe.client, "fluid-ref:midi_00");
  }, 20000);
  if (!ready) {
    std::fprintf(stderr, "tavik's synth or fluidsynth did not come up (logs in %s)\n", work.c_str());
    return 2;
  }
  const char* const synthPorts[kTargets][2] = {{"tavik-synth:left", "tavik-synth:right"},
                                               {"fluid-ref:left", "fluid-ref:right"}};
  for (int t = 0; t < kTargets; ++t)
    for (int c = 0; c < 2; ++c) jack_connect(probe.client, synthPorts[t][c], jack_port_name(probe.audioIn[t][c]));
  jack_connect(probe.client, jack_port_name(probe.midiOut[1]), "fluid-ref:midi_00");
  // The recording begins once the program has started and the key script pressed R and RET:
  // until then a note is not echoed.
  for (int tries = 0; tries < 40 && std::isnan(Trial(probe, 0, 0)); ++tries) {
  }

  std::vector<double> latencies_ms[kTargets];
  int missed[kTargets] = {};
  for (int i = 0; i < trials; ++i) {
    for (int t = 0; t < kTargets; ++t) {
      const double latency_ms = Trial(probe, t, (i * 37) % kPeriod);
      if (std::isnan(latency_ms)) ++missed[t];
      else latencies_ms[t].push_back(latency_ms);
    }
  }
  const double period_ms = kPeriod * 1000.0 / kRate;
  std::printf("JACK dummy backend, %d Hz, %d frames a period (%.2f ms); font %s\n", kRate, kPeriod, period_ms,
              font.c_str());
  std::printf("from the note's frame at --midi-in to the synth's first frame above -80 dBFS:\n");
  for (int t = 0; t < kTargets; ++t) Summarize(kTargetNames[t], latencies_ms[t], missed[t]);
  std::printf("aim: at most two periods and a millisecond, %.2f ms; xruns in the run: %d\n", 2 * period_ms + 1,
              probe.xruns.load());
  jack_client_close(probe.capture);
  jack_client_close(probe.client);
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
