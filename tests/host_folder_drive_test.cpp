// Host folders as drives, through the real tavik binary: saves the host refuses are a
// write-protected disk (run as `nobody`, since tests run as root), one writer a folder, aliases
// that stay with their file, what killed saves leave is cleared, and dot names stay hidden.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/directory_layout.h"
#include "machine/folder_lock.h"
#include "tests/app_fixtures.h"

namespace {

using namespace app_fixtures;

struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
};

Account Nobody() {
  const passwd* user = getpwnam("nobody");
  return user != nullptr ? Account{user->pw_uid, user->pw_gid} : Account{65534, 65534};
}

// A tavik started in the background (headless, no instrument), with its key script, MIDI log,
// screenshot at the end and standard error in its own scratch folder; "@" in the key script
// stands for that folder ("screenshot @dialog.png").
class TavikProcess {
 public:
  TavikProcess(const std::vector<std::string>& arguments, std::string keys, bool asNobody = false)
      : scratch_(std::make_unique<TempFolder>()) {
    chmod(scratch_->path().c_str(), 0777);
    for (size_t at = keys.find('@'); at != std::string::npos; at = keys.find('@', at)) keys.replace(at, 1, Path(""));
    std::ofstream(Path("keys.txt")) << keys;
    std::vector<std::string> all = {asNobody ? BinaryForEveryUser().string() : TAVIK_BINARY, "--headless", "--keys", Path("keys.txt"), "--timeout", "40",
                                    "--midi-log", Path("midi.log"), "--screenshot", Path("end.png"),
                                    "--midi-out", "none"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    Account nobody = Nobody();
    pid_ = fork();
    if (pid_ == 0) {
      int err = open(Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      int out = open(Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (err < 0 || out < 0 || dup2(err, 2) < 0 || dup2(out, 1) < 0) _exit(126);
      if (asNobody && (setgroups(0, nullptr) != 0 || setgid(nobody.gid) != 0 || setuid(nobody.uid) != 0)) _exit(126);
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~TavikProcess() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  std::string Path(const std::string& name) const { return (scratch_->path() / name).string(); }
  pid_t pid() const { return pid_; }
  int Wait() {
    int status = 0;
    if (!done_) waitpid(pid_, &status, 0), exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1, done_ = true;
    return exitCode_;
  }
  void Kill() { kill(pid_, SIGKILL); }
  std::string Err() const {
    std::vector<uint8_t> bytes = ReadBytes(Path("err"));
    return {bytes.begin(), bytes.end()};
  }
  std::vector<MidiMessage> Midi() const { return ReadMidiLog(Path("midi.log")); }

 private:
  std::unique_ptr<TempFolder> scratch_;
  pid_t pid_ = -1;
  bool done_ = false;
  int exitCode_ = -1;
};

// The disk-error dialog: its box (x 180..459, y 160..320) of one colour, corners and middle, and
// not of that colour just outside it.
bool ShowsDiskErrorDialog(const Screenshot& shot) {
  if (!shot.valid()) return false;
  uint32_t box = shot.At(190, 170);
  for (auto [x, y] : {std::pair{450, 170}, {190, 310}, {450, 310}, {320, 300}, {200, 230}})
    if (shot.At(x, y) != box) return false;
  return shot.At(172, 240) != box && shot.At(467, 240) != box && shot.At(320, 328) != box;
}

uid_t OwnerOf(const fs::path& file) {
  struct stat info {};
  return stat(file.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

// A drive of root's that others may read but not write: D:\SONGS with songs 1 and 2 and D:\NODIR
// with the same songs and no directory.
class RootsDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSongFolder(Drive() / "SONGS", NumberedSongs(2));
    WriteSongFolder(Drive() / "NODIR", NumberedSongs(2), false);
    chmod(base_.path().c_str(), 0755);
    for (const auto& entry : fs::recursive_directory_iterator(base_.path()))
      chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  }
  fs::path Drive() const { return base_.path() / "drive"; }
  TempFolder base_;
};

// The host's refusal (a folder owned by root, written by another user) goes through the disk-error
// dialog as a write-protected disk; R once the folder is writable saves. Each run is in real time,
// so the folder can be made writable while its dialog waits.
TEST_F(RootsDrive, ASaveTheHostRefusesShowsTheDiskErrorDialogAndRSavesOnceItIsWritable) {
  const std::string dialogThenRetry = "wait 1500\nscreenshot @dialog.png\nwait 1500\nkey R\n";
  struct Case {
    const char* what;
    std::string folder;
    std::string keys;  // up to the save; then the dialog, R, and what ends the run
    std::vector<std::string> saved;
  };
  const std::vector<Case> cases = {
      {"title save", "SONGS",
       "key T\nwait 300\ntype X\nkey RET\nwait 200\nkey RET\nwait 300\nkey RET\n" + dialogThenRetry + "wait 1500\nkey Q\n",
       {"PIANO001.FIL", "PIANODIR.FIL"}},
      // Whether the dialog comes before the take or after it, R saves the take: what follows the
      // retry records a note and ends the recording, or plays the song saved and ends the run.
      {"recording", "SONGS",
       "key R\nwait 300\nkey RET\nwait 500\nmidi 90 3C 40\nwait 300\nmidi 90 3C 00\nwait 200\nkey RET\n" +
           dialogThenRetry +
           "wait 500\nmidi 90 3C 40\nwait 300\nmidi 90 3C 00\nwait 200\nkey RET\nwait 2500\nkey Q\nwait 1500\nkey Q\n",
       {"PIANO003.FIL", "PIANODIR.FIL"}},
      {"directory built after Y", "NODIR", "key RET\nwait 800\nkey Y\n" + dialogThenRetry + "wait 1500\nkey Q\n",
       {"PIANODIR.FIL"}},
  };
  std::vector<std::unique_ptr<TavikProcess>> runs;
  for (size_t i = 0; i < cases.size(); ++i) {
    // Each case on a copy of its folder, so that the runs can go at once.
    const std::string folder = cases[i].folder + std::to_string(i);
    fs::copy(Drive() / cases[i].folder, Drive() / folder);
    chmod((Drive() / folder).c_str(), 0755);
    runs.push_back(std::make_unique<TavikProcess>(
        std::vector<std::string>{"--clock", "real", "--drive", "D=" + Drive().string(), "D:\\" + folder, "/A0"},
        "wait 700\nscreenshot @before.png\nwait 100\n" + cases[i].keys, true));
  }
  // The user mends each folder as soon as its dialog is up (R follows 1.5 s later).
  std::vector<Screenshot> dialogs(cases.size());
  for (int polls = 0; polls < 1500; ++polls) {
    bool waiting = false;
    for (size_t i = 0; i < cases.size(); ++i) {
      if (dialogs[i].valid()) continue;
      dialogs[i] = ReadScreenshot(runs[i]->Path("dialog.png"));
      if (dialogs[i].valid()) {
        for (const std::string& name : cases[i].saved)
          EXPECT_NE(OwnerOf(Drive() / (cases[i].folder + std::to_string(i)) / name), Nobody().uid) << name << " before R";
        chmod((Drive() / (cases[i].folder + std::to_string(i))).c_str(), 0777);
      }
      waiting |= !dialogs[i].valid();
    }
    if (!waiting) break;
    usleep(20'000);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_TRUE(ShowsDiskErrorDialog(dialogs[i]));
    EXPECT_FALSE(ShowsDiskErrorDialog(ReadScreenshot(runs[i]->Path("before.png"))));
    EXPECT_EQ(runs[i]->Wait(), 0) << runs[i]->Err();
    const fs::path folder = Drive() / (cases[i].folder + std::to_string(i));
    for (const std::string& name : cases[i].saved) EXPECT_EQ(OwnerOf(folder / name), Nobody().uid) << name << " after R";
  }
}

// A writable drive of its own: D:\SONGS with songs 1 and 2.
class OwnDrive : public ::testing::Test {
 protected:
  void SetUp() override { WriteSongFolder(Songs(), NumberedSongs(2)); }
  fs::path Songs() const { return drive_.path() / "SONGS"; }
  std::vector<std::string> Arguments(const std::string& dosPath = "D:\\SONGS") const {
    return {"--drive", "D=" + drive_.path().string(), dosPath, "/A0"};
  }
  std::set<std::string> Names(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }
  TempFolder drive_;
};

// Record a note of its own, end the take; Q to every disk-error dialog and at the end.
std::string RecordNote(int note) {
  char midi[40];
  std::snprintf(midi, sizeof midi, "midi 90 %02X 40\nwait 300\nmidi 90 %02X 00\n", note, note);
  return std::string("wait 800\nkey R\nwait 300\nkey RET\nwait 500\n") + midi +
         "wait 200\nkey RET\nwait 1000\nkey Q\nwait 1000\nkey Q\nwait 1000\nkey Q\nwait 1000\nkey Q\n";
}

// The notes of the takes in a folder's song files (each take holds one note of 0x20..0x2F; the
// fixture's songs play 61 and 62), by file.
std::map<std::string, int> TakeNotes(const fs::path& folder) {
  std::map<std::string, int> notes;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::vector<uint8_t> song = ReadBytes(entry.path());
    for (size_t i = kNewSongEvents; i + 2 < song.size(); ++i) {
      if (song[i] == 0x90 && song[i + 2] == 0x40 && song[i + 1] >= 0x20 && song[i + 1] < 0x30) {
        notes[entry.path().filename().string()] = song[i + 1];
        break;
      }
    }
  }
  return notes;
}

// Ten processes record into one folder at once (in real time, so they overlap): the one that
// opened the folder first is its writer; the nine others find it write-protected, each with one
// line naming the writer's process, and stay so after the writer has ended, since the writer
// changed the folder they read (their Q to the first dialog lets the next save try again then).
// One take is saved, and the directory names it.
TEST_F(OwnDrive, TenProcessesRecordingIntoOneFolderLeaveOneWriter) {
  std::vector<std::unique_ptr<TavikProcess>> runs;
  for (int i = 0; i < 10; ++i) {
    std::vector<std::string> arguments = {"--clock", "real"};
    for (const std::string& a : Arguments()) arguments.push_back(a);
    runs.push_back(std::make_unique<TavikProcess>(arguments, RecordNote(0x20 + i)));
  }
  std::map<pid_t, int> refusalsNaming;
  int lines = 0;
  for (auto& run : runs) {
    run->Wait();
    std::string err = run->Err();
    for (size_t at = err.find("in use by process "); at != std::string::npos; at = err.find("in use by process ", at + 1)) {
      ++lines;
      ++refusalsNaming[std::stoi(err.substr(at + 18))];
    }
  }
  std::map<std::string, int> takes = TakeNotes(Songs());
  ASSERT_EQ(takes.size(), 1u) << "takes saved";
  const int writer = takes.begin()->second - 0x20;
  EXPECT_EQ(takes.begin()->first, "PIANO003.FIL");
  EXPECT_EQ(lines, 9);
  EXPECT_EQ(refusalsNaming, (std::map<pid_t, int>{{runs[writer]->pid(), 9}}));
  std::vector<uint8_t> directory = ReadBytes(Songs() / "PIANODIR.FIL");
  EXPECT_EQ(directory[kDirectoryCountPlusOne], 4);
  EXPECT_EQ(std::string(directory.begin() + DirectoryEntryOffset(3), directory.begin() + DirectoryEntryOffset(3) + kEntryNameBytes),
            "PIANO003FIL");
  EXPECT_EQ(Names(Songs()), (std::set<std::string>{"PIANO001.FIL", "PIANO002.FIL", "PIANO003.FIL", "PIANODIR.FIL"}));
}

// The lock goes with its holder: a writer killed while it holds the folder leaves it to the next
// (a tavik, an import).
TEST_F(OwnDrive, AFolderHeldByAProcessThatDiesIsWritableAgain) {
  std::vector<std::string> arguments = {"--clock", "real"};
  for (const std::string& a : Arguments()) arguments.push_back(a);
  TavikProcess holder(arguments, "wait 30000\nkey Q\n");
  struct stat folder {};
  ASSERT_EQ(stat(Songs().c_str(), &folder), 0);
  for (int i = 0; i < 1500 && FlockHolder(folder.st_dev, folder.st_ino) != holder.pid(); ++i) usleep(20'000);
  ASSERT_EQ(FlockHolder(folder.st_dev, folder.st_ino), holder.pid());

  const std::vector<uint8_t> directory = ReadBytes(Songs() / "PIANODIR.FIL");
  TavikProcess refused(Arguments(), RecordNote(0x21));
  refused.Wait();
  EXPECT_NE(refused.Err().find("in use by process " + std::to_string(holder.pid())), std::string::npos) << refused.Err();
  EXPECT_EQ(ReadBytes(Songs() / "PIANODIR.FIL"), directory);
  EXPECT_TRUE(TakeNotes(Songs()).empty());

  // An import into the folder is kept out as well, and writes nothing.
  TempFolder source;
  const std::vector<uint8_t> midiFile = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                         0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
  const fs::path song = source.Write("one.mid", midiFile);
  CommandResult import = RunTavik({"import", song.string(), Songs().string()});
  EXPECT_NE(import.exitCode, 0);
  EXPECT_NE(import.err.find("in use by process " + std::to_string(holder.pid())), std::string::npos) << import.err;
  EXPECT_EQ(ReadBytes(Songs() / "PIANODIR.FIL"), directory);

  holder.Kill();
  holder.Wait();
  TavikProcess next(Arguments(), RecordNote(0x22));
  EXPECT_EQ(next.Wait(), 0) << next.Err();
  EXPECT_EQ(next.Err().find("in use"), std::string::npos);
  EXPECT_EQ(TakeNotes(Songs()), (std::map<std::string, int>{{"PIANO003.FIL", 0x22}}));
  EXPECT_EQ(RunTavik({"import", song.string(), Songs().string()}).exitCode, 0);
}

// A directory entry keeps naming its file when a file with a similar long name arrives: the
// alias of "my song.fil" is its own.
TEST_F(OwnDrive, ADirectoryEntryKeepsItsFileWhenANeighbourArrives) {
  const fs::path folder = drive_.path() / "LONG";
  WriteBytes(folder / "my song.fil", OneNoteSong(70));
  TavikProcess build(Arguments("D:\\LONG"), "wait 800\nkey RET\nwait 800\nkey Y\nwait 1000\nkey Q\n");
  ASSERT_EQ(build.Wait(), 0) << build.Err();
  ASSERT_TRUE(fs::exists(folder / "PIANODIR.FIL"));
  WriteBytes(folder / "my song 2.fil", OneNoteSong(71));
  TavikProcess play(Arguments("D:\\LONG"), "wait 800\nkey P\nwait 1500\nkey Q\n");
  EXPECT_EQ(play.Wait(), 0) << play.Err();
  EXPECT_EQ(NotesPlayed(play.Midi()), (std::vector<int>{70}));
}

// What killed saves left beside the songs is gone after the next run that uses the folder,
// whether it saves there or only plays; a running save's file stays.
TEST_F(OwnDrive, SaveFilesOfKilledSavesAreClearedByTheNextRun) {
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string killed = ".tavik-save-" + std::to_string(dead) + "-1";
  const std::string running = ".tavik-save-" + std::to_string(getpid()) + "-1";
  for (const char* keys : {"wait 800\nkey P\nwait 1500\nkey Q\n",
                           "wait 800\nkey T\nwait 300\ntype X\nkey RET\nwait 200\nkey RET\nwait 300\nkey RET\n"
                           "wait 800\nkey Q\n"}) {
    WriteBytes(Songs() / killed, std::vector<uint8_t>(3000, 1));
    WriteBytes(Songs() / running, std::vector<uint8_t>(10, 2));
    TavikProcess run(Arguments(), keys);
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    EXPECT_FALSE(fs::exists(Songs() / killed)) << keys;
    EXPECT_TRUE(fs::exists(Songs() / running)) << keys;
  }
}

// Names starting with a dot are hidden from the program's searches, as the host hides them: the
// browser never lists ".cache" (which would sort first as an alias), and the directory builder
// takes no ".song.fil".
TEST_F(OwnDrive, DotNamesAreHiddenFromTheProgramsSearches) {
  WriteSongFolder(drive_.path() / ".cache", {{"PIANO001.FIL", OneNoteSong(90)}});
  // D opens the browser in D:\SONGS; DOWN, RET takes the root; DOWN, RET enters the first folder
  // listed there, and RET plays its first song.
  TavikProcess browse(Arguments(), "wait 800\nkey D\nwait 500\nkey DOWN\nkey RET\nwait 500\nkey DOWN\nkey RET\n"
                                   "wait 800\nkey RET\nwait 1500\nkey Q\nwait 300\nkey Q\n");
  EXPECT_EQ(browse.Wait(), 0) << browse.Err();
  EXPECT_EQ(NotesPlayed(browse.Midi()), (std::vector<int>{61}));

  const fs::path folder = drive_.path() / "NODIR";
  WriteSongFolder(folder, {{"PIANO001.FIL", OneNoteSong(61)}, {".song.fil", OneNoteSong(91)}}, false);
  TavikProcess build(Arguments("D:\\NODIR"), "wait 800\nkey RET\nwait 800\nkey Y\nwait 1000\nkey Q\n");
  EXPECT_EQ(build.Wait(), 0) << build.Err();
  std::vector<uint8_t> directory = ReadBytes(folder / "PIANODIR.FIL");
  ASSERT_EQ(directory.size(), kDirectoryBytes);
  EXPECT_EQ(directory[kDirectoryCountPlusOne], 2);
}

}  // namespace
