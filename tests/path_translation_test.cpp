#include "host/run/path_translation.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "machine/dos_names.h"
#include "machine/services.h"
#include "tests/support/headless_machine.h"

namespace fs = std::filesystem;

namespace {

// A working folder (drive C:) with songs, a folder outside it and one more beside that, and the
// process inside the working folder for the test's lifetime.
class PathTranslationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work = temp.path() / "work";
    outside = temp.path() / "outside";
    other = temp.path() / "other";
    temp.Write("work/songs/piano001.fil", {1, 2, 3});
    temp.Write("work/My Long Songs/x.fil", {4});
    temp.Write("work/ABC.FIL", {5});
    temp.Write("work/abc.fil", {6, 6});
    temp.Write("outside/song.fil", {7, 7, 7});
    temp.Write("outside/sub/a.fil", {8});
    temp.Write("other/dir/b.fil", {9});
    previous = fs::current_path();
    fs::current_path(work);
    const char* home = getenv("HOME");
    if (home) previousHome = home;
    setenv("HOME", outside.c_str(), 1);
  }
  void TearDown() override {
    fs::current_path(previous);
    setenv("HOME", previousHome.c_str(), 1);
  }

  TempFolder temp;
  fs::path work, outside, other, previous;
  std::string previousHome;
};

TEST_F(PathTranslationTest, HostPathsBecomeDosPathsOnADriveThatHoldsThem) {
  PathTranslator translator({{'C', fs::current_path().string(), false}});
  const struct {
    std::string argument;
    std::string expected;
  } cases[] = {
      {"./songs", "C:\\SONGS"},
      {"songs/", "C:\\SONGS"},
      {".", "C:\\"},
      {"songs/piano001.fil", "C:\\SONGS\\PIANO001.FIL"},
      {"./songs/../songs/piano001.fil", "C:\\SONGS\\PIANO001.FIL"},
      {work.string() + "/songs", "C:\\SONGS"},
      // Names that are not 8.3, and a name that collides once upper-cased, take the aliases the
      // DOS layer gives them.
      {"./My Long Songs/x.fil", "C:\\" + dosnames::ShortAlias("My Long Songs") + "\\X.FIL"},
      {"./ABC.FIL", "C:\\ABC.FIL"},
      {"./abc.fil", "C:\\" + dosnames::ShortAlias("abc.fil")},
      // Program options attached to a host path stay attached.
      {"songs/I3/C2", "C:\\SONGS/I3/C2"},
      {"./songs/on", "C:\\SONGS/on"},
      {"songs/piano001.fil/A2", "C:\\SONGS\\PIANO001.FIL/A2"},
      // Outside the working folder: a drive on the parent, reused for what lies beneath it.
      {"../outside/song.fil", "D:\\SONG.FIL"},
      {outside.string() + "/sub/a.fil", "D:\\SUB\\A.FIL"},
      {"~/song.fil/G1", "D:\\SONG.FIL/G1"},
      {other.string() + "/dir", "E:\\DIR"},
      // Plainly paths, though not there: on the drive of the folder above them, so the program
      // says it cannot find them.
      {"songs/Cmusic/x", "C:\\SONGS\\CMUSIC\\X"},
      {"songs/X3", "C:\\SONGS\\X3"},
      {"./missing/A0", "C:\\MISSING/A0"},
      // Not host paths: unchanged.
      {"SONGS", "SONGS"},
      {"A:\\SONGS/I3", "A:\\SONGS/I3"},
      {"/I3/C2", "/I3/C2"},
      {"/", "/"},
      {"//A0", "//A0"},
      {"nosuch/file.fil", "nosuch/file.fil"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(translator.TranslateArgument(c.argument, error), c.expected) << c.argument;
    EXPECT_EQ(error, "");
  }
  const std::vector<DriveMount>& drives = translator.drives();
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[1].letter, 'D');
  EXPECT_EQ(fs::path(drives[1].hostFolder), fs::canonical(outside));
  EXPECT_EQ(drives[2].letter, 'E');
  EXPECT_EQ(fs::path(drives[2].hostFolder), fs::canonical(other));
}

// Reads a whole file through the DOS services of the current machine.
std::vector<uint8_t> DosReadAll(const std::string& path) {
  int16_t handle = -1;
  if (DosOpen(path.c_str(), 0, handle) != 0) return {};
  std::vector<uint8_t> bytes(64);
  uint16_t done = 0;
  DosRead(handle, bytes.data(), static_cast<uint16_t>(bytes.size()), done);
  DosClose(handle);
  bytes.resize(done);
  return bytes;
}

TEST_F(PathTranslationTest, TheMachineFindsWhatTheTranslationNames) {
  PathTranslator translator({{'C', fs::current_path().string(), false}});
  std::string error;
  const struct {
    std::string argument;
    std::vector<uint8_t> bytes;
  } files[] = {
      {"songs/piano001.fil", {1, 2, 3}}, {"./My Long Songs/x.fil", {4}}, {"./ABC.FIL", {5}},
      {"./abc.fil", {6, 6}},            {"../outside/song.fil", {7, 7, 7}},
      {other.string() + "/dir/b.fil", {9}},
  };
  std::vector<std::string> dosPaths;
  for (const auto& f : files) dosPaths.push_back(translator.TranslateArgument(f.argument, error));
  std::string folder = translator.TranslateArgument("./My Long Songs", error);

  MachineConfig config;
  config.drives = translator.drives();
  HeadlessMachine headless(config);
  for (size_t i = 0; i < dosPaths.size(); ++i)
    EXPECT_EQ(DosReadAll(dosPaths[i]), files[i].bytes) << files[i].argument << " as " << dosPaths[i];
  EXPECT_EQ(DosChangeFolder(folder.c_str()), 0) << folder;
}

TEST_F(PathTranslationTest, DrivesGivenAreUsedAndLettersRunOut) {
  // With C: elsewhere, the working folder is no longer C:.
  std::vector<DriveMount> drives = {{'C', outside.string(), false}};
  for (char letter = 'D'; letter <= 'Y'; ++letter)
    drives.push_back({letter, (outside / "sub").string(), false});
  PathTranslator translator(drives);
  std::string error;
  EXPECT_EQ(translator.TranslateArgument("../outside/song.fil", error), "C:\\SONG.FIL");
  // The deepest drive folder that holds a path names it.
  EXPECT_EQ(translator.TranslateArgument("../outside/sub/a.fil", error), "D:\\A.FIL");
  EXPECT_EQ(translator.TranslateArgument("./songs", error), "Z:\\SONGS");
  EXPECT_EQ(error, "");
  EXPECT_EQ(translator.TranslateArgument(other.string() + "/dir", error), other.string() + "/dir");
  EXPECT_NE(error.find("no drive letter is free"), std::string::npos) << error;
}

}  // namespace
