// One call that puts every module's static state back as the program had it at load.
#include "app/app_state.h"
#include "app/failed_saves.h"
#include "app/main_menu.h"
#include "app/settings_files.h"
#include "app/startup.h"
#include "app/texts.h"
#include "library/browser.h"
#include "library/directory_file.h"
#include "midi/midi_port.h"
#include "screen/graphics_library.h"
#include "screen/keyboard_display.h"
#include "screen/main_screen.h"
#include "sequencer/clock.h"
#include "sequencer/playback.h"
#include "sequencer/practice.h"
#include "sequencer/recording.h"
#include "sequencer/song_format.h"

// Calls each module's own reset and touches no variable directly, so a module that gains static
// state must cover it in its reset and have that called here. ResetFailedSavesState, for one, also
// forgets that its exit handler was added, so the next run registers it again.
void ResetProgramState() {
  ResetAppState();
  ResetStartupState();
  ResetMainMenuState();
  ResetSettingsFilesState();
  ResetBrowserState();
  ResetDirectoryFileState();
  ResetSongFormatState();
  ResetPlaybackState();
  ResetPracticeState();
  ResetRecordingState();
  ResetClockState();
  ResetMidiPorts();
  ResetGraphicsLibraryState();
  ResetKeyboardDisplayState();
  ResetMainScreenState();
  ResetTextsState();
  ResetFailedSavesState();
}
