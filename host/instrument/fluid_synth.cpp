#include "host/instrument/fluid_synth.h"

#include "host/instrument/soundfont_lookup.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

void QuietLog(int level, const char* message, void* data) {
  (void)level;
  (void)message;
  (void)data;
}

void QuietAlsa(const char* file, int line, const char* function, int error, const char* format,
               ...) {
  (void)file;
  (void)line;
  (void)function;
  (void)error;
  (void)format;
}

// FluidSynth reports on stderr by default; tavik reports failures itself, in one line. So does
// the ALSA library under its audio driver (a computer without a sound card gets a screenful);
// it is already loaded with FluidSynth, so its handler is looked up rather than linked.
void SilenceFluidSynth() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
      fluid_set_log_function(level, QuietLog, nullptr);
    }
    using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);
    void* set = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler");
    if (set != nullptr) reinterpret_cast<SetAlsaErrorHandler>(set)(QuietAlsa);
  });
}

// The loader falls back on a sample library that reports a file it cannot read through GLib's
// log as a CRITICAL line of its own; while a sound font loads, such lines are dropped (tavik says
// in its own line that the font could not be loaded). GLib is loaded with FluidSynth, so its
// functions are looked up rather than linked.
class QuietLibraryLog {
 public:
  using Handler = void (*)(const char*, int, const char*, void*);
  using SetDefaultHandler = Handler (*)(Handler, void*);
  QuietLibraryLog() {
    set_ = reinterpret_cast<SetDefaultHandler>(dlsym(RTLD_DEFAULT, "g_log_set_default_handler"));
    if (set_ != nullptr) previous_ = set_(Drop, nullptr);
  }
  ~QuietLibraryLog() {
    if (set_ != nullptr) set_(previous_, nullptr);
  }
  QuietLibraryLog(const QuietLibraryLog&) = delete;
  QuietLibraryLog& operator=(const QuietLibraryLog&) = delete;

 private:
  static void Drop(const char*, int, const char*, void*) {}
  SetDefaultHandler set_ = nullptr;
  Handler previous_ = nullptr;
};

}  // namespace

std::unique_ptr<FluidSynth> FluidSynth::Create(const std::string& soundfont, std::string& error) {
  SilenceFluidSynth();
  std::unique_ptr<FluidSynth> synth(new FluidSynth());
  synth->settings_ = new_fluid_settings();
  if (synth->settings_ == nullptr) {
    error = "cannot set up the synth";
    return nullptr;
  }
  fluid_settings_setnum(synth->settings_, "synth.sample-rate", kSampleRate);
  fluid_settings_setnum(synth->settings_, "synth.gain", kGain);
  synth->synth_ = new_fluid_synth(synth->settings_);
  if (synth->synth_ == nullptr) {
    error = "cannot start the synth";
    return nullptr;
  }
  error = SoundfontFileProblem(soundfont);
  if (!error.empty()) return nullptr;
  QuietLibraryLog quiet;
  if (fluid_synth_sfload(synth->synth_, soundfont.c_str(), 1) == FLUID_FAILED) {
    error = "cannot load the sound font " + soundfont + ": it is damaged";
    return nullptr;
  }
  return synth;
}

FluidSynth::~FluidSynth() {
  if (synth_) delete_fluid_synth(synth_);
  if (settings_) delete_fluid_settings(settings_);
}

void FluidSynth::Apply(const MidiMessage& message) {
  std::vector<uint8_t> m = message.Full();
  if (m.empty()) return;
  uint8_t status = m[0];
  int channel = status & 0x0F;
  int data1 = m.size() > 1 ? m[1] : 0;
  int data2 = m.size() > 2 ? m[2] : 0;
  switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth_, channel, data1); return;
    case 0x90:
      if (data2 == 0) {
        fluid_synth_noteoff(synth_, channel, data1);
      } else {
        fluid_synth_noteon(synth_, channel, data1, data2);
      }
      return;
    case 0xA0: fluid_synth_key_pressure(synth_, channel, data1, data2); return;
    case 0xB0: fluid_synth_cc(synth_, channel, data1, data2); return;
    case 0xC0: fluid_synth_program_change(synth_, channel, data1); return;
    case 0xD0: fluid_synth_channel_pressure(synth_, channel, data1); return;
    case 0xE0: fluid_synth_pitch_bend(synth_, channel, data1 | (data2 << 7)); return;
    default: break;
  }
  if (status == 0xF0 && m.size() >= 2) {
    size_t end = m.back() == 0xF7 ? m.size() - 1 : m.size();
    fluid_synth_sysex(synth_, reinterpret_cast<const char*>(m.data() + 1),
                      static_cast<int>(end - 1), nullptr, nullptr, nullptr, 0);
  } else if (status == 0xFF) {
    fluid_synth_system_reset(synth_);
  }
}

PeakLimiter::PeakLimiter(int sampleRate)
    : release_(1.0f - std::exp(-1.0f / (0.2f * static_cast<float>(sampleRate)))) {}

void PeakLimiter::Process(float* left, float* right, int frames) {
  for (int i = 0; i < frames; ++i) {
    float peak = std::max(std::fabs(left[i]), std::fabs(right[i]));
    if (peak * gain_ > kCeiling) {
      gain_ = kCeiling / peak;
    } else {
      gain_ += (1.0f - gain_) * release_;
      if (peak * gain_ > kCeiling) gain_ = kCeiling / peak;
    }
    left[i] *= gain_;
    right[i] *= gain_;
  }
}

void FluidSynth::Render(float* left, float* right, int frames) {
  fluid_synth_write_float(synth_, frames, left, 0, 1, right, 0, 1);
  limiter_.Process(left, right, frames);
}

void FluidSynth::Render(float* stereo, int frames) {
  left_.resize(frames);
  right_.resize(frames);
  Render(left_.data(), right_.data(), frames);
  for (int i = 0; i < frames; ++i) {
    stereo[2 * i] = left_[i];
    stereo[2 * i + 1] = right_[i];
  }
}

namespace {

// The audio driver's callback: the same rendering, limiter included, as a file gets.
int RenderForDriver(void* data, int frames, int fxCount, float* fx[], int outCount, float* out[]) {
  (void)fxCount;
  (void)fx;
  if (outCount < 2) return FLUID_FAILED;
  static_cast<FluidSynth*>(data)->Render(out[0], out[1], frames);
  return FLUID_OK;
}

}  // namespace

std::unique_ptr<LiveSynth> LiveSynth::Create(const std::string& soundfont, std::string& error,
                                             const SynthAudio& audio) {
  std::unique_ptr<LiveSynth> live(new LiveSynth());
  live->synth_ = FluidSynth::Create(soundfont, error);
  if (!live->synth_) return nullptr;
  ApplySynthAudio(live->synth_->settings(), audio);
  live->driver_ = new_fluid_audio_driver2(live->synth_->settings(), RenderForDriver, live->synth_.get());
  // A driver that takes no rendering function of its own (FluidSynth's file driver) sounds the
  // synth directly, without the limiter.
  if (live->driver_ == nullptr)
    live->driver_ = new_fluid_audio_driver(live->synth_->settings(), live->synth_->synth());
  if (live->driver_ == nullptr) {
    char* driver = nullptr;
    fluid_settings_dupstr(live->synth_->settings(), "audio.driver", &driver);
    error = std::string("the synth cannot open the sound output (audio driver ") +
            (driver ? driver : "?") + ")";
    fluid_free(driver);
    return nullptr;
  }
  return live;
}

LiveSynth::~LiveSynth() { Finish(0); }

void LiveSynth::Message(uint64_t time_us, const MidiMessage& message) {
  (void)time_us;
  if (synth_) synth_->Apply(message);
}

void LiveSynth::Finish(uint64_t time_us) {
  (void)time_us;
  if (driver_) delete_fluid_audio_driver(driver_);
  driver_ = nullptr;
}
