// The tavik binary at the edges of this computer: a display that does not answer, the user's
// terminal, the serial line as the instrument's connection, output files that cannot be
// written, and input files that are no key script or sound font.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "tests/support/argument_vector.h"
#include "tests/support/demo_copy.h"
#include "tests/support/headless_machine.h"
#include "tests/support/raw_pty.h"

namespace fs = std::filesystem;

namespace {

// Environment variables set (or, with nullopt, removed) for the life of the object.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::pair<std::string, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) {
      const char* before = std::getenv(name.c_str());
      saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
      Set(name, value);
    }
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Set(it->first, it->second);
  }

 private:
  static void Set(const std::string& name, const std::optional<std::string>& value) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An X display number with no server behind it on this computer.
std::string DeadX11Display() {
  for (int number = 150;; ++number) {
    std::error_code ignored;
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number), ignored))
      return ":" + std::to_string(number);
  }
}

// A display named but not answering is one line and exit 2 before the program starts, never a
// quiet run without a window; an off-screen driver is used only when SDL_VIDEODRIVER asks.
TEST(HostRun, ADisplayThatDoesNotAnswerIsAHostError) {
  TempFolder temp;
  fs::path songs = CopyOfDemo(temp);
  const std::string deadX11 = DeadX11Display();
  const std::string runtime = temp.path().string();  // holds no Wayland socket
  using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;
  const struct {
    const char* what;
    Environment environment;
    int exitCode;
    std::string errorStart;
  } cases[] = {
      {"X11 display without a server",
       {{"DISPLAY", deadX11}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}},
       2, "tavik: no display answers at DISPLAY=" + deadX11},
      {"Wayland display without a socket",
       {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", "wayland-77"}, {"XDG_RUNTIME_DIR", runtime},
        {"SDL_VIDEODRIVER", std::nullopt}},
       2, "tavik: no display answers at WAYLAND_DISPLAY=wayland-77"},
      {"Wayland display and no runtime folder",
       {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", "wayland-77"}, {"XDG_RUNTIME_DIR", std::nullopt},
        {"SDL_VIDEODRIVER", std::nullopt}},
       2, "tavik: no display answers at WAYLAND_DISPLAY=wayland-77"},
      {"both named, neither answers",
       {{"DISPLAY", deadX11}, {"WAYLAND_DISPLAY", "wayland-77"}, {"XDG_RUNTIME_DIR", runtime},
        {"SDL_VIDEODRIVER", std::nullopt}},
       2, "tavik: no display answers at DISPLAY=" + deadX11 + " or WAYLAND_DISPLAY=wayland-77"},
      {"the off-screen driver when the user asks for it",
       {{"DISPLAY", deadX11}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", "offscreen"}},
       124, ""},
  };
  for (const auto& c : cases) {
    ScopedEnvironment environment(c.environment);
    // A refused display is the run's only line, also with the synth (and its warning that no
    // sound output answers here) as the instrument.
    std::vector<std::string> arguments = {"--timeout", "0.5", songs.string()};
    if (c.exitCode != 2) arguments.insert(arguments.begin(), {"--midi-out", "none"});
    CommandResult result = RunTavik(arguments, temp.path());
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what << "\n" << result.err;
    if (c.exitCode != 2) {
      EXPECT_EQ(result.err, "") << c.what;
      continue;
    }
    EXPECT_EQ(result.err.rfind(c.errorStart, 0), 0u) << c.what << "\n" << result.err;
    EXPECT_EQ(LineCount(result.err), 1u) << c.what << "\n" << result.err;
    EXPECT_EQ(result.out, "") << c.what << ": the program must not have started";
  }
}

// An argument is a host path when it names something or is plainly a path (./ ../ ~/, or a
// first folder that is there): one that is not there gets the program's path message, never
// "the options are wrong". "/" and "//A0" stay the program's options. A folder nested deeper
// than a DOS path reaches from the working folder still opens.
TEST(HostRun, HostPathsReachTheProgramAsPathsWhetherOrNotTheyAreThere) {
  TempFolder temp;
  fs::path songs = CopyOfDemo(temp);
  fs::path work = temp.path() / "work";
  fs::path deep = work / "aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/ffffffff/gggggggg/songs";
  fs::create_directories(deep);
  fs::copy(songs, deep, fs::copy_options::recursive);
  ScopedEnvironment home({{"HOME", temp.path().string()}});
  const std::string kNoPath = "Invalid path name", kBadOption = "Invalid option";
  const struct {
    std::string argument;
    int exitCode;
    std::string message;  // on standard output
  } cases[] = {
      {"./songs", 1, kNoPath},
      {"../missing/songs", 1, kNoPath},
      {"~/missing", 1, kNoPath},
      {(temp.path() / "media" / "disk").string(), 1, kNoPath},
      {"work-missing/songs/A0", 1, kNoPath},
      {"/", 1, kBadOption},
      {"//A0", 1, kBadOption},
      {"../songs/A1", 124, ""},
      {fs::relative(deep, work).string(), 124, ""},
      {(fs::relative(deep, work) / "PIANO002.FIL").string(), 124, ""},
  };
  fs::create_directories(work / "work-missing");
  for (const auto& c : cases) {
    CommandResult result = RunTavik(
        {"--headless", "--lang", "en", "--midi-out", "none", "--timeout", "2", c.argument}, work);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.argument << "\n" << result.out << result.err;
    if (!c.message.empty()) {
      EXPECT_NE(result.out.find(c.message), std::string::npos) << c.argument << "\n" << result.out;
    }
  }
}

// Runs tavik with standard output and error on a terminal; returns the exit code and what the
// terminal received.
std::pair<int, std::string> RunOnTerminal(const std::vector<std::string>& arguments,
                                          const fs::path& workingFolder) {
  int master = -1, slave = -1;
  std::string name;
  if (!OpenRawPty(master, slave, name)) return {-1, "no pty"};
  ArgumentVector argv(TAVIK_BINARY, arguments);
  pid_t child = fork();
  if (child == 0) {
    setsid();
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    close(master);
    if (chdir(workingFolder.c_str()) != 0) _exit(126);
    execv(argv.data()[0], argv.data());
    _exit(127);
  }
  close(slave);
  std::string received;
  char buffer[4096];
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) received.append(buffer, got);
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, received};
}

// The program clears its screen and places its messages with console sequences; none reaches
// the user's terminal, so the banner and a Data Error with its offset stay readable after the
// run, and the shell's history above them is not wiped.
TEST(HostRun, TheTerminalIsNeverClearedAndMessagesStayReadable) {
  TempFolder temp;
  fs::path songs = CopyOfDemo(temp);
  std::vector<uint8_t> song = temp.Read("songs/PIANO001.FIL");
  song.resize(200);  // cut inside its events: the program's Data Error
  temp.Write("CUT.FIL", song);
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {"a folder", {"--timeout", "1", "songs"}, "TAVIK.EXE  Version"},
      {"a damaged song", {"CUT.FIL"}, "\nData Error\n      C8 - 00\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--headless", "--midi-out", "none"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    auto [exitCode, terminal] = RunOnTerminal(arguments, temp.path());
    EXPECT_EQ(exitCode, 124) << c.what << "\n" << terminal;
    EXPECT_EQ(terminal.find('\x1b'), std::string::npos) << c.what << "\n" << terminal;
    EXPECT_NE(terminal.find(c.expected), std::string::npos) << c.what << "\n" << terminal;
  }
}

// With the instrument on the serial line (/I3) the board's output may go nowhere: nothing is
// said about the synth. Without --serial the warning stays.
TEST(HostRun, NoSynthWarningWhenTheInstrumentIsOnTheSerialLine) {
  TempFolder temp;
  fs::path songs = CopyOfDemo(temp);
  int master = -1, slave = -1;
  std::string pty;
  ASSERT_TRUE(OpenRawPty(master, slave, pty));
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    bool warned;
  } cases[] = {
      {"serial instrument", {"--serial", pty, songs.string(), "/I3"}, false},
      {"board only", {songs.string()}, true},
  };
  for (const auto& c : cases) {
    // A sound font that is not there stands for any synth that cannot sound here.
    std::vector<std::string> arguments = {"--headless", "--clock", "real", "--timeout", "0.3",
                                          "--soundfont", (temp.path() / "none.sf2").string()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    CommandResult result = RunTavik(arguments, temp.path());
    EXPECT_EQ(result.exitCode, 124) << c.what << "\n" << result.err;
    EXPECT_EQ(result.err.find("goes nowhere") != std::string::npos, c.warned) << c.what << "\n"
                                                                              << result.err;
  }
  close(master);
  close(slave);
}

// File sizes past the limit fail to write (EFBIG) as on a full disk, for the life of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);  // inherited: the child sees a failed write
    rlimit limit = {bytes, saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit saved_ = {};
  sighandler_t previousHandler_ = SIG_DFL;
};

// An output that cannot be made stops the run before it starts (exit 2); one whose writing
// fails is removed when it is a file of its own, said in one line, and the run ends with 1,
// never 0. A device written to is never removed.
TEST(HostRun, OutputsThatCannotBeWrittenAreNeverLeftAsGoodFiles) {
  TempFolder temp;
  fs::path songs = CopyOfDemo(temp);
  const fs::path song = songs / "PIANO001.FIL";
  // A full device of the test's own (as /dev/full), so that a faulty run that removes what it
  // could not write takes nothing from this computer.
  const fs::path fullDevice = temp.path() / "full";
  ASSERT_EQ(mknod(fullDevice.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << "mknod needs root";
  const char* const kOptions[] = {"--midi-log", "--record-smf", "--render-wav", "--screenshot"};
  enum class Target { kMissingFolder, kFullDevice, kFullDisk };
  for (Target target : {Target::kMissingFolder, Target::kFullDevice, Target::kFullDisk}) {
    for (const char* option : kOptions) {
      SCOPED_TRACE(std::string(option) + " target " + std::to_string(static_cast<int>(target)));
      fs::path path = target == Target::kFullDevice ? fullDevice
                      : target == Target::kMissingFolder
                          ? temp.path() / "no" / "such" / "out.file"
                          : temp.path() / "out.file";
      std::optional<FileSizeLimit> limit;
      if (target == Target::kFullDisk) limit.emplace(100);
      CommandResult result =
          RunTavik({"--headless", "--midi-out", "none", option, path.string(), song.string()},
                   temp.path());
      limit.reset();
      EXPECT_EQ(LineCount(result.err), 1u) << result.err;
      EXPECT_NE(result.err.find(path.string()), std::string::npos) << result.err;
      switch (target) {
        case Target::kMissingFolder:
          EXPECT_EQ(result.exitCode, 2);
          EXPECT_EQ(result.out, "") << "the program must not have started";
          break;
        case Target::kFullDevice: {
          // A sound file's header goes out as it is made: a full device refuses it at the start.
          bool madeAtStart = std::string(option) == "--render-wav";
          EXPECT_EQ(result.exitCode, madeAtStart ? 2 : 1);
          EXPECT_NE(result.err.find(madeAtStart ? "cannot create" : "incomplete"), std::string::npos)
              << result.err;
          struct stat status = {};
          ASSERT_EQ(stat(fullDevice.c_str(), &status), 0);
          EXPECT_TRUE(S_ISCHR(status.st_mode));
          break;
        }
        case Target::kFullDisk:
          EXPECT_EQ(result.exitCode, 1);
          EXPECT_NE(result.err.find("removed"), std::string::npos) << result.err;
          EXPECT_FALSE(fs::exists(path));
          break;
      }
    }
  }
}

// What is given as a key script or a sound font but cannot be one: one line, exit 2, before
// the program starts; no abort and no library's own lines.
TEST(HostRun, InputsThatAreNoKeyScriptOrSoundFontAreRefusedInOneLine) {
  TempFolder temp;
  fs::path songs = CopyOfDemo(temp);
  fs::path huge = temp.path() / "huge.keys";
  { std::FILE* file = std::fopen(huge.c_str(), "w"); std::fclose(file); }
  fs::resize_file(huge, uint64_t{3} << 30);  // sparse: costs no disk
  std::vector<uint8_t> font;
  {
    std::FILE* file = std::fopen("/usr/share/sounds/sf2/TimGM6mb.sf2", "rb");
    ASSERT_NE(file, nullptr) << "the test needs the General MIDI sound font installed";
    font.resize(400'000);
    font.resize(std::fread(font.data(), 1, font.size(), file));
    std::fclose(file);
  }
  fs::path cut = temp.Write("cut.sf2", font);
  // The same piece with its RIFF length mended: it passes the first look, its loader fails.
  uint32_t length = static_cast<uint32_t>(font.size() - 8);
  for (int i = 0; i < 4; ++i) font[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  fs::path mended = temp.Write("mended.sf2", font);

  const struct {
    std::vector<std::string> arguments;
    std::string errorLine;
  } cases[] = {
      {{"--keys", temp.path().string()}, "cannot read key script " + temp.path().string() + ": it is a folder"},
      {{"--keys", "/dev/zero"}, "cannot read key script /dev/zero: it is a device, not a file"},
      {{"--keys", huge.string()}, "cannot read key script " + huge.string() + ": larger than 4 MB, not a key script"},
      {{"--render-wav", "out.wav", "--soundfont", cut.string()},
       "the sound font " + cut.string() + " is damaged (shorter than its header says)"},
      {{"--render-wav", "out.wav", "--soundfont", mended.string()},
       "cannot load the sound font " + mended.string() + ": it is damaged"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--headless", "--midi-out", "none"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.push_back(songs.string());
    CommandResult result = RunTavik(arguments, temp.path());
    EXPECT_EQ(result.exitCode, 2) << c.errorLine;
    EXPECT_EQ(result.err, "tavik: " + c.errorLine + "\n");
    EXPECT_EQ(result.out, "") << c.errorLine;
  }
}

}  // namespace
