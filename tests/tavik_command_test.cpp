// The tavik binary end to end: its own options, host errors before the program starts, program
// arguments reaching the program, and the ways a run ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "tests/app_fixtures.h"
#include "tests/support/argument_vector.h"
#include "tests/support/demo_copy.h"
#include "tests/support/headless_machine.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TavikCommand, HelpListsEveryHostOptionAndVersionGivesTavikAndTheProgram) {
  CommandResult help = RunTavik({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.err, "");
  for (const char* option :
       {"--headless", "--clock", "--keys", "--timeout", "--screenshot", "--midi-out", "--midi-in",
        "--serial", "--no-board", "--midi-log", "--record-smf", "--render-wav", "--soundfont",
        "--drive", "--timer-clock", "--memory", "--kanji-font", "--scale", "--fullscreen",
        "--list-ports", "--help", "--version"})
    EXPECT_NE(help.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  // The practice keys and /K beside the program's other options and keys.
  for (const char* text : {"/K keep tempo, key and volume", "[ ] set a loop's start and end", "\\ clears it",
                           "W waits for", "Backspace deletes", "Delete the one under it", "on the progress bar"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;

  // tavik's version as the build has it, and the program's as the program itself shows it in
  // its banner; the README and the manual page show the same line, the manual's heading tavik's.
  CommandResult version = RunTavik({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  CommandResult banner = RunTavik({"--headless", "--lang", "en", "/Z"});
  const size_t shownAt = banner.out.find("Version ");
  ASSERT_NE(shownAt, std::string::npos) << banner.out;
  const std::string shown =
      banner.out.substr(shownAt + 8, banner.out.find(' ', shownAt + 8) - shownAt - 8);
  const std::string line = "tavik " TAVIK_PROJECT_VERSION " (program version " + shown + ")";
  EXPECT_EQ(version.out, line + "\n");
  const std::string readme = ReadText(fs::path(TAVIK_SOURCE_DIR) / "README.md");
  EXPECT_NE(readme.find("`" + line + "`"), std::string::npos);
  const std::string manual = ReadText(fs::path(TAVIK_SOURCE_DIR) / "docs" / "tavik.1");
  EXPECT_NE(manual.find("\\fB" + line + "\\fR"), std::string::npos);
  const size_t headingAt = manual.find("\n.TH ");
  ASSERT_NE(headingAt, std::string::npos);
  const std::string heading =
      manual.substr(headingAt + 1, manual.find('\n', headingAt + 1) - headingAt - 1);
  EXPECT_NE(heading.find("\"tavik " TAVIK_PROJECT_VERSION "\""), std::string::npos) << heading;
}

TEST(TavikCommand, HostErrorsAreOneLineAndExitTwoBeforeTheProgramStarts) {
  TempFolder temp;
  fs::path songs = CopyOfDemo(temp);
  std::string badScript = "wait 100\n# fine so far\nkey NOPE\n";
  fs::path keys = temp.Write("keys.txt", {badScript.begin(), badScript.end()});
  const struct {
    std::vector<std::string> arguments;
    std::string standardInput;
    std::string errorLine;  // the whole of standard error
  } cases[] = {
      {{"--bogus"}, "", "tavik: unknown option --bogus (see tavik --help)\n"},
      {{"--headless", songs.string(), "--bogus=3"}, "", "tavik: unknown option --bogus (see tavik --help)\n"},
      {{"--timer-clock", "3", songs.string()}, "",
       "tavik: bad value for --timer-clock: '3' (expected 2.4576 or 1.9968)\n"},
      {{"--clock=fast", songs.string()}, "", "tavik: bad value for --clock: 'fast' (expected real or virtual)\n"},
      {{"--drive", "D=" + keys.string(), songs.string()}, "",
       "tavik: --drive D: '" + keys.string() +
           "' cannot be mounted: not a disk image (no FAT boot sector, no .fdi or .d88 header)\n"},
      {{"--headless", "--keys", keys.string(), songs.string()}, "",
       "tavik: key script " + keys.string() + " line 3: unknown key 'NOPE': key NOPE\n"},
      {{"--headless", "--keys=-", songs.string()}, "wait x\n",
       "tavik: key script (standard input) line 1: wait takes a whole number of milliseconds: wait x\n"},
      {{"--headless", "--timeout"}, "", "tavik: option --timeout needs a value (S)\n"},
  };
  for (const auto& c : cases) {
    CommandResult result = RunTavik(c.arguments, temp.path(), c.standardInput);
    EXPECT_EQ(result.exitCode, 2) << c.errorLine;
    EXPECT_EQ(result.err, c.errorLine);
    EXPECT_EQ(LineCount(result.err), 1u);
    EXPECT_EQ(result.out, "") << "the program must not have started: " << c.errorLine;
  }
}

// The commands beside the program read their lines in their own ways (a value in the next
// argument only; export takes any "-x" for an option) and say a bad one in a line and the usage.
TEST(TavikCommand, ImportAndExportRefuseABadLineWithTheUsageAndExitTwo) {
  const std::string importUsage =
      "usage: tavik import [--title T] [--subtitle S] [--drums] FILE.mid... DEST\n";
  const std::string exportUsage =
      "usage: tavik export [--format mid|wav|flac|ogg] [--to DIR] [--jobs N] [--force] "
      "[--soundfont FILE] SOURCE...\n";
  const struct {
    std::vector<std::string> arguments;
    std::string error;  // standard error before the usage line
  } cases[] = {
      {{"import", "a.mid"}, "tavik import: give one or more MIDI files and the song folder to put them in\n"},
      {{"import", "--title"}, "tavik import: --title needs a text\n"},
      {{"import", "--title=X", "a.mid", "songs"}, "tavik import: unknown option --title=X\n"},
      {{"export"}, "tavik export: give the song files or song folders to export\n"},
      {{"export", "--to"}, "tavik export: --to needs a value\n"},
      {{"export", "-x", "songs"}, "tavik export: unknown option -x\n"},
      {{"export", "--", "songs"}, "tavik export: unknown option --\n"},
      {{"export", "--jobs", "0", "songs"}, "tavik export: --jobs takes a number from 1 to 1024, not 0\n"},
      {{"export", "--format", "mp3", "songs"}, "tavik export: --format takes mid, wav, flac or ogg, not mp3\n"},
  };
  for (const auto& c : cases) {
    CommandResult result = RunTavik(c.arguments);
    EXPECT_EQ(result.exitCode, 2) << c.error;
    EXPECT_EQ(result.err, c.error + (c.arguments[0] == "import" ? importUsage : exportUsage));
    EXPECT_EQ(result.out, "");
  }
}

// --help of import and export: the usage line, then every option of it with a line of help.
TEST(TavikCommand, ImportAndExportHelpListEveryOption) {
  const struct {
    const char* command;
    std::vector<const char*> options;
  } cases[] = {
      {"import", {"--title T", "--subtitle S", "--drums", "--help"}},
      {"export", {"--format mid|wav|flac|ogg", "--to DIR", "--jobs N", "--force", "--soundfont FILE", "--help"}},
  };
  for (const auto& c : cases) {
    CommandResult help = RunTavik({c.command, "--help", "ignored.mid"});
    EXPECT_EQ(help.exitCode, 0) << c.command;
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with(std::string("usage: tavik ") + c.command + " [--")) << help.out;
    for (const char* option : c.options)
      EXPECT_NE(help.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  }
}

// tavik itself (import, export and the loader of the player) needs none of the libraries of the
// window, the instrument and capture: only the player module loads them, so the commands beside
// the program start as fast as a small tool.
TEST(TavikCommand, TheExecutableLeavesTheWingsLibrariesToThePlayer) {
  int code = 0;
  const std::string tavik = ShellOutput("ldd " + app_fixtures::ShellQuoted(TAVIK_BINARY), code);
  ASSERT_EQ(code, 0) << tavik;
  for (const char* library : {"libSDL2", "libfreetype", "librtmidi", "libjack", "libfluidsynth", "libsndfile", "libpng"})
    EXPECT_EQ(tavik.find(library), std::string::npos) << library << " in\n" << tavik;
  const std::string player = ShellOutput("ldd " + app_fixtures::ShellQuoted((fs::path(TAVIK_BINARY).parent_path() / "tavik-play.so").string()), code);
  ASSERT_EQ(code, 0) << player;
  EXPECT_NE(player.find("libfluidsynth"), std::string::npos) << "the player is the one that plays:\n" << player;
}

TEST(TavikCommand, ProgramArgumentsReachTheProgramTranslated) {
  TempFolder temp;
  fs::path songs = CopyOfDemo(temp);
  fs::path work = temp.path() / "work";
  fs::create_directories(work);
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    const char* what;
  } cases[] = {
      // Outside the working folder (a D: drive), with options attached.
      {{"../songs/A1"}, 124, "folder found, runs until the timeout"},
      {{songs.string(), "/C2"}, 124, "absolute folder and a separate option"},
      {{"../songs/PIANO001.FIL"}, 0, "a song file: played once, then the program ends"},
      {{"../missing"}, 1, "no such folder: the program's own path error"},
      {{"../songs/C0"}, 1, "a bad program option"},
      {{}, 1, "no path: the program's usage text"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--headless", "--midi-out", "none", "--timeout", "600"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    if (c.exitCode == 124) arguments[4] = "2";
    CommandResult result = RunTavik(arguments, work);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what << "\n" << result.out << result.err;
    EXPECT_EQ(result.err, "") << c.what;
  }
}

TEST(TavikCommand, ScriptMidiAndScreenshotsFromTheScriptAndAtTheEnd) {
  TempFolder temp;
  fs::path songs = CopyOfDemo(temp);
  std::string script = "wait 300\nmidi 90 3C 40\nwait 200\nscreenshot during.png\n";
  temp.Write("keys.txt", {script.begin(), script.end()});
  CommandResult result = RunTavik({"--headless", "--midi-out=none", "--timeout=1", "--keys",
                                   "keys.txt", "--screenshot", "end.png", "--midi-log", "log.txt",
                                   "songs"},
                                  temp.path());
  EXPECT_EQ(result.exitCode, 124) << result.err;
  // The script's bytes arrive as the instrument's, at the time the script gives.
  std::vector<uint8_t> log = temp.Read("log.txt");
  std::string logText(log.begin(), log.end());
  size_t received = logText.find(" in 90 3c 40\n");
  ASSERT_NE(received, std::string::npos) << logText;
  size_t lineStart = logText.rfind('\n', received);
  uint64_t at_us = std::stoull(logText.substr(lineStart == std::string::npos ? 0 : lineStart + 1));
  EXPECT_GE(at_us, 300'000u);
  EXPECT_LT(at_us, 301'000u);
  const std::vector<uint8_t> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const char* file : {"during.png", "end.png"}) {
    std::vector<uint8_t> bytes = temp.Read(file);
    ASSERT_GT(bytes.size(), kPngSignature.size()) << file;
    EXPECT_TRUE(std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin())) << file;
  }

  CommandResult unwritable = RunTavik({"--headless", "--midi-out=none", "--timeout=0.1",
                                       "--screenshot", "no/such/folder/end.png", "songs"},
                                      temp.path());
  EXPECT_EQ(unwritable.exitCode, 2);
  EXPECT_EQ(LineCount(unwritable.err), 1u) << unwritable.err;
}

// Headless in virtual time, a program left waiting for a key once the script is done (the song
// stopped, back at the menu) ends the run a minute of machine time later, with the screenshot
// written and one line saying why.
TEST(TavikCommand, AHeadlessRunWaitingForAKeyThatCannotComeEnds) {
  TempFolder temp;
  fs::path songs = CopyOfDemo(temp);
  std::string script = "wait 500\nkey ESC\n";
  temp.Write("keys.txt", {script.begin(), script.end()});
  CommandResult result = RunTavik({"--headless", "--midi-out=none", "--keys", "keys.txt",
                                   "--screenshot", "end.png", "--midi-log", "log.txt", "songs"},
                                  temp.path());
  EXPECT_EQ(result.exitCode, 124) << result.err;
  EXPECT_EQ(LineCount(result.err), 1u) << result.err;
  EXPECT_FALSE(temp.Read("end.png").empty());
  // The all-notes-off of the end comes a minute after the last key, not before.
  std::vector<uint8_t> log = temp.Read("log.txt");
  std::string logText(log.begin(), log.end());
  size_t last = logText.rfind('\n', logText.size() - 2);
  uint64_t end_us = std::stoull(logText.substr(last == std::string::npos ? 0 : last + 1));
  EXPECT_GE(end_us, 60'500'000u) << logText;
  EXPECT_LT(end_us, 61'000'000u) << logText;
}

TEST(TavikCommand, TheProgramFindsItsSettingsFilesBesideTheExecutable) {
  // A copy of the executable in a folder of its own, outside the working folder, with the MIDI
  // set-up file beside it: its bytes go to the instrument when the folder is entered.
  TempFolder temp;
  fs::path songs = CopyOfDemo(temp);
  fs::create_directories(temp.path() / "bin");
  fs::create_directories(temp.path() / "work");
  fs::copy_file(TAVIK_BINARY, temp.path() / "bin" / "tavik");
  std::string setup = "C0 05\r\n";
  temp.Write("bin/tavik.ini", {setup.begin(), setup.end()});

  ArgumentVector argv((temp.path() / "bin" / "tavik").string(),
                      {"--headless", "--midi-out=none", "--timeout=0.5", "--midi-log=log.txt", songs.string()});
  pid_t child = fork();
  if (child == 0) {
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    if (chdir((temp.path() / "work").c_str()) != 0) _exit(126);
    execv(argv.data()[0], argv.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 124);
  std::vector<uint8_t> log = temp.Read("work/log.txt");
  EXPECT_NE(std::string(log.begin(), log.end()).find(" out c0 05\n"), std::string::npos);
}

// Starts tavik in real time and returns its process id; its output is thrown away, or its
// standard output goes to the descriptor out. ignored: a signal that the parent ignores, as a
// shell starts a background job with Ctrl+C ignored and nohup a command with the hangup.
pid_t StartTavik(const std::vector<std::string>& arguments, int out = -1, int ignored = 0) {
  ArgumentVector argv(TAVIK_BINARY, arguments);
  pid_t child = fork();
  if (child == 0) {
    int devNull = open("/dev/null", O_WRONLY);
    dup2(out >= 0 ? out : devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    if (ignored != 0) signal(ignored, SIG_IGN);
    execv(argv.data()[0], argv.data());
    _exit(127);
  }
  return child;
}

// (<chrono> cannot be used here: its "\u00b5s" has no Shift-JIS form.)
void SleepMs(long ms) {
  timespec pause = {ms / 1000, (ms % 1000) * 1'000'000};
  nanosleep(&pause, nullptr);
}

// How long a run given a signal may take to end, generous for a loaded machine (a run that ends
// returns at once).
constexpr long kExitLimit_ms = 30'000;

// The exit code, or -1 when the process did not end within the time given (it is then killed).
int WaitForExit(pid_t child, long limit_ms) {
  int status = 0;
  for (long waited_ms = 0; waited_ms < limit_ms; waited_ms += 10) {
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    SleepMs(10);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

// Waits until seen() while child runs (a minute at most): false when it ended first (it is left
// to be waited for) or the minute passed.
bool SeenWhileRunning(pid_t child, const std::function<bool()>& seen) {
  for (long waited_ms = 0; waited_ms < 60'000; waited_ms += 10) {
    if (seen()) return true;
    siginfo_t info = {};
    if (waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child)
      return false;
    SleepMs(10);
  }
  return false;
}

// Whether the MIDI log's text holds a note-on of note, sent, in a whole line.
bool HasNoteOn(const std::string& logText, int note) {
  std::istringstream lines(logText.substr(0, logText.rfind('\n') + 1));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string time, direction;
    unsigned status = 0, key = 0, velocity = 0;
    fields >> time >> direction >> std::hex >> status >> key >> velocity;
    const bool noteOn = (status & 0xF0) == 0x90 && key == unsigned(note) && velocity > 0;
    if (fields && direction == "out" && noteOn) return true;
  }
  return false;
}

uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

uint32_t LittleEndian32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at + 3]} << 24 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 1]} << 8 | bytes[at];
}

// The tiny General MIDI font: it loads in a moment, where the default (MuseScore General) takes
// about a second before the run starts.
constexpr const char* kSmallFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// The terminal's Ctrl+C, a terminal that went away and a kill end a playing run as closing the
// window does, whatever the program does with its own break key: every channel silenced, and
// every output finished (the log to its end, the MIDI file's track length and end, the WAV
// header's sizes).
TEST(TavikCommand, SignalsEndARunWithEveryOutputFinished) {
  const struct {
    int signalNumber;
    int exitCode;
  } cases[] = {{SIGINT, 130}, {SIGHUP, 129}, {SIGTERM, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signalNumber));
    TempFolder temp;
    fs::path songs = CopyOfDemo(temp);
    pid_t child = StartTavik({"--headless", "--clock", "real", "--midi-out", "none", "--timeout",
                              "60", "--midi-log", (temp.path() / "log.txt").string(),
                              "--record-smf", (temp.path() / "take.mid").string(), "--render-wav",
                              (temp.path() / "take.wav").string(), "--soundfont", kSmallFont, songs.string()});
    ASSERT_GT(child, 0);
    auto playing = [&] { return ReadText(temp.path() / "log.txt").find(" out 9") != std::string::npos; };
    EXPECT_TRUE(SeenWhileRunning(child, playing)) << "the first song is not playing";
    kill(child, c.signalNumber);
    EXPECT_EQ(WaitForExit(child, kExitLimit_ms), c.exitCode);

    std::vector<uint8_t> log = temp.Read("log.txt");
    std::string text(log.begin(), log.end());
    EXPECT_NE(text.find(" out 9"), std::string::npos) << "nothing was played";
    EXPECT_NE(text.find(" out b0 7b 00\n"), std::string::npos);
    EXPECT_NE(text.find(" out bf 7b 00\n"), std::string::npos);

    std::vector<uint8_t> smf = temp.Read("take.mid");
    ASSERT_GE(smf.size(), 25u);
    EXPECT_EQ(std::string(smf.begin(), smf.begin() + 4), "MThd");
    EXPECT_EQ(BigEndian32(smf, 18), smf.size() - 22) << "track length";
    EXPECT_EQ(std::vector<uint8_t>(smf.end() - 3, smf.end()), (std::vector<uint8_t>{0xFF, 0x2F, 0x00}));

    std::vector<uint8_t> wav = temp.Read("take.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(LittleEndian32(wav, 4), wav.size() - 8) << "RIFF size";
    EXPECT_EQ(LittleEndian32(wav, 40), wav.size() - 44) << "data size";
  }
}

// The MIDI log is written as the run goes: a reader that follows the file, or the pipe that
// --midi-log /dev/stdout writes to, sees the song's note while the run still goes (in real time
// it then waits at the menu until it is ended).
TEST(TavikCommand, AReaderFollowsTheMidiLogAsARealTimeRunGoes) {
  TempFolder temp;
  app_fixtures::WriteSongFolder(temp.path() / "SONGS", app_fixtures::NumberedSongs(1));
  for (bool toPipe : {false, true}) {
    SCOPED_TRACE(toPipe ? "--midi-log /dev/stdout, a pipe" : "--midi-log FILE");
    const fs::path file = temp.path() / (toPipe ? "stdout.txt" : "log.txt");
    int pipeEnds[2] = {-1, -1};
    if (toPipe) {
      ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
      fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    }
    pid_t child = StartTavik({"--headless", "--clock", "real", "--midi-out", "none", "--timeout",
                              "60", "--midi-log", toPipe ? "/dev/stdout" : file.string(),
                              (temp.path() / "SONGS").string()},
                             pipeEnds[1]);
    ASSERT_GT(child, 0);
    if (toPipe) close(pipeEnds[1]);
    std::string read;
    auto noteRead = [&] {
      if (!toPipe) return HasNoteOn(ReadText(file), 61);
      char bytes[4096];
      for (ssize_t got; (got = ::read(pipeEnds[0], bytes, sizeof bytes)) > 0;)
        read.append(bytes, got);
      return HasNoteOn(read, 61);
    };
    EXPECT_TRUE(SeenWhileRunning(child, noteRead)) << read;
    kill(child, SIGTERM);
    EXPECT_EQ(WaitForExit(child, kExitLimit_ms), 143);
    if (toPipe) close(pipeEnds[0]);
  }
}

// An end signal that the parent ignored stays ignored (Ctrl+C for a background job of a script,
// the hangup under nohup): the songs play on to the last; another end signal still ends the run.
TEST(TavikCommand, AnEndSignalThatTheParentIgnoredStaysIgnored) {
  TempFolder temp;
  app_fixtures::WriteSongFolder(temp.path() / "SONGS", app_fixtures::NumberedSongs(3, 500));
  const struct {
    int ignored, then, exitCode;
  } cases[] = {{SIGINT, SIGTERM, 143}, {SIGINT, SIGHUP, 129}, {SIGHUP, SIGINT, 130}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.ignored)) + " ignored, then " + strsignal(c.then));
    const fs::path log = temp.path() / ("log" + std::to_string(c.ignored) + std::to_string(c.then));
    auto played = [&log](int note) {
      return [&log, note] { return HasNoteOn(ReadText(log), note); };
    };
    pid_t child = StartTavik({"--headless", "--clock", "real", "--midi-out", "none", "--timeout",
                              "60", "--midi-log", log.string(), (temp.path() / "SONGS").string()},
                             -1, c.ignored);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(SeenWhileRunning(child, played(61)));
    kill(child, c.ignored);
    EXPECT_TRUE(SeenWhileRunning(child, played(63))) << "the ignored signal ended the run";
    kill(child, c.then);
    EXPECT_EQ(WaitForExit(child, kExitLimit_ms), c.exitCode);
  }
}

}  // namespace
