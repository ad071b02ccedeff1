// tavik: import and export in this process; a run of the program through the player module,
// loaded only then, so the commands beside the program start without the libraries of the
// window, the instrument and capture (SDL2, FreeType, RtMidi, JACK, FluidSynth, libsndfile,
// libpng and theirs: some 60 shared libraries and most of tavik's start-up time).
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/commands/command_policy.h"
#include "host/commands/tavik_command.h"
#include "host/run/exit_codes.h"

namespace fs = std::filesystem;

namespace {

using PlayEntry = int (*)(const std::vector<std::string>*);

// Where the player may be: beside the executable (the build tree), where it is installed
// relative to the executable, then (for a copy of the executable elsewhere, beside its own
// settings files) where this build put it and where it installs it.
std::vector<fs::path> PlayerPlaces() {
  std::error_code error;
  const fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
  return {folder / "tavik-play.so", (folder / TAVIK_INSTALLED_PLAYER).lexically_normal(),
          TAVIK_BUILT_PLAYER, TAVIK_INSTALLED_PLAYER_PATH};
}

int RunPlayer(const std::vector<std::string>& arguments) {
  std::string tried;
  for (const fs::path& module : PlayerPlaces()) {
    std::error_code error;
    if (!fs::exists(module, error)) {
      tried += (tried.empty() ? "" : ", ") + module.string();
      continue;
    }
    void* player = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = player ? reinterpret_cast<PlayEntry>(dlsym(player, "TavikPlay")) : nullptr;
    if (entry == nullptr) {
      SayError("tavik", "cannot load the player " + module.string() + ": " + dlerror());
      return kExitHostError;
    }
    // Never unloaded: the run's threads and exit handlers may outlive the call.
    return entry(&arguments);
  }
  SayError("tavik", "the player tavik-play.so is missing (looked for " + tried + ")");
  return kExitHostError;
}

}  // namespace

int main(int argc, char** argv) { return RunTavikCommand(argc, argv, RunPlayer); }
