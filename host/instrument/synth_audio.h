// The live synth's sound output: which of FluidSynth's audio drivers it plays through and how
// much it buffers. The defaults are for playing: a JACK server that runs is what the user set up
// for low latency, and a small buffer keeps a key's sound close to the key.
#pragma once

#include <fluidsynth.h>

#include <string>
#include <vector>

struct SynthAudio {
  static constexpr int kDefaultBuffer_frames = 256;  // two periods of 128 frames: 5.8 ms
  static constexpr int kPeriods = 2;
  std::string driver;  // one of SynthAudioDrivers(); "" = ChosenAudioDriver's
  int buffer_frames = kDefaultBuffer_frames;
};

// FluidSynth's audio drivers on this computer, but its file driver (--render-wav writes files).
std::vector<std::string> SynthAudioDrivers();
// FluidSynth's own first choice here.
std::string FluidSynthDefaultAudioDriver();
// The driver asked for, else jack when a JACK server runs, else FluidSynth's own choice.
std::string ChosenAudioDriver(const std::string& asked);

// The sound output's settings, made before FluidSynth's audio driver is: the driver, periods of
// buffer_frames / kPeriods frames, and for JACK the client's name and the connection to the
// computer's playback ports.
void ApplySynthAudio(fluid_settings_t* settings, const SynthAudio& audio);
