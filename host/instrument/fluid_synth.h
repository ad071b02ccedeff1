// The built-in General MIDI player: FluidSynth with a sound font, either sounding through
// FluidSynth's own audio driver (--midi-out synth) or rendering samples on demand (the WAV
// renderer).
#pragma once

#include <fluidsynth.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/midi_messages.h"
#include "host/instrument/synth_audio.h"

// Keeps the synth's output below full scale: dense passages (a full arrangement on one piano
// sound, both pedals down) would otherwise clip. The gain drops at once to what the loudest
// sample of a frame needs and comes back over about 200 ms, so nothing ever passes the ceiling
// and ordinary passages, which stay below it, pass unchanged.
class PeakLimiter {
 public:
  static constexpr float kCeiling = 0.891f;  // -1 dBFS

  explicit PeakLimiter(int sampleRate);
  void Process(float* left, float* right, int frames);

 private:
  float gain_ = 1.0f;
  float release_;
};

class FluidSynth {
 public:
  // The synth's output level. FluidSynth's own default of 0.2 leaves a forte piano at about
  // -23 dBFS; this puts its peaks near -6 dBFS.
  static constexpr double kGain = 1.4;
  static constexpr int kSampleRate = 44100;

  static std::unique_ptr<FluidSynth> Create(const std::string& soundfont, std::string& error);
  ~FluidSynth();
  FluidSynth(const FluidSynth&) = delete;
  FluidSynth& operator=(const FluidSynth&) = delete;

  void Apply(const MidiMessage& message);
  // Interleaved stereo, frames samples a channel, through the limiter (full scale is 1.0).
  void Render(float* stereo, int frames);
  // The same into two buffers, for an audio driver.
  void Render(float* left, float* right, int frames);
  fluid_settings_t* settings() { return settings_; }
  fluid_synth_t* synth() { return synth_; }

 private:
  FluidSynth() = default;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  PeakLimiter limiter_{kSampleRate};
  std::vector<float> left_, right_;
};

// --midi-out synth: plays each message as it is sent, through the audio driver.
class LiveSynth : public MidiMessageSink {
 public:
  // audio: the driver and buffer (synth_audio.h). nullptr with error set when the sound font or
  // the sound output cannot be had.
  static std::unique_ptr<LiveSynth> Create(const std::string& soundfont, std::string& error,
                                           const SynthAudio& audio = {});
  ~LiveSynth() override;
  void Message(uint64_t time_us, const MidiMessage& message) override;
  void Finish(uint64_t time_us) override;

 private:
  LiveSynth() = default;
  std::unique_ptr<FluidSynth> synth_;
  fluid_audio_driver_t* driver_ = nullptr;
};
