// The layer check that CTest runs (cmake/check_layers.cmake): it passes on this tree and fails on
// a small tree with one include across a layer or between host/'s wings, naming the file.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/headless_machine.h"

namespace {

// One row of the table: a file to write into a small tree, the one include it holds, and whether
// the check must accept it. A row such as ProgramSeesSdl puts <SDL.h> into midi/midi_port.cpp and
// expects a failure that names that path.
struct LayerCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  // Relative to the root of the small tree; the same text is searched for in the check's output.
  const char* file;
  // Carries its own quotes or angle brackets, since it is pasted as it stands after #include.
  const char* include;
  bool holds;
};

// Empty, because each test needs only its row; TEST_P takes it from GetParam().
class LayerCheckTest : public testing::TestWithParam<LayerCase> {};

// Runs the check through the shell as a CMake script and gathers its output and exit code. The
// script is the one in the real source tree, whatever tree it is pointed at, so the small trees
// need no copy of it.
CommandResult RunCheck(const std::string& tree) {
  CommandResult result;
  // The -D definition has to come before -P for the script to see it. The single quotes keep a
  // path with spaces in one piece, so the path itself must not contain one. popen reads only
  // standard output, hence 2>&1: CMake writes its errors to standard error.
  std::string command = "cmake -DSOURCE_DIR='" + tree + "' -P '" TAVIK_SOURCE_DIR
                        "/cmake/check_layers.cmake' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  // A line longer than 511 characters arrives in several pieces, which the loop joins again.
  char buffer[512];
  while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) result.out += buffer;
  // pclose waits for the command and returns a wait status, from which WEXITSTATUS takes the exit
  // code. If popen failed, the -1 counts as a failure in the tests too.
  result.exitCode = pipe != nullptr ? WEXITSTATUS(pclose(pipe)) : -1;
  return result;
}

// Any forbidden include in the real sources fails here, with the check's own output as the
// message.
TEST(LayerCheck, ThisTreeHolds) {
  CommandResult result = RunCheck(TAVIK_SOURCE_DIR);
  EXPECT_EQ(result.exitCode, 0) << result.out;
}

// Covers the rows that hold as well as those that fail, so a check that refused everything would
// not pass either.
TEST_P(LayerCheckTest, OneIncludeAcrossALayerFails) {
  const LayerCase& c = GetParam();
  TempFolder tree;
  // A tree that holds, then the one file of the case.
  tree.Write("app/app_state.cpp", {});
  // An include the check allows, so a failure can come only from the file of the case.
  std::string fine = "#include \"machine/services.h\"\n";
  tree.Write("app/main_menu.cpp", {fine.begin(), fine.end()});
  std::string text = std::string("// a file\n#include ") + c.include + "\nint x;\n";
  // No row uses the path of either file above, which this write would otherwise replace.
  tree.Write(c.file, {text.begin(), text.end()});
  CommandResult result = RunCheck(tree.path().string());
  if (c.holds) {
    EXPECT_EQ(result.exitCode, 0) << result.out;
  } else {
    EXPECT_NE(result.exitCode, 0) << result.out;
    // A nonzero exit code could also come from CMake not starting or the script breaking; the path
    // in the output ties the failure to this file.
    EXPECT_NE(result.out.find(c.file), std::string::npos) << result.out;
  }
}

// The verdict depends on both ends of the include: machine/services.h is allowed from screen/ but
// not from formats/, and app/startup.h is allowed from host/commands/play_main.cpp while
// host/window/ may not include a screen/ header. Rows that hold sit beside their forbidden
// neighbours to pin down both sides of a rule. The lambda at the end names each test after its
// row, as in Cases/LayerCheckTest.OneIncludeAcrossALayerFails/ProgramSeesSdl.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerCheckTest,
    testing::Values(
        LayerCase{"ProgramSeesServices", "screen/dialogs.cpp", "\"machine/services.h\"", true},
        LayerCase{"ProgramSeesTheMachine", "screen/dialogs.cpp", "\"machine/machine.h\"", false},
        LayerCase{"ProgramSeesADeviceByAPath", "sequencer/clock.cpp", "\"../machine/pit.h\"", false},
        LayerCase{"ProgramSeesTheHost", "library/browser.h", "\"host/window/sdl_window.h\"", false},
        LayerCase{"ProgramSeesSdl", "midi/midi_port.cpp", "<SDL.h>", false},
        LayerCase{"MachineSeesTheHost", "machine/pit.cpp", "\"host/input/key_script.h\"", false},
        LayerCase{"MachineSeesTheProgram", "machine/cpu.h", "\"app/app_state.h\"", false},
        LayerCase{"MachineSeesALibrary", "machine/graphics.cpp", "<png.h>", false},
        LayerCase{"HostSeesTheProgram", "host/window/sdl_window.cpp", "\"screen/main_screen.h\"", false},
        LayerCase{"MainJoinsThem", "host/commands/play_main.cpp", "\"app/startup.h\"", true},
        LayerCase{"HostSeesTheMachine", "host/run/run_edge.cpp", "\"machine/machine.h\"", true},
        LayerCase{"ProgramSeesTheFormats", "library/directory_file.cpp", "\"formats/directory_layout.h\"", true},
        LayerCase{"HostSeesTheFormats", "host/commands/import_command.cpp", "\"formats/song_layout.h\"", true},
        LayerCase{"FormatsSeeFormats", "formats/song_layout.h", "\"formats/directory_layout.h\"", true},
        LayerCase{"FormatsSeeServices", "formats/song_layout.h", "\"machine/services.h\"", false},
        LayerCase{"FormatsSeeTheProgram", "formats/directory_layout.h", "\"library/directory_file.h\"", false},
        LayerCase{"FormatsSeeTheHost", "formats/song_layout.h", "\"host/commands/song_volume.h\"", false},
        LayerCase{"FormatsSeeALibrary", "formats/directory_layout.h", "<SDL.h>", false},
        LayerCase{"FormatsSeeAWing", "formats/song_file.cpp", "\"host/run/midi_host.h\"", false},
        LayerCase{"FormatsSeeTheMachine", "formats/shift_jis_text.cpp", "\"machine/dos_names.h\"", false},
        LayerCase{"FormatsCallTheSystem", "formats/song_file.cpp", "<unistd.h>", false},
        LayerCase{"FormatsSeeIconv", "formats/text_converter.h", "<iconv.h>", true},
        LayerCase{"MachineSeesTheFormats", "machine/dos_names.cpp", "\"formats/shift_jis_text.h\"", true},
        // The wings of host/.
        LayerCase{"WindowSeesInput", "host/window/mouse_keys.cpp", "\"host/input/pc98_keys.h\"", true},
        LayerCase{"WindowSeesTheInstrument", "host/window/sdl_window.cpp", "\"host/instrument/fluid_synth.h\"", false},
        LayerCase{"WindowSeesCapture", "host/window/sdl_window.h", "\"host/capture/png_writer.h\"", false},
        LayerCase{"WindowSeesRtMidi", "host/window/sdl_window.cpp", "<rtmidi/RtMidi.h>", false},
        LayerCase{"CaptureSeesTheInstrument", "host/capture/wav_renderer.h", "\"host/instrument/fluid_synth.h\"", true},
        LayerCase{"CaptureSeesTheWindow", "host/capture/png_writer.cpp", "\"host/window/freetype_fonts.h\"", false},
        LayerCase{"CaptureSeesSdl", "host/capture/png_writer.cpp", "<SDL.h>", false},
        LayerCase{"InstrumentSeesLibsndfile", "host/instrument/fluid_synth.cpp", "<sndfile.h>", false},
        LayerCase{"InstrumentSeesCapture", "host/instrument/fluid_synth.cpp", "\"host/capture/midi_log.h\"", false},
        LayerCase{"RunSeesTheInstrument", "host/run/midi_host.cpp", "\"host/instrument/rtmidi_ports.h\"", false},
        LayerCase{"RunSeesFluidSynth", "host/run/midi_host.h", "<fluidsynth.h>", false},
        LayerCase{"RunSeesTheFormats", "host/run/midi_host.h", "\"formats/midi_messages.h\"", true},
        LayerCase{"InputSeesTheWindow", "host/input/key_script.cpp", "\"host/window/sdl_keys.h\"", false},
        LayerCase{"InputSeesSdl", "host/input/pc98_keys.cpp", "<SDL.h>", false},
        LayerCase{"AWingSeesTheCommands", "host/run/run_edge.cpp", "\"host/commands/command_policy.h\"", false},
        LayerCase{"CommandsSeeTheWings", "host/commands/play_command.cpp", "\"host/window/sdl_window.h\"", true},
        LayerCase{"CommandsSeeLibsmf", "host/commands/import_command.cpp", "<smf.h>", false},
        LayerCase{"CommandsSeeSdl", "host/commands/play_command.cpp", "<SDL.h>", false},
        // The page.
        LayerCase{"PageSeesTheProgram", "web/page_edge.cpp", "\"screen/main_screen.h\"", false},
        LayerCase{"PageMainJoinsThem", "web/web_main.cpp", "\"app/startup.h\"", true},
        LayerCase{"PageSeesTheRun", "web/page_edge.h", "\"host/run/run_edge.h\"", true},
        LayerCase{"PageSeesInput", "web/page_keys.cpp", "\"host/input/pc98_keys.h\"", true},
        LayerCase{"PageSeesTheWindow", "web/page_edge.cpp", "\"host/window/sdl_window.h\"", false},
        LayerCase{"PageSeesADesktopLibrary", "web/page_keys.cpp", "<SDL.h>", false},
        LayerCase{"HostSeesThePage", "host/run/run_edge.cpp", "\"web/page_edge.h\"", false},
        LayerCase{"MachineSeesThePage", "machine/clock_wait_web.cpp", "\"web/page_fonts.h\"", false}),
    [](const testing::TestParamInfo<LayerCase>& info) { return std::string(info.param.name); });

}  // namespace
