// The layer check that CTest runs (cmake/check_layers.cmake): it passes on this tree and fails on
// a small tree with one include across a layer, naming the file and the include.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/headless_machine.h"

namespace {

struct LayerCase {
  const char* name;
  const char* file;
  const char* include;
  bool holds;
};

class LayerCheckTest : public testing::TestWithParam<LayerCase> {};

CommandResult RunCheck(const std::string& tree) {
  CommandResult result;
  std::string command = "cmake -DSOURCE_DIR='" + tree + "' -P '" TAVIK_SOURCE_DIR
                        "/cmake/check_layers.cmake' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[512];
  while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) result.out += buffer;
  result.exitCode = pipe != nullptr ? WEXITSTATUS(pclose(pipe)) : -1;
  return result;
}

TEST(LayerCheck, ThisTreeHolds) {
  CommandResult result = RunCheck(TAVIK_SOURCE_DIR);
  EXPECT_EQ(result.exitCode, 0) << result.out;
}

TEST_P(LayerCheckTest, OneIncludeAcrossALayerFails) {
  const LayerCase& c = GetParam();
  TempFolder tree;
  // A tree that holds, then the one file of the case.
  tree.Write("app/app_state.cpp", {});
  std::string fine = "#include \"machine/services.h\"\n";
  tree.Write("app/main_menu.cpp", {fine.begin(), fine.end()});
  std::string text = std::string("// a file\n#include ") + c.include + "\nint x;\n";
  tree.Write(c.file, {text.begin(), text.end()});
  CommandResult result = RunCheck(tree.path().string());
  if (c.holds) {
    EXPECT_EQ(result.exitCode, 0) << result.out;
  } else {
    EXPECT_NE(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find(c.file), std::string::npos) << result.out;
  }
}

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
        LayerCase{"MainJoinsThem", "host/commands/main.cpp", "\"app/startup.h\"", true},
        LayerCase{"HostSeesTheMachine", "host/run/run_edge.cpp", "\"machine/machine.h\"", true},
        LayerCase{"ProgramSeesTheFormats", "library/directory_file.cpp", "\"formats/directory_layout.h\"", true},
        LayerCase{"HostSeesTheFormats", "host/commands/import_command.cpp", "\"formats/song_layout.h\"", true},
        LayerCase{"FormatsSeeFormats", "formats/song_layout.h", "\"formats/directory_layout.h\"", true},
        LayerCase{"FormatsSeeServices", "formats/song_layout.h", "\"machine/services.h\"", false},
        LayerCase{"FormatsSeeTheProgram", "formats/directory_layout.h", "\"library/directory_file.h\"", false},
        LayerCase{"FormatsSeeTheHost", "formats/song_layout.h", "\"host/commands/song_volume.h\"", false},
        LayerCase{"FormatsSeeALibrary", "formats/directory_layout.h", "<SDL.h>", false}),
    [](const testing::TestParamInfo<LayerCase>& info) { return std::string(info.param.name); });

}  // namespace
