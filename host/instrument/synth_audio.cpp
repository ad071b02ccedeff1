/*
 * Decides which FluidSynth driver plays the sound and writes that choice, with the buffer sizes,
 * into the caller's settings. ApplySynthAudio asks ChosenAudioDriver, which falls back from the
 * name asked for to jack and then to FluidSynth's default. The two queries behind it each create a
 * temporary settings object and delete it again, so they leave the caller's settings alone.
 */
#include "host/instrument/synth_audio.h"

#include <algorithm>

#include "host/instrument/rtmidi_ports.h"

namespace {

constexpr const char* kJackClientName = "tavik-synth";

void CollectOption(void* data, const char* name, const char* option) {
  (void)name;
  static_cast<std::vector<std::string>*>(data)->push_back(option);
}

}  // namespace

std::vector<std::string> SynthAudioDrivers() {
  fluid_settings_t* settings = new_fluid_settings();
  std::vector<std::string> drivers;
  if (settings == nullptr) return drivers;
  fluid_settings_foreach_option(settings, "audio.driver", &drivers, CollectOption);
  delete_fluid_settings(settings);
  std::erase(drivers, "file");
  return drivers;
}

std::string FluidSynthDefaultAudioDriver() {
  fluid_settings_t* settings = new_fluid_settings();
  if (settings == nullptr) return {};
  char* driver = nullptr;
  fluid_settings_dupstr(settings, "audio.driver", &driver);
  std::string chosen = driver != nullptr ? driver : "";
  // The string from fluid_settings_dupstr belongs to the caller, so it is freed here, after chosen
  // has taken its copy.
  fluid_free(driver);
  delete_fluid_settings(settings);
  return chosen;
}

std::string ChosenAudioDriver(const std::string& asked) {
  if (!asked.empty()) return asked;
  const std::vector<std::string> drivers = SynthAudioDrivers();
  // The server is asked about only when this FluidSynth has a jack driver at all.
  if (std::find(drivers.begin(), drivers.end(), "jack") != drivers.end() && JackServerRunning())
    return "jack";
  return FluidSynthDefaultAudioDriver();
}

void ApplySynthAudio(fluid_settings_t* settings, const SynthAudio& audio) {
  const std::string driver = ChosenAudioDriver(audio.driver);
  fluid_settings_setstr(settings, "audio.driver", driver.c_str());
  // FluidSynth's defaults (16 periods of 64 frames, 23 ms) suit a player of files, not of keys.
  const int buffer_frames = audio.buffer_frames > 0 ? audio.buffer_frames : SynthAudio::kDefaultBuffer_frames;
  fluid_settings_setint(settings, "audio.periods", SynthAudio::kPeriods);
  // The default 256 frames give 2 periods of 128; a request for 20 would give 10 and is raised to
  // 16.
  fluid_settings_setint(settings, "audio.period-size", std::max(16, buffer_frames / SynthAudio::kPeriods));
  if (driver == "jack") {
    fluid_settings_setstr(settings, "audio.jack.id", kJackClientName);
    // Heard at once, as every other driver is: connected to the computer's playback ports.
    fluid_settings_setint(settings, "audio.jack.autoconnect", 1);
  }
}
