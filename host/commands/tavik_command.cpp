#include "host/commands/tavik_command.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/commands/export_command.h"
#include "host/window/freetype_fonts.h"
#include "host/commands/host_options.h"
#include "host/commands/import_command.h"
#include "host/input/key_script.h"
#include "host/run/language.h"
#include "host/commands/midi_setup.h"
#include "host/capture/output_files.h"
#include "host/run/path_translation.h"
#include "host/capture/png_writer.h"
#include "host/run/run_edge.h"
#include "host/window/sdl_window.h"
#include "host/run/user_settings.h"
#include "machine/machine.h"

namespace fs = std::filesystem;

namespace {

constexpr int kHostErrorExit = 2;
constexpr int kOutputFailedExit = 1;
constexpr int kSignalExitBase = 128;  // a shell's code for a run ended by signal n: 128 + n
constexpr uint64_t kIdleEnd_us = 60'000'000;

// The signals that end a run as closing the window does: Ctrl+C, a terminal that went away, kill.
constexpr int kEndSignals[] = {SIGINT, SIGHUP, SIGTERM};

// For the signal handler, which may only store a number and ask the run's edge to end the run
// (RunEdge::RequestEnd is async-signal-safe); the main line ends it at its next interruptible
// point. A signal that comes before the edge exists is kept and handed on when it does.
volatile sig_atomic_t endSignal = 0;
RunEdge* volatile signalledEdge = nullptr;

void OnEndSignal(int signalNumber) {
  if (endSignal == 0) endSignal = signalNumber;
  RunEdge* edge = signalledEdge;
  if (edge != nullptr) edge->RequestEnd(kSignalExitBase + endSignal);
}

// While it lives a signal no longer kills the process at once: it asks the run to end, whatever
// the program does with its own break key, and every output is finished on the way out. A reader
// of standard output that goes away (a closed pipe) is only a write that fails.
class EndSignalHandlers {
 public:
  EndSignalHandlers() {
    endSignal = 0;
    signalledEdge = nullptr;
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnEndSignal;
    for (int signalNumber : kEndSignals) sigaction(signalNumber, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
  }
  ~EndSignalHandlers() {
    for (int signalNumber : kEndSignals) signal(signalNumber, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    signalledEdge = nullptr;
  }
  EndSignalHandlers(const EndSignalHandlers&) = delete;
  EndSignalHandlers& operator=(const EndSignalHandlers&) = delete;

  // From here on a signal ends the run through edge; one that came already does so now.
  void ForwardTo(RunEdge& edge) {
    signalledEdge = &edge;
    if (endSignal != 0) edge.RequestEnd(kSignalExitBase + endSignal);
  }
  // The run is over: a late signal has nothing left to end.
  void StopForwarding() { signalledEdge = nullptr; }
};

// --screenshot and the key script's screenshot lines.
class PngScreenshots : public ScreenshotSink {
 public:
  void Save(const std::string& file, const Frame& frame) override {
    std::string error;
    if (!WritePng(frame, file, error)) {
      std::cerr << "tavik: " << error << "\n";
      failed = true;
    }
  }
  bool failed = false;  // a screenshot could not be written whole
};

int HostError(const std::string& line) {
  std::cerr << "tavik: " << line << "\n";
  return kHostErrorExit;
}

bool DisplayAvailable() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// The executable as the program sees it, on a drive that holds its folder, so the settings files
// beside it are found. Under MS-DOS an executable's name always has an extension, and the program
// derives its settings files' names by replacing it, so a name without one is shown as NAME.EXE.
std::optional<std::string> ProgramPath(PathTranslator& translator, std::string& error) {
  std::error_code fsError;
  fs::path executable = fs::read_symlink("/proc/self/exe", fsError);
  if (fsError) {
    error = "cannot find the tavik executable: " + fsError.message();
    return std::nullopt;
  }
  std::optional<std::string> dosPath = translator.DosPathOf(executable, error);
  if (!dosPath) {
    if (error.empty()) error = "the tavik executable " + executable.string() + " has no DOS name";
    return std::nullopt;
  }
  size_t nameStart = dosPath->rfind('\\') + 1;
  if (dosPath->find('.', nameStart) == std::string::npos) *dosPath += ".EXE";
  return dosPath;
}

// The program's command line as DOS sees it (its path first, then its arguments with host paths
// translated) and the drives that this needs: C: the working directory unless --drive C= was
// given. The program's own paths take the first free letters; the executable's folder comes last.
bool DosCommandLine(const HostOptions& options, std::vector<std::string>& dosArguments,
                    std::vector<DriveMount>& drives, std::string& error) {
  drives = options.drives;
  bool driveCGiven = false;
  for (const DriveMount& drive : drives) driveCGiven |= drive.letter == 'C';
  if (!driveCGiven) {
    std::error_code fsError;
    DriveMount workingFolder;
    workingFolder.letter = 'C';
    workingFolder.hostFolder = fs::current_path(fsError).string();
    if (fsError) {
      error = "cannot read the working directory: " + fsError.message();
      return false;
    }
    drives.push_back(workingFolder);
  }
  PathTranslator translator(drives);
  dosArguments = {""};
  for (const std::string& argument : options.programArguments) {
    dosArguments.push_back(translator.TranslateArgument(argument, error));
    if (!error.empty()) return false;
  }
  std::optional<std::string> programPath = ProgramPath(translator, error);
  if (!programPath) return false;
  dosArguments[0] = *programPath;
  drives = translator.drives();
  return true;
}

MidiHostOptions MidiOptions(const HostOptions& options, ClockMode clockMode) {
  MidiHostOptions midi;
  midi.out = options.midiOut;
  midi.outGiven = options.midiOutGiven;
  midi.in = options.midiIn;
  midi.serial = options.serial;
  midi.midiLog = options.midiLog;
  midi.recordSmf = options.recordSmf;
  midi.renderWav = options.renderWav;
  midi.soundfont = options.soundfont;
  midi.realTime = clockMode == ClockMode::kReal;
  return midi;
}

bool WriteScreenshot(const Machine& machine, const std::string& path, std::string& error) {
  return WritePng(RenderScreen(machine), path, error);
}

// Console text for this computer's standard output, as it comes.
void WriteConsole(const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int RunTavikCommand(int argc, char** argv, void (*entry)(int, char**), const MouseLayout& mouse,
                    SongOnShowSource songOnShow) {
  // The commands beside the program: songs made from MIDI files, songs exported.
  if (argc >= 2 && std::string(argv[1]) == "import")
    return RunImportCommand(std::vector<std::string>(argv + 2, argv + argc));
  if (argc >= 2 && std::string(argv[1]) == "export")
    return RunExportCommand(std::vector<std::string>(argv + 2, argv + argc));
  HostOptions options;
  std::string error;
  if (!ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc), options, error))
    return HostError(error);
  if (options.help) {
    std::cout << HostUsageText();
    return 0;
  }
  if (options.version) {
    std::cout << "tavik " << kTavikVersion << "\n";
    return 0;
  }
  if (options.listPorts) return ListMidiPorts(std::cout);

  EndSignalHandlers signalHandlers;
  // Everything that can be wrong on the host side is found before the program starts.
  std::unique_ptr<KeyScript> script;
  if (!options.keysFile.empty()) {
    script = std::make_unique<KeyScript>();
    if (!script->Load(options.keysFile, error)) return HostError(error);
  }

  if (!options.screenshot.empty()) {
    std::string problem = OutputPathProblem(options.screenshot, "the screenshot");
    if (!problem.empty()) return HostError(problem);
  }

  std::vector<std::string> dosArguments;
  std::vector<DriveMount> drives;
  if (!DosCommandLine(options, dosArguments, drives, error)) return HostError(error);
  std::optional<std::string> userSettings = MountUserSettings(drives);

  bool headless = RunsHeadless(options, DisplayAvailable());
  ClockMode clockMode = ChosenClock(options, headless);
  if (clockMode == ClockMode::kReal) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  FreeTypeFonts fonts(options.kanjiFont);
  std::unique_ptr<SdlWindow> window;
  if (!headless) {
    window = SdlWindow::Open(options.scale, options.fullscreen, &fonts, mouse, error);
    if (!window) return HostError(error.empty() ? "cannot open a window" : error);
    // Until a song is on show the title names what was asked for, as it was typed; the window
    // then follows the song on show.
    std::string title = "tavik";
    for (const std::string& argument : options.programArguments) title += " " + argument;
    window->SetTitle(title);
    window->SetSongSource(songOnShow);
  }

  // After the window, so a display that does not answer is the run's only line (the synth's
  // warning about a missing sound output would come first otherwise).
  std::unique_ptr<MidiHost> midi = OpenMidiHost(MidiOptions(options, clockMode), error);
  if (!midi) return HostError(error.empty() ? "cannot open the MIDI connection" : error);

  // Everything that comes in goes through the run's edge: the key script, the window, the MIDI
  // port, signals. Bytes from the instrument, the script's among them, are logged as received.
  RunEdge edge;
  if (script) edge.Add(script.get());
  if (window) edge.Add(window.get());
  if (InputSource* port = midi->input()) edge.Add(port);
  edge.KeepReceived(midi->received());
  // Headless in virtual time with no live input, a program left waiting for a key would spin for
  // ever: a minute of machine time in which nothing can happen ends the run.
  if (headless && clockMode == ClockMode::kVirtual && options.midiIn.empty() &&
      options.serial.empty())
    edge.EndWhenIdle(kIdleEnd_us);
  PngScreenshots screenshots;

  MachineConfig config;
  config.clockMode = clockMode;
  config.timerClock19968 = options.timerClock19968;
  config.memoryKb = options.memoryKb;
  config.drives = drives;
  config.currentDrive = 'C';
  config.programPath = dosArguments[0];
  config.environment.push_back("LANG=" + ChosenLanguage(options.language));
  if (userSettings) config.environment.push_back("TAVIKCFG=" + *userSettings);
  config.boardPresent = !options.noBoard;
  config.timeout_us = options.timeout_us;
  config.midiOut = edge.WatchOutput(midi->sink());
  config.serial = midi->serial();
  config.input = &edge;
  config.frames = window.get();
  config.screenshots = &screenshots;
  config.fonts = &fonts;
  config.consoleOut = WriteConsole;
  config.errorOut = [](const std::string& text) { std::cerr << text << std::flush; };

  Machine machine(std::move(config));
  machine.MakeCurrent();
  edge.Attach(machine);
  signalHandlers.ForwardTo(edge);
  // Bytes from a MIDI port and keys typed in the window wake a real-time clock that sleeps.
  midi->SetWake([&machine] { machine.Wake(); });
  if (window) window->SetWake([&machine] { machine.Wake(); });

  std::vector<char*> dosArgv;
  for (std::string& argument : dosArguments) dosArgv.push_back(argument.data());
  dosArgv.push_back(nullptr);
  int exitCode = 0;
  bool endedFromOutside = false;
  try {
    entry(static_cast<int>(dosArguments.size()), dosArgv.data());
  } catch (const ProgramExit& exit) {
    exitCode = exit.code;
  } catch (const RunEnded& ended) {
    exitCode = ended.code;
    endedFromOutside = true;
    if (ended.reason) std::cerr << "tavik: run ended: " << ended.reason << "\n";
  } catch (const std::exception& failure) {
    exitCode = HostError(std::string("the run failed: ") + failure.what());
  }

  signalHandlers.StopForwarding();

  // An output that could not be written whole never ends a run with 0.
  bool outputsWhole = !screenshots.failed;
  if (!options.screenshot.empty() && !WriteScreenshot(machine, options.screenshot, error)) {
    std::cerr << "tavik: " << error << "\n";
    outputsWhole = false;
  }
  // Then the program ends as DOS ends one, by its exit handlers: the screenshot shows the run as
  // it was ended, and a save that was waiting on the user still gets its say (exit 1 after a
  // window close; a signal or timeout keeps its own code).
  if (endedFromOutside) exitCode = machine.RunExitHandlersAfterEnd(exitCode);
  if (!midi->Close(machine.Now_us())) outputsWhole = false;
  if (!outputsWhole && exitCode == 0) exitCode = kOutputFailedExit;
  midi->SetWake({});
  if (window) window->SetWake({});
  return exitCode;
}
