#include "host/commands/play_command.h"

#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/capture/output_files.h"
#include "host/capture/png_writer.h"
#include "host/commands/command_policy.h"
#include "host/commands/folder_hint.h"
#include "host/commands/host_choices.h"
#include "host/commands/key_script_file.h"
#include "host/commands/midi_drive.h"
#include "host/commands/midi_setup.h"
#include "host/commands/play_options.h"
#include "host/run/exit_codes.h"
#include "host/run/host_settings.h"
#include "host/run/language.h"
#include "host/run/midi_host.h"
#include "host/run/path_translation.h"
#include "host/run/run_edge.h"
#include "host/run/user_settings.h"
#include "host/window/freetype_fonts.h"
#include "host/window/sdl_window.h"
#include "machine/machine.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCommand = "tavik";
constexpr const char* kTavikVersion = TAVIK_VERSION;  // the project's, from the build
constexpr uint64_t kIdleEnd_us = 60'000'000;

int HostError(const std::string& line) {
  SayError(kCommand, line);
  return kExitHostError;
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
  // A MIDI file, or a folder of them, is a drive of its songs made now.
  translator.SetDriveMaker([](const fs::path& path, std::string& error) {
    return MakeMidiDrive(path, kCommand, error);
  });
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

// tavik.conf's line for an option, "" when the command line gave it (or nobody did).
std::string SettingsLine(const HostOptions& options, const std::string& name) {
  auto found = options.fromSettings.find(name);
  return found == options.fromSettings.end() ? std::string() : found->second;
}

// The MIDI side of the options. tavik.conf's ports are for playing: a run in virtual time (a
// render, an export's song) keeps to what its own command line names.
MidiHostOptions MidiOptions(const HostOptions& options, ClockMode clockMode) {
  MidiHostOptions midi;
  midi.realTime = clockMode == ClockMode::kReal;
  midi.out = options.midiOut;
  midi.outGiven = options.midiOutGiven;
  midi.outWhere = SettingsLine(options, "midi-out");
  if (!midi.realTime && !midi.outWhere.empty()) {
    midi.out.clear();
    midi.outGiven = false;
    midi.outWhere.clear();
  }
  midi.in = options.midiIn;
  midi.inWhere = SettingsLine(options, "midi-in");
  if (!midi.realTime && !midi.inWhere.empty()) midi.in.clear(), midi.inWhere.clear();
  midi.serial = options.serial;
  midi.midiLog = options.midiLog;
  midi.recordSmf = options.recordSmf;
  midi.renderWav = options.renderWav;
  midi.renderTags = options.renderTags;
  if (SettingsLine(options, "soundfont").empty()) {
    midi.soundfont = options.soundfont;
  } else {
    midi.settingsSoundfont = options.soundfont;
    midi.settingsSoundfontWhere = SettingsLine(options, "soundfont");
  }
  midi.audio.driver = options.audioDriver;
  if (options.audioBuffer_frames > 0) midi.audio.buffer_frames = options.audioBuffer_frames;
  return midi;
}

// Console text for this computer's standard output, as it comes.
void WriteConsole(const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

// The connections of one run, in the order they are made (and ended in the reverse order).
struct Run {
  std::unique_ptr<KeyScript> script;
  std::vector<std::string> dosArguments;
  std::vector<char*> dosArgv;  // pointing into dosArguments, which outlive the program's run
  std::vector<DriveMount> drives;
  std::optional<std::string> userSettings;
  bool headless = false;
  ClockMode clockMode = ClockMode::kVirtual;
  std::unique_ptr<FreeTypeFonts> fonts;
  std::unique_ptr<HostChoices> choices;  // before the window: ended after the window's thread
  std::unique_ptr<SdlWindow> window;
  std::unique_ptr<MidiHost> midi;
  RunEdge edge;
  std::unique_ptr<FolderHint> folderHint;
  PngScreenshots screenshots;
};

// Everything that can be wrong on the host side is found before the program starts: the key
// script, the screenshot's folder, the DOS command line.
bool PrepareRun(const HostOptions& options, Run& run, std::string& error) {
  if (!options.keysFile.empty()) {
    run.script = std::make_unique<KeyScript>();
    if (!LoadKeyScript(options.keysFile, *run.script, error)) return false;
  }
  if (!options.screenshot.empty()) {
    error = OutputPathProblem(options.screenshot, "the screenshot");
    if (!error.empty()) return false;
  }
  if (!DosCommandLine(options, run.dosArguments, run.drives, error)) return false;
  run.userSettings = MountUserSettings(run.drives);
  run.headless = RunsHeadless(options, DisplayAvailable());
  run.clockMode = ChosenClock(options, run.headless);
  if (run.clockMode == ClockMode::kReal) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  return true;
}

bool OpenWindow(const HostOptions& options, const TavikProgram& program, Run& run,
                std::string& error) {
  run.fonts = std::make_unique<FreeTypeFonts>(options.kanjiFont);
  if (run.headless) return true;
  run.window =
      SdlWindow::Open(options.scale, options.fullscreen, run.fonts.get(), program.mouse, error);
  if (!run.window) {
    if (error.empty()) error = "cannot open a window";
    return false;
  }
  // Until a song is on show the title names what was asked for, as it was typed; the window
  // then follows the song on show.
  std::string title = "tavik";
  for (const std::string& argument : options.programArguments) title += " " + argument;
  run.window->SetTitle(title);
  run.window->SetSongSource(program.songOnShow);
  return true;
}

// F12 in the window: the output, input and sound font chosen while the run goes on, saved in
// tavik.conf. Choices made before the machine is there wait for it.
void OfferHostPanel(const MidiHostOptions& midi, Run& run, Machine*& woken) {
  const std::optional<fs::path> settings = HostSettingsFile(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  HostChoices::InUse inUse{run.midi->outputName(), run.midi->inputName(), run.midi->soundfont()};
  run.choices = std::make_unique<HostChoices>(*run.midi, inUse, midi.audio, settings.value_or(fs::path()),
                                              [&woken] {
                                                if (woken != nullptr) woken->Wake();
                                              });
  run.window->SetHostPanel(run.choices.get());
}

// Everything that comes in goes through the run's edge: the key script, the window, the MIDI
// port, signals. Bytes from the instrument, the script's among them, are logged as received.
void ConnectEdge(const HostOptions& options, const TavikProgram& program, const MidiHostOptions& midi,
                 Run& run) {
  if (run.script) run.edge.Add(run.script.get());
  run.folderHint = std::make_unique<FolderHint>(program.waitingScreen, run.drives,
                                                ChosenLanguage(options.language));
  run.edge.Add(run.folderHint.get());
  if (run.window) run.edge.Add(run.window.get());
  // With a window the host panel may choose an input port later.
  if (run.window) {
    run.edge.Add(run.midi->inputSource());
  } else if (InputSource* port = run.midi->input()) {
    run.edge.Add(port);
  }
  if (run.choices) run.edge.Add(run.choices.get());
  run.edge.KeepReceived(run.midi->received());
  // Headless in virtual time with no live input, a program left waiting for a key would spin for
  // ever: a minute of machine time in which nothing can happen ends the run.
  if (run.headless && run.clockMode == ClockMode::kVirtual && midi.in.empty() && midi.serial.empty())
    run.edge.EndWhenIdle(kIdleEnd_us);
}

MachineConfig MachineConfigFor(const HostOptions& options, Run& run) {
  MachineConfig config;
  config.clockMode = run.clockMode;
  config.timerClock19968 = options.timerClock19968;
  config.memoryKb = options.memoryKb;
  config.drives = run.drives;
  config.currentDrive = 'C';
  config.programPath = run.dosArguments[0];
  config.environment.push_back("LANG=" + ChosenLanguage(options.language));
  if (run.userSettings) config.environment.push_back("TAVIKCFG=" + *run.userSettings);
  config.boardPresent = !options.noBoard;
  config.timeout_us = options.timeout_us;
  config.midiOut = run.edge.WatchOutput(run.midi->sink());
  config.serial = run.midi->serial();
  config.input = &run.edge;
  config.frames = run.window.get();
  config.screenshots = &run.screenshots;
  config.fonts = run.fonts.get();
  config.consoleOut = WriteConsole;
  config.errorOut = [](const std::string& text) { std::cerr << text << std::flush; };
  return config;
}

// Runs the program's main on the current machine with the DOS command line: the program's exit
// code, or the code the run was ended with from outside (endedFromOutside then set).
int RunEntry(void (*entry)(int, char**), Run& run, bool& endedFromOutside) {
  for (std::string& argument : run.dosArguments) run.dosArgv.push_back(argument.data());
  run.dosArgv.push_back(nullptr);
  try {
    entry(static_cast<int>(run.dosArguments.size()), run.dosArgv.data());
  } catch (const ProgramExit& exit) {
    return exit.code;
  } catch (const RunEnded& ended) {
    endedFromOutside = true;
    if (ended.reason) SayError(kCommand, std::string("run ended: ") + ended.reason);
    return ended.code;
  } catch (const std::exception& failure) {
    return HostError(std::string("the run failed: ") + failure.what());
  }
  return kExitSuccess;
}

// The run's outputs finished and its exit code settled: an output that could not be written
// whole never ends a run with 0.
int FinishRun(const HostOptions& options, Machine& machine, Run& run, int exitCode,
              bool endedFromOutside) {
  bool outputsWhole = !run.screenshots.failed();
  std::string error;
  if (!options.screenshot.empty() && !WritePng(RenderScreen(machine), options.screenshot, error)) {
    SayError(kCommand, error);
    outputsWhole = false;
  }
  // Then the program ends as DOS ends one, by its exit handlers: the screenshot shows the run as
  // it was ended, and a save that was waiting on the user still gets its say (exit 1 after a
  // window close; a signal or timeout keeps its own code).
  if (endedFromOutside) exitCode = machine.RunExitHandlersAfterEnd(exitCode);
  if (!run.midi->Close(machine.Now_us())) outputsWhole = false;
  if (!outputsWhole && exitCode == kExitSuccess) exitCode = kExitFailed;
  run.midi->SetWake({});
  if (run.window) run.window->SetWake({});
  if (run.choices) run.choices->Stop();
  return exitCode;
}

}  // namespace

int RunPlayCommand(const std::vector<std::string>& arguments, const TavikProgram& program) {
  HostOptions options;
  std::vector<std::string> settingsWarnings;
  LoadHostSettings(options, settingsWarnings);
  std::string error;
  if (!ParseHostOptions(arguments, options, error)) return HostError(error);
  if (options.help) {
    std::cout << HostUsageText();
    return kExitSuccess;
  }
  if (options.version) {
    std::cout << "tavik " << kTavikVersion << " (program version " << program.version << ")\n";
    return kExitSuccess;
  }
  for (const std::string& warning : settingsWarnings) SayWarning(kCommand, warning);
  if (options.listPorts) return ListMidiPorts(MidiOptions(options, ClockMode::kReal), std::cout);

  EndSignals endSignals;
  BrokenPipeIgnored brokenPipe;
  Run run;
  if (!PrepareRun(options, run, error) || !OpenWindow(options, program, run, error))
    return HostError(error);
  // After the window, so a display that does not answer is the run's only line (the synth's
  // warning about a missing sound output would come first otherwise).
  const MidiHostOptions midiOptions = MidiOptions(options, run.clockMode);
  run.midi = OpenMidiHost(midiOptions, error);
  if (!run.midi) return HostError(error.empty() ? "cannot open the MIDI connection" : error);
  Machine* woken = nullptr;  // the machine, once there is one
  if (run.window) OfferHostPanel(midiOptions, run, woken);
  ConnectEdge(options, program, midiOptions, run);

  Machine machine(MachineConfigFor(options, run));
  woken = &machine;
  machine.MakeCurrent();
  run.folderHint->Attach(machine);
  run.edge.Attach(machine);
  endSignals.ForwardTo(run.edge);
  // Bytes from a MIDI port and keys typed in the window wake a real-time clock that sleeps.
  run.midi->SetWake([&machine] { machine.Wake(); });
  if (run.window) run.window->SetWake([&machine] { machine.Wake(); });

  bool endedFromOutside = false;
  const int exitCode = RunEntry(program.entry, run, endedFromOutside);
  endSignals.StopForwarding();
  return FinishRun(options, machine, run, exitCode, endedFromOutside);
}
