// The player: the play command with the program and every wing, in a module of its own
// (tavik-play.so) that tavik loads when a run needs it (host/commands/main.cpp).
#include <cstring>

#include "app/app_state.h"
#include "app/startup.h"
#include "app/texts.h"
#include "host/commands/play_command.h"
#include "host/input/mouse_keys.h"
#include "library/directory_file.h"
#include "screen/main_screen.h"
#include "sequencer/clock.h"

namespace {

// The places of the main screen the mouse acts on, from the program's own layout.
MouseLayout MainScreenMouseLayout() {
  MousePlacesRecord places;
  FillMousePlaces(places);
  return MouseLayoutOf(places);
}

// The song on show as the program holds it: the current entry, filled as the main screen draws
// a song (its name and titles in Shift-JIS), and the tempo step it plays at.
std::optional<SongOnShow> CurrentSong() {
  if (CurrentEntry.name[0] == '\0') return std::nullopt;
  return SongOnShow{std::string(CurrentEntry.name, strnlen(CurrentEntry.name, sizeof CurrentEntry.name)),
                    std::string(CurrentEntry.title1, strnlen(CurrentEntry.title1, sizeof CurrentEntry.title1)),
                    TempoPercentOf(AppState.tempoOffset)};
}

int WaitingScreen() { return AppState.waitingScreen; }

}  // namespace

// The play command's arguments (after the command's name); its exit code.
extern "C" int TavikPlay(const std::vector<std::string>* arguments) {
  return RunPlayCommand(*arguments, {TavikMain, MainScreenMouseLayout(), CurrentSong, WaitingScreen, PROGRAM_VERSION});
}
