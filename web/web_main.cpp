// tavik in a web page: the program on its machine, with the page as the machine's edge. The
// page's script (web/site/tavik.js) fills the file system (the library, the settings, the font),
// calls main with the run's arguments, and hands the browser's events to the exports below
// while the program waits; each run is a module instance of its own, as each desktop run is a
// process. This file joins the program and the edge, as host/main.cpp does on the desktop.
#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "host/run/run_edge.h"
#include "library/directory_file.h"
#include "machine/machine.h"
#include "screen/main_screen.h"
#include "web/page_edge.h"
#include "web/page_fonts.h"
#include "web/page_keys.h"

namespace {

// Every byte goes out a fixed lead after its machine time (midi.js: 40 ms), so machine time may
// fall this far behind the browser's clock before it jumps (less than that lead), and run this
// far ahead before the machine waits (the bytes from the instrument come with a lead of their
// own, 25 ms, more than this): one wait every few clock ticks rather than one a tick.
constexpr uint64_t kPageClockLag_us = 30'000;
constexpr uint64_t kPageClockLead_us = 10'000;
constexpr const char* kFontFile = "/fonts/tavik-font.bin";
constexpr const char* kLibraryFolder = "/library";
constexpr const char* kSettingsFolder = "/settings";
// The settings files (TAVIK.TNF, TAVIK.PAL, TAVIK.INI) lie beside the program, on D:.
constexpr const char* kProgramPath = "D:\\TAVIK.EXE";

// The places of the main screen the mouse acts on, from the program's own layout.
MouseLayout MainScreenMouseLayout() {
  MousePlacesRecord places;
  FillMousePlaces(places);
  return MouseLayoutOf(places);
}

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What the page asks of a run: --lang=ja|en, --image=FILE (a disk image as drive A:),
// --headless (virtual time and no screen, for Export WAV: as fast as the machine can),
// --timeout=S (seconds of machine time), then the program's own command line (a DOS path and its
// / options).
struct PageArguments {
  std::string language = "en";
  std::string image;
  bool headless = false;
  uint64_t timeout_s = 0;
  std::vector<std::string> program;
};

PageArguments ParseArguments(int argc, char** argv) {
  PageArguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--lang=", 0) == 0) {
      arguments.language = argument.substr(7);
    } else if (argument.rfind("--image=", 0) == 0) {
      arguments.image = argument.substr(8);
    } else if (argument == "--headless") {
      arguments.headless = true;
    } else if (argument.rfind("--timeout=", 0) == 0) {
      arguments.timeout_s = std::strtoull(argument.c_str() + 10, nullptr, 10);
    } else {
      arguments.program.push_back(argument);
    }
  }
  return arguments;
}

EM_JS(void, TavikConsole, (const char* utf8, int error), {
  if (Module.onConsole) Module.onConsole(UTF8ToString(utf8), error !== 0);
});

// bands: count pairs of (first row, end row).
EM_JS(void, TavikShowRows, (const uint8_t* rgba, const int* bands, int count), {
  if (!Module.onFrame) return;
  const rows = [];
  for (let i = 0; i < count; i++) rows.push([HEAP32[(bands >> 2) + 2 * i], HEAP32[(bands >> 2) + 2 * i + 1]]);
  Module.onFrame(HEAPU8.subarray(rgba, rgba + 640 * 400 * 4), rows);
});

EM_JS(void, TavikRunEnded, (int code, const char* reason), {
  if (Module.onRunEnded) Module.onRunEnded(code, reason ? UTF8ToString(reason) : "");
});

// The run in progress, for the exports (the page's events arrive through them).
struct PageRun {
  explicit PageRun(std::vector<uint8_t> font) : fonts(std::move(font)), input(MainScreenMouseLayout()), frames(&fonts) {}
  PageFonts fonts;
  PageInput input;
  CanvasFrames frames;
  PageMidiOut midiOut;
  RunEdge edge;
  std::unique_ptr<Machine> machine;
};
PageRun* run = nullptr;

MachineConfig ConfigOf(const PageArguments& arguments, PageRun& page) {
  MachineConfig config;
  config.clockMode = arguments.headless ? ClockMode::kVirtual : ClockMode::kReal;
  config.clockMaxLag_us = kPageClockLag_us;
  config.clockLead_us = kPageClockLead_us;
  config.timeout_us = arguments.timeout_s * 1'000'000;
  config.drives.push_back({'C', kLibraryFolder, false});
  config.drives.push_back({'D', kSettingsFolder, true});
  if (!arguments.image.empty()) config.drives.push_back({'A', arguments.image, false});
  config.currentDrive = 'C';
  config.programPath = kProgramPath;
  config.environment.push_back("LANG=" + arguments.language);
  config.midiOut = &page.midiOut;
  config.input = &page.edge;
  config.frames = arguments.headless ? nullptr : &page.frames;
  config.fonts = &page.fonts;
  config.consoleOut = [](const std::string& text) { TavikConsole(text.c_str(), 0); };
  config.errorOut = [](const std::string& text) { TavikConsole(text.c_str(), 1); };
  return config;
}

}  // namespace

extern "C" {

// A keydown (down 1) or keyup of KeyboardEvent.key; 1 when the machine took it.
EMSCRIPTEN_KEEPALIVE int tavik_key(const char* key, int down, int repeat) {
  if (run == nullptr) return 0;
  std::deque<KeyEvent> keys;
  if (!PageKeyEvents(key, down != 0, repeat != 0, keys)) return 0;
  run->input.Keys(std::move(keys));
  run->machine->Wake();
  return 1;
}

// The mouse on the screen's pixel x, y: kind 0 a button down, 1 up, 2 the wheel (steps above 0
// away from the user), 3 a move while the button is held (the nearest pixel when outside).
EMSCRIPTEN_KEEPALIVE void tavik_mouse(int kind, int x, int y, int steps) {
  if (run == nullptr) return;
  if (kind == 0) run->input.MouseDown(x, y);
  if (kind == 1) run->input.MouseUp();
  if (kind == 2) run->input.Wheel(x, y, steps);
  if (kind == 3) run->input.MouseMove(x, y);
  run->machine->Wake();
}

// Bytes from the instrument, due at machine time time_us.
EMSCRIPTEN_KEEPALIVE void tavik_midi_in(double time_us, const uint8_t* bytes, int count) {
  if (run == nullptr || time_us < 0) return;
  run->input.Midi(static_cast<uint64_t>(time_us), {bytes, static_cast<size_t>(count)});
  run->machine->Wake();
}

// How late the instrument's bytes have reached the machine in this run: the most, in us (and
// how many were late at all, through *late).
EMSCRIPTEN_KEEPALIVE double tavik_input_lateness_us(double* late) {
  if (run == nullptr) return 0;
  *late = static_cast<double>(run->input.lateBytes());
  return static_cast<double>(run->input.mostLate_us());
}

// How many deadlines (clock ticks) the machine met later than it may lag behind the browser's
// clock, because the page had no turn for that long: two ticks may have come as one.
EMSCRIPTEN_KEEPALIVE double tavik_late_deadlines() {
  return run == nullptr ? 0 : static_cast<double>(run->machine->clock.lateDeadlines());
}

// The last picture the machine handed over, rendered when the page draws: Module.onFrame gets
// the whole RGBA picture and the bands of rows that changed ([first row, end row] each); 0 when
// none did.
EMSCRIPTEN_KEEPALIVE int tavik_render_frame() {
  if (run == nullptr) return 0;
  const std::vector<RowBand> bands = run->frames.Render();
  if (bands.empty()) return 0;
  std::vector<int> rows;
  for (const RowBand& band : bands) rows.insert(rows.end(), {band.firstRow, band.endRow});
  TavikShowRows(run->frames.rgba(), rows.data(), static_cast<int>(bands.size()));
  return 1;
}

// The browser's clock (performance.now(), in ms) at the run's machine time 0.
EMSCRIPTEN_KEEPALIVE double tavik_origin_ms() {
  if (run == nullptr) return 0;
  return (static_cast<double>(MonotonicNow_ns()) - static_cast<double>(run->machine->clock.HostNow_us()) * 1000) / 1e6;
}

// Ends the run as closing the window does (all notes off; a take in progress is kept).
EMSCRIPTEN_KEEPALIVE void tavik_end(int code) {
  if (run != nullptr) run->edge.RequestEnd(code);
}

// The song on show: its drive, folder and file as DOS names ("C:\DEMO\PIANO002.FIL"), or none.
EMSCRIPTEN_KEEPALIVE int tavik_song_on_show(char* out, int size) {
  if (run == nullptr || size < 1) return 0;
  out[0] = '\0';
  const std::string name(CurrentEntry.name, strnlen(CurrentEntry.name, sizeof CurrentEntry.name));
  if (name.empty()) return 0;
  const DosFiles& dos = run->machine->dos;
  const uint8_t drive = dos.GetDrive();  // 1 is A:
  char folder[80] = {};
  if (dos.GetCurrentFolder(drive, folder) != 0) return 0;
  std::string path = std::string(1, static_cast<char>('A' + drive - 1)) + ":\\" + folder;
  if (folder[0] != '\0') path += "\\";
  path += name;
  if (static_cast<int>(path.size()) >= size) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 1;
}

// The song on show's first title as its directory entry holds it: 16 bytes of Shift-JIS,
// blank-padded (the field Export MIDI names the track after).
EMSCRIPTEN_KEEPALIVE int tavik_title_on_show(uint8_t* out, int size) {
  if (run == nullptr || size < 16 || CurrentEntry.name[0] == '\0') return 0;
  std::memset(out, ' ', 16);
  std::memcpy(out, CurrentEntry.title1, strnlen(CurrentEntry.title1, 16));
  return 1;
}

}  // extern "C"

int main(int argc, char** argv) {
  const PageArguments arguments = ParseArguments(argc, argv);
  PageRun page(ReadFile(kFontFile));
  if (!page.fonts.Loaded()) TavikConsole("tavik: the font file is missing; text is drawn blank\n", 1);
  page.edge.Add(&page.input);
  page.machine = std::make_unique<Machine>(ConfigOf(arguments, page));
  Machine& machine = *page.machine;
  machine.MakeCurrent();
  page.edge.Attach(machine);
  run = &page;

  std::vector<std::string> dosArguments = {kProgramPath};
  dosArguments.insert(dosArguments.end(), arguments.program.begin(), arguments.program.end());
  std::vector<char*> dosArgv;
  for (std::string& argument : dosArguments) dosArgv.push_back(argument.data());
  dosArgv.push_back(nullptr);
  int code = 0;
  const char* reason = nullptr;
  try {
    TavikMain(static_cast<int>(dosArguments.size()), dosArgv.data());
  } catch (const ProgramExit& exit) {
    code = exit.code;
  } catch (const RunEnded& ended) {
    reason = ended.reason;
    code = machine.RunExitHandlersAfterEnd(ended.code);
  }
  page.midiOut.Close(machine.Now_us());
  tavik_render_frame();  // the run's last picture
  run = nullptr;
  TavikRunEnded(code, reason);
  return code;
}
