// tavik: runs the program on a machine connected to this computer.
#include "app/startup.h"
#include "host/mouse_keys.h"
#include "host/tavik_command.h"
#include "screen/main_screen.h"

namespace {

ScreenBox BoxOf(const PanelRecord& panel) { return {panel.x, panel.y, panel.w, panel.h}; }

// The places of the main screen the mouse acts on, from the program's own layout: its five
// buttons, the song number (the song box up to where the titles begin) and the value boxes.
MouseLayout MainScreenMouseLayout() {
  MouseLayout layout;
  for (int b = 0; b < 5; ++b) {
    const ButtonRecord& button = ButtonTable[b];
    layout.buttons[b] = {button.x, button.y, button.w, button.h};
  }
  const PanelRecord& song = PanelTable[kSongPanel];
  const int titleX = FieldTable[kTitle1Field].position % 80 * 8;
  layout.songNumber = {song.x, song.y, titleX - song.x, song.h};
  for (int v = 0; v < 5; ++v) layout.values[v] = BoxOf(PanelTable[kChannelPanel + v]);
  return layout;
}

}  // namespace

int main(int argc, char** argv) { return RunTavikCommand(argc, argv, TavikMain, MainScreenMouseLayout()); }
