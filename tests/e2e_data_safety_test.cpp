// What the real tavik binary does so that no song is lost or written over: the directory of one
// folder never carries entries of another, takes that the disk refuses stay in memory, failed saves
// end with exit code 1 and a line saying what was not saved, and new songs get numbers of their own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "tests/app_fixtures.h"
#include "tests/support/background_run.h"
#include "tests/support/disk_images.h"
#include "tests/support/small_disk.h"
#include "tests/support/window_session.h"

namespace {

using namespace app_fixtures;

class DataSafetyRun : public ::testing::Test {
 protected:
  TavikRun Start(const std::string& folder, const std::string& keys, int timeout_s = 40,
                 const std::vector<std::string>& hostOptions = {}) {
    return RunOnDriveD(drive_.path(), {"D:\\" + folder, "/A0"}, keys, timeout_s, hostOptions);
  }
  fs::path Folder(const std::string& name) const { return drive_.path() / name; }
  TempFolder drive_;
};

// From BIG (three songs) the D command goes to SMALL, whose PIANODIR.FIL is short: nothing of
// BIG's directory may be shown, played or saved there.
TEST_F(DataSafetyRun, AShortDirectoryFileNeverCarriesTheFolderReadBefore) {
  struct Case {
    const char* what;
    size_t bytes;           // of SMALL's directory file
    std::vector<int> notes;  // played after stepping down twice and P
  };
  const Case cases[] = {{"empty", 0, {}}, {"one entry", 96, {71}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(drive_.path() / "BIG");
    fs::remove_all(drive_.path() / "SMALL");
    WriteSongFolder(Folder("BIG"), NumberedSongs(3));
    // SMALL holds three song files too, but its directory names at most the first.
    std::vector<FixtureSong> small;
    for (int n = 1; n <= 3; ++n) small.push_back({"PIANO00" + std::to_string(n) + ".FIL", OneNoteSong(70 + n)});
    WriteSongFolder(Folder("SMALL"), small);
    std::vector<uint8_t> directory = DirectoryFor({small[0]});
    directory.resize(c.bytes);
    WriteBytes(Folder("SMALL") / "PIANODIR.FIL", directory);

    // D, ".." to the root, down past BIG to SMALL; two steps down, P; then a title save (T does
    // nothing without a song on show).
    TavikRun run = Start("BIG",
                         "wait 800\nkey D\nwait 800\nkey DOWN\nwait 300\nkey RET\nwait 800\nkey DOWN\n"
                         "wait 300\nkey DOWN\nwait 300\nkey RET\nwait 1000\nkey ROLLDOWN\nwait 200\n"
                         "key ROLLDOWN\nwait 200\nkey P\nwait 2000\nkey T\nwait 300\ntype X\nkey RET\n"
                         "wait 200\nkey RET\nwait 300\nkey RET\nwait 800\nkey Q\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(NotesPlayed(run.midi), c.notes);
    std::vector<uint8_t> saved = ReadBytes(Folder("SMALL") / "PIANODIR.FIL");
    if (c.bytes == 0) {
      EXPECT_TRUE(saved.empty());
      continue;
    }
    ASSERT_EQ(saved.size(), size_t{kDirectoryBytes});
    EXPECT_EQ(saved[DirectoryEntryOffset(1) + kEntryTitle1], 'X');
    EXPECT_EQ(std::vector<uint8_t>(saved.begin() + DirectoryEntryOffset(2), saved.end()),
              std::vector<uint8_t>(kDirectoryBytes - DirectoryEntryOffset(2), 0));
  }
}

std::string NameField(const std::vector<uint8_t>& directory, int n) {
  auto at = directory.begin() + DirectoryEntryOffset(n) + kEntryName;
  return std::string(at, at + kEntryNameBytes);
}

std::string FieldOf(const std::string& name) {
  size_t dot = name.find('.');
  return (name.substr(0, dot) + "        ").substr(0, 8) + (name.substr(dot + 1) + "   ").substr(0, 3);
}

std::string PianoName(int n) {
  std::string name = "PIANO000.FIL";
  name[6] = static_cast<char>('0' + n / 10);
  name[7] = static_cast<char>('0' + n % 10);
  return name;
}

// R offers a number whose file is not on the disk and that no entry names: the lowest from the
// count + 1 upward, else the lowest below. The new song is the count + 1-th entry, under that name.
TEST_F(DataSafetyRun, ANewSongNeverWritesOverAFile) {
  struct Case {
    const char* what;
    std::vector<std::string> listed, unlisted;
    std::string expected;
  };
  std::vector<std::string> upper;
  for (int n = 4; n <= 99; ++n) upper.push_back(PianoName(n));
  const Case cases[] = {
      {"a song file the directory does not list",
       {"PIANO001.FIL", "PIANO002.FIL", "PIANO003.FIL", "PIANO004.FIL", "PIANO005.FIL"}, {"PIANO006.FIL"},
       "PIANO007.FIL"},
      {"a gap in the numbers", {"PIANO001.FIL", "PIANO002.FIL", "PIANO004.FIL"}, {}, "PIANO005.FIL"},
      {"every number above the count taken", {"SONGA.FIL", "SONGB.FIL", "SONGC.FIL"}, upper, "PIANO001.FIL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Folder("SONGS"));
    std::vector<FixtureSong> listed;
    for (size_t i = 0; i < c.listed.size(); ++i) listed.push_back({c.listed[i], OneNoteSong(60 + static_cast<int>(i))});
    WriteSongFolder(Folder("SONGS"), listed);
    for (const std::string& name : c.unlisted) WriteBytes(Folder("SONGS") / name, OneNoteSong(90));
    std::map<std::string, std::vector<uint8_t>> before;
    for (const auto& e : fs::directory_iterator(Folder("SONGS")))
      if (e.path().filename() != "PIANODIR.FIL") before[e.path().filename().string()] = ReadBytes(e.path());

    TavikRun run = Start("SONGS", "wait 800\nkey R\nwait 300\nkey RET\nwait 500\nmidi 90 3C 40\nwait 300\nkey RET\n"
                                  "wait 800\nkey Q\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const auto& [name, bytes] : before) EXPECT_EQ(ReadBytes(Folder("SONGS") / name), bytes) << name;
    std::vector<uint8_t> song = ReadBytes(Folder("SONGS") / c.expected);
    ASSERT_EQ(song.size(), 2048u);
    EXPECT_EQ(song[124], 0x90);
    std::vector<uint8_t> directory = ReadBytes(Folder("SONGS") / "PIANODIR.FIL");
    int count = static_cast<int>(c.listed.size()) + 1;
    EXPECT_EQ(directory[kDirectoryCountPlusOne], count + 1);
    EXPECT_EQ(NameField(directory, count), FieldOf(c.expected));
    std::set<std::string> names;
    for (int n = 1; n <= count; ++n) names.insert(NameField(directory, n));
    EXPECT_EQ(names.size(), static_cast<size_t>(count)) << "two entries name one file";
  }
}

// Recording over a song, by choosing its number, writes the file that its entry names.
TEST_F(DataSafetyRun, RecordingOverASongWritesTheFileOfItsEntry) {
  std::vector<FixtureSong> listed = {{"PIANO001.FIL", OneNoteSong(61)}, {"PIANO002.FIL", OneNoteSong(62)},
                                     {"PIANO004.FIL", OneNoteSong(64)}};
  WriteSongFolder(Folder("SONGS"), listed);
  TavikRun run = Start("SONGS", "wait 800\nkey R\nwait 300\nkey ROLLUP\nwait 200\nkey RET\nwait 500\n"
                                "midi 90 3C 40\nwait 300\nkey RET\nwait 800\nkey Q\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(fs::exists(Folder("SONGS") / "PIANO003.FIL"));
  std::vector<uint8_t> song = ReadBytes(Folder("SONGS") / "PIANO004.FIL");
  ASSERT_EQ(song.size(), 2048u);
  EXPECT_EQ(song[124], 0x90);
  std::vector<uint8_t> directory = ReadBytes(Folder("SONGS") / "PIANODIR.FIL");
  EXPECT_EQ(NameField(directory, 3), "PIANO004FIL");
  EXPECT_EQ(directory[kDirectoryCountPlusOne], 4);
  EXPECT_EQ(ReadBytes(Folder("SONGS") / "PIANO002.FIL"), listed[1].bytes);
}

// ---- Takes that the disk refuses --------------------------------------------------------------

std::vector<std::string> SaveLeftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind(".tavik-save-", 0) == 0) names.push_back(e.path().filename().string());
  return names;
}

// A take on the third song's number whose save the test makes fail: a screenshot once the take
// has begun (time to fill the disk), one note, RET, and a screenshot of the disk-error dialog.
std::string TakeUntilTheDialog(const std::string& recording, const std::string& dialog) {
  return "wait 800\nkey R\nwait 300\nkey RET\nwait 300\nscreenshot " + recording +
         "\nmidi 90 3C 40\nwait 1500\nmidi 90 3C 00\nwait 200\nkey RET\nwait 500\nscreenshot " + dialog + "\n";
}

// A helper process that fills the disk once the take's first screenshot is there and, when
// freed, makes room again once the dialog's screenshot is there.
pid_t FillDuringTheTake(SmallDisk& disk, const fs::path& recording, const fs::path& dialog, bool freed) {
  pid_t helper = fork();
  if (helper != 0) return helper;
  if (!WaitForFile(recording)) _exit(1);
  disk.Fill(0);
  if (!WaitForFile(dialog)) _exit(2);
  std::error_code ignored;
  if (freed) fs::remove(disk.Filler(), ignored);
  _exit(0);
}

bool HelperSawBothScreenshots(pid_t helper) {
  int status = 0;
  waitpid(helper, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Two songs in DISK\SONGS of the drive, the directory as written, and where the take's two
// screenshots will come (none there yet).
struct TwoSongsOnTheDisk {
  explicit TwoSongsOnTheDisk(const fs::path& drive)
      : songs(drive / "DISK" / "SONGS"), recording(drive / "recording.png"), dialog(drive / "dialog.png") {
    WriteSongFolder(songs, NumberedSongs(2));
    directory = ReadBytes(songs / "PIANODIR.FIL");
    fs::remove(recording);
    fs::remove(dialog);
  }
  fs::path songs, recording, dialog;
  std::vector<uint8_t> directory;
};

// That take, saved whole as PIANO003.FIL, and its entry as the directory's third.
void ExpectTheTakeSavedWhole(const fs::path& songs) {
  std::vector<uint8_t> song = ReadBytes(songs / "PIANO003.FIL");
  ASSERT_EQ(song.size(), 2048u);
  EXPECT_EQ(std::vector<uint8_t>(song.begin() + 124, song.begin() + 127), (std::vector<uint8_t>{0x90, 0x3C, 0x40}));
  std::vector<uint8_t> written = ReadBytes(songs / "PIANODIR.FIL");
  ASSERT_EQ(written.size(), size_t{kDirectoryBytes});
  auto entry3 = written.begin() + DirectoryEntryOffset(3);
  EXPECT_EQ(std::vector<uint8_t>(entry3, entry3 + kDirectoryEntryBytes),
            std::vector<uint8_t>(song.begin() + kSongInfo, song.begin() + kSongInfo + kSongInfoBytes));
  EXPECT_EQ(written[kDirectoryCountPlusOne], 4);
}

TEST_F(DataSafetyRun, AFullDiskBeforeTheTakeSaysSoWhileNothingIsPlayed) {
  SmallDisk disk(drive_.path() / "DISK");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs mount here (needs root)";
  WriteSongFolder(drive_.path() / "DISK" / "SONGS", NumberedSongs(2));
  const std::vector<uint8_t> directory = ReadBytes(drive_.path() / "DISK" / "SONGS" / "PIANODIR.FIL");
  disk.Fill(4096);  // not the two pages a new directory file needs beside the old one
  TavikRun run = Start("DISK\\SONGS", "wait 800\nkey R\nwait 300\nkey RET\nwait 300\nmidi 90 3C 40\nwait 300\n"
                                       "key RET\nwait 500\nkey Q\n", 40, {"--lang", "en"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "tavik: nothing was recorded: PIANODIR.FIL cannot be written\n");
  EXPECT_FALSE(fs::exists(drive_.path() / "DISK" / "SONGS" / "PIANO003.FIL"));
  EXPECT_EQ(ReadBytes(drive_.path() / "DISK" / "SONGS" / "PIANODIR.FIL"), directory);
  EXPECT_TRUE(SaveLeftovers(drive_.path() / "DISK" / "SONGS").empty());
}

// In real time, a helper fills the disk once the take has begun; the song's save fails, the
// dialog waits with the take in memory; freed again, R saves the take whole and then its entry.
// Not freed, R fails again and Q gives the take up, said on standard error.
TEST_F(DataSafetyRun, ATakeTheDiskCannotHoldWaitsInMemoryUntilRSavesItWhole) {
  for (bool freed : {true, false}) {
    SCOPED_TRACE(freed ? "space freed" : "still full");
    SmallDisk disk(drive_.path() / "DISK");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs mount here (needs root)";
    const TwoSongsOnTheDisk folder(drive_.path());
    const fs::path &songs = folder.songs, &recording = folder.recording, &dialog = folder.dialog;
    const std::vector<uint8_t>& directory = folder.directory;
    pid_t helper = FillDuringTheTake(disk, recording, dialog, freed);
    ASSERT_GE(helper, 0);
    TavikRun run = Start("DISK\\SONGS",
                         TakeUntilTheDialog(recording.string(), dialog.string()) + "wait 3000\nkey R\nwait 1500\nkey Q\n",
                         40, {"--clock", "real", "--lang", "en"});
    ASSERT_TRUE(HelperSawBothScreenshots(helper)) << "a screenshot never came";
    EXPECT_TRUE(SaveLeftovers(songs).empty());
    if (!freed) {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err, "tavik: the recorded take was not saved: PIANO003.FIL could not be written\n");
      EXPECT_FALSE(fs::exists(songs / "PIANO003.FIL"));
      EXPECT_EQ(ReadBytes(songs / "PIANODIR.FIL"), directory);
      continue;
    }
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectTheTakeSavedWhole(songs);
  }
}

// A take into a disk image whose host disk fills once the take has begun: the one write of the
// take with its entry fails, the disk-error dialog asks; R once room is made writes both, Q
// gives the take up in its line. Ended from outside while the dialog asks (SIGTERM), the exit
// handlers write the batch once more: saved if room was made, else said. The image on the disk
// is the old one or the new one, whole.
TEST_F(DataSafetyRun, ATakeIntoAnImageOnAFullHostDiskIsSavedWholeOrSaidToBeLost) {
  namespace di = disk_images;
  const struct {
    const char* what;
    bool freed;
    bool signalled;
    int exitCode;
  } cases[] = {{"space freed, R", true, false, 0},
               {"still full, R, Q", false, false, 1},
               {"space freed, SIGTERM", true, true, 143},
               {"still full, SIGTERM", false, true, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmallDisk disk(drive_.path() / "DISK", "4m");  // two images and a little more
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs mount here (needs root)";
    const fs::path image = drive_.path() / "DISK" / "songs.img", raw = drive_.path() / "made.img";
    const fs::path recording = drive_.path() / "recording.png", dialog = drive_.path() / "dialog.png";
    fs::remove(recording);
    fs::remove(dialog);
    std::vector<FixtureSong> songs = NumberedSongs(2);
    di::MakeImage(raw, di::FloppyNamed("1440K"));
    for (const FixtureSong& song : songs) di::PutFile(raw, song.name, song.bytes);
    di::PutFile(raw, "PIANODIR.FIL", DirectoryFor(songs));
    fs::copy_file(raw, image);
    fs::remove(raw);
    pid_t helper = FillDuringTheTake(disk, recording, dialog, c.freed);
    ASSERT_GE(helper, 0);
    BackgroundRun run(TakeUntilTheDialog(recording.string(), dialog.string()) +
                          (c.signalled ? "wait 30000\n" : "wait 3000\nkey R\nwait 1500\nkey Q\n"),
                      {"--timeout", "60", "--drive", "D=" + image.string(), "D:\\", "/A0"});
    ASSERT_TRUE(HelperSawBothScreenshots(helper)) << "a screenshot never came";
    if (c.signalled) run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(), c.exitCode) << run.Err();
    EXPECT_TRUE(SaveLeftovers(drive_.path() / "DISK").empty());
    fs::remove(disk.Filler());
    std::string report;
    EXPECT_TRUE(di::Sound(image, report)) << report;
    bool ok = false;
    std::vector<uint8_t> song = di::GetFile(image, "PIANO003.FIL", ok), written = di::GetFile(image, "PIANODIR.FIL", ok);
    if (!c.freed) {
      EXPECT_EQ(run.Err(), "tavik: the recorded take was not saved: PIANO003.FIL could not be written\n");
      EXPECT_TRUE(song.empty());
      EXPECT_EQ(written, DirectoryFor(songs));
      continue;
    }
    EXPECT_EQ(run.Err(), "");
    ASSERT_EQ(song.size(), 2048u);
    EXPECT_EQ(std::vector<uint8_t>(song.begin() + 124, song.begin() + 127), (std::vector<uint8_t>{0x90, 0x3C, 0x40}));
    ASSERT_EQ(written.size(), size_t{kDirectoryBytes});
    EXPECT_EQ(written[kDirectoryCountPlusOne], 4);
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + DirectoryEntryOffset(3), written.begin() + DirectoryEntryOffset(4)),
              std::vector<uint8_t>(song.begin() + kSongInfo, song.begin() + kSongInfo + kSongInfoBytes));
  }
}

// The arguments of a background run on the songs of a folder of drive D:.
std::vector<std::string> OnDriveD(const fs::path& drive, const std::string& folder, int timeout_s) {
  return {"--timeout", std::to_string(timeout_s), "--drive", "D=" + drive.string(), "D:\\" + folder, "/A0"};
}

// A take whose save failed on a full disk waits in the dialog; the run is then ended from
// outside (a signal, or the run's own time limit as a window close would). The program tries the
// save once more: with room made meanwhile the take is saved whole and its entry after it; still
// full, the line says that the take was not saved. Nothing half-written is left either way, and
// the run keeps the exit code of how it was ended.
TEST_F(DataSafetyRun, AnEndFromOutsideWhileATakeWaitsSavesItOnceMoreOrSaysSo) {
  struct Case {
    const char* what;
    int signalNumber;  // 0: the run's --timeout ends it
    bool freed;
    int exitCode;
  };
  const Case cases[] = {{"SIGTERM, still full", SIGTERM, false, 143},
                        {"SIGHUP, space freed", SIGHUP, true, 129},
                        {"the run's time limit, still full", 0, false, 124}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmallDisk disk(drive_.path() / "DISK");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs mount here (needs root)";
    const TwoSongsOnTheDisk folder(drive_.path());
    const fs::path &songs = folder.songs, &recording = folder.recording, &dialog = folder.dialog;
    const std::vector<uint8_t>& directory = folder.directory;
    // The dialog's screenshot comes at about 3.6 s; the time limit ends the run 2.4 s later.
    BackgroundRun run(TakeUntilTheDialog(recording.string(), dialog.string()),
                      OnDriveD(drive_.path(), "DISK\\SONGS", c.signalNumber != 0 ? 60 : 6));
    ASSERT_TRUE(WaitForFile(recording));
    disk.Fill(0);
    ASSERT_TRUE(WaitForFile(dialog));
    if (c.freed) fs::remove(disk.Filler());
    if (c.signalNumber != 0) run.Signal(c.signalNumber);
    EXPECT_EQ(run.Wait(), c.exitCode);
    EXPECT_TRUE(SaveLeftovers(songs).empty());
    if (!c.freed) {
      EXPECT_EQ(run.Err(), "tavik: the recorded take was not saved: PIANO003.FIL could not be written\n");
      EXPECT_FALSE(fs::exists(songs / "PIANO003.FIL"));
      EXPECT_EQ(ReadBytes(songs / "PIANODIR.FIL"), directory);
      continue;
    }
    EXPECT_EQ(run.Err(), "");
    ExpectTheTakeSavedWhole(songs);
  }
}

// A run ended during the take (here by its time limit, in virtual time; a signal or a window
// close ends it the same way) keeps what was played: the take is closed as RET closes it and
// saved, then its entry. A take of nothing is not saved.
TEST_F(DataSafetyRun, ARunEndedDuringTheTakeSavesWhatWasPlayed) {
  for (bool played : {true, false}) {
    SCOPED_TRACE(played ? "a note played" : "nothing played");
    fs::remove_all(Folder("SONGS"));
    WriteSongFolder(Folder("SONGS"), NumberedSongs(2));
    const std::vector<uint8_t> directory = ReadBytes(Folder("SONGS") / "PIANODIR.FIL");
    TavikRun run = Start("SONGS", std::string("wait 800\nkey R\nwait 300\nkey RET\nwait 500\n") +
                                      (played ? "midi 90 3C 40\nwait 300\nmidi 90 3C 00\n" : ""),
                         5);
    EXPECT_EQ(run.exitCode, 124) << run.err;
    EXPECT_EQ(run.err, "");
    if (!played) {
      EXPECT_FALSE(fs::exists(Folder("SONGS") / "PIANO003.FIL"));
      EXPECT_EQ(ReadBytes(Folder("SONGS") / "PIANODIR.FIL"), directory);
      continue;
    }
    std::vector<uint8_t> song = ReadBytes(Folder("SONGS") / "PIANO003.FIL");
    ASSERT_EQ(song.size(), 2048u);
    EXPECT_EQ(std::vector<uint8_t>(song.begin() + 124, song.begin() + 127), (std::vector<uint8_t>{0x90, 0x3C, 0x40}));
    EXPECT_EQ(std::vector<uint8_t>(song.begin() + 130, song.begin() + 133), (std::vector<uint8_t>{0x90, 0x3C, 0x00}));
    std::vector<uint8_t> written = ReadBytes(Folder("SONGS") / "PIANODIR.FIL");
    ASSERT_EQ(written.size(), 6144u);
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 176, written.begin() + 256),
              std::vector<uint8_t>(song.begin() + 39, song.begin() + 119));
    EXPECT_EQ(written[4886], 4);
  }
}

// The same in a window, closed by its window manager while the take waits in the dialog: the
// disk still full, the line is said and the exit code is 1 (a close alone ends with 0).
TEST_F(DataSafetyRun, AWindowClosedWhileATakeWaitsSaysItWasNotSavedAndExitsOne) {
  if (std::system("for c in Xvfb xdotool evilwm xprop; do command -v $c >/dev/null || exit 1; done") != 0)
    GTEST_SKIP() << "Xvfb, xdotool, evilwm or xprop missing";
  SmallDisk disk(drive_.path() / "DISK");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs mount here (needs root)";
  fs::path songs = drive_.path() / "DISK" / "SONGS";
  WriteSongFolder(songs, NumberedSongs(2));
  const std::vector<uint8_t> directory = ReadBytes(songs / "PIANODIR.FIL");
  TempFolder session;
  const std::string keys = TakeUntilTheDialog("recording.png", "dialog.png");
  WriteBytes(session.path() / "keys", std::vector<uint8_t>(keys.begin(), keys.end()));
  // The disk is filled once the take has begun; evilwm's Ctrl+Alt+Escape asks the window to close.
  const std::string script =
      kSessionFunctions + kEvilwm +
      "SDL_VIDEODRIVER=x11 " + ShellQuoted(TAVIK_BINARY) + " --midi-out none --lang en --keys keys --drive " +
      ShellQuoted("D=" + drive_.path().string()) + " 'D:\\DISK\\SONGS' /A0 >/dev/null 2>err.txt & tavik=$!\n"
      "window=$(xdotool search --sync --name '^tavik')\n"
      "xdotool windowfocus --sync $window\n"
      "await '[ -e recording.png ]'\n"
      "cat /dev/zero >" + ShellQuoted(disk.Filler().string()) + " 2>/dev/null\n"
      "await '[ -e dialog.png ]'\n"
      "xdotool key ctrl+alt+Escape\n"
      "wait $tavik\n"
      "echo exit $?\n";
  WriteBytes(session.path() / "session.sh", std::vector<uint8_t>(script.begin(), script.end()));
  const std::string line = "cd " + ShellQuoted(session.path().string()) +
                           " && timeout 120 " + UnderXvfb("1400x1100", "sh session.sh") + " >out.txt 2>&1";
  std::system(line.c_str());
  std::vector<uint8_t> out = ReadBytes(session.path() / "out.txt"), err = ReadBytes(session.path() / "err.txt");
  EXPECT_NE(std::string(out.begin(), out.end()).find("exit 1\n"), std::string::npos) << std::string(out.begin(), out.end());
  EXPECT_EQ(std::string(err.begin(), err.end()),
            "tavik: the recorded take was not saved: PIANO003.FIL could not be written\n");
  EXPECT_FALSE(fs::exists(songs / "PIANO003.FIL"));
  EXPECT_EQ(ReadBytes(songs / "PIANODIR.FIL"), directory);
  EXPECT_TRUE(SaveLeftovers(songs).empty());
}

// A title save on a full disk (a short write) shows the disk-error dialog as a refused one does:
// R after room is made saves the song's titles and then the directory's; Q saves nothing and
// ends with 1 and the line.
TEST_F(DataSafetyRun, ATitleSaveOnAFullDiskAsksAndRSavesOnceThereIsRoom) {
  for (bool freed : {true, false}) {
    SCOPED_TRACE(freed ? "space freed, R" : "still full, Q");
    SmallDisk disk(drive_.path() / "DISK");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs mount here (needs root)";
    fs::path songs = drive_.path() / "DISK" / "SONGS";
    std::vector<FixtureSong> fixture = NumberedSongs(2);
    WriteSongFolder(songs, fixture);
    const std::vector<uint8_t> directory = ReadBytes(songs / "PIANODIR.FIL");
    disk.Fill(0);
    fs::path dialog = drive_.path() / "dialog.png";
    fs::remove(dialog);
    BackgroundRun run("wait 800\nkey T\nwait 300\ntype New\nkey RET\nwait 200\nkey RET\nwait 300\nkey RET\n"
                      "wait 500\nscreenshot " + dialog.string() + "\nwait 3000\n" +
                          (freed ? "key R\nwait 1000\nkey Q\n" : "key Q\n"),
                      OnDriveD(drive_.path(), "DISK\\SONGS", 30));
    ASSERT_TRUE(WaitForFile(dialog));
    Screenshot shot = ReadScreenshot(dialog);
    for (int i = 0; i < 250 && !shot.valid(); ++i) {  // the file may be there before it is whole
      usleep(20000);
      shot = ReadScreenshot(dialog);
    }
    ASSERT_TRUE(shot.valid());
    // The dialog box, colour 10 of the analog palette (red), covers (180, 160)..(459, 320).
    EXPECT_EQ(shot.At(190, 170), 0xFF0000u);
    EXPECT_EQ(shot.At(450, 310), 0xFF0000u);
    if (freed) fs::remove(disk.Filler());
    EXPECT_EQ(run.Wait(), freed ? 0 : 1) << run.Err();
    EXPECT_TRUE(SaveLeftovers(songs).empty());
    if (!freed) {
      EXPECT_EQ(run.Err(), "tavik: the titles were not saved: PIANO001.FIL could not be written\n");
      EXPECT_EQ(ReadBytes(songs / "PIANO001.FIL"), fixture[0].bytes);
      EXPECT_EQ(ReadBytes(songs / "PIANODIR.FIL"), directory);
      continue;
    }
    EXPECT_EQ(run.Err(), "");
    std::vector<uint8_t> song = ReadBytes(songs / "PIANO001.FIL");
    std::vector<uint8_t> written = ReadBytes(songs / "PIANODIR.FIL");
    ASSERT_EQ(song.size(), fixture[0].bytes.size());
    ASSERT_EQ(written.size(), 6144u);
    EXPECT_EQ(std::string(song.begin() + 87, song.begin() + 90), "New");
    EXPECT_EQ(std::string(written.begin() + 16 + 48, written.begin() + 16 + 51), "New");
  }
}

// The directory built after "Y" on a full disk asks in the same dialog; Q ends with 1 and its line.
TEST_F(DataSafetyRun, ADirectoryBuiltOnAFullDiskAsksToo) {
  SmallDisk disk(drive_.path() / "DISK");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs mount here (needs root)";
  fs::path songs = drive_.path() / "DISK" / "SONGS";
  std::vector<FixtureSong> fixture = NumberedSongs(2);
  WriteSongFolder(songs, fixture);
  fs::remove(songs / "PIANODIR.FIL");
  disk.Fill(0);
  fs::path dialog = drive_.path() / "dialog.png";
  // RET on the browser's first line, Y to build the directory; the dialog, then Q.
  TavikRun run = Start("DISK\\SONGS", "wait 800\nkey RET\nwait 800\nkey Y\nwait 1500\nscreenshot " +
                                          dialog.string() + "\nwait 500\nkey Q\n",
                       40, {"--lang", "en"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "tavik: the directory was not saved: PIANODIR.FIL could not be written\n");
  Screenshot shot = ReadScreenshot(dialog);
  ASSERT_TRUE(shot.valid());
  EXPECT_EQ(shot.At(190, 170), 0xFF0000u);
  EXPECT_EQ(shot.At(450, 310), 0xFF0000u);
  EXPECT_FALSE(fs::exists(songs / "PIANODIR.FIL"));
  EXPECT_EQ(ReadBytes(songs / "PIANO001.FIL"), fixture[0].bytes);
  EXPECT_TRUE(SaveLeftovers(songs).empty());
}

// A folder the user may not write (root's, the program run as nobody): the dialog comes before
// the take, while nothing has been played, and Q records nothing.
TEST_F(DataSafetyRun, AFolderThatCannotBeWrittenSaysSoBeforeTheTake) {
  WriteSongFolder(Folder("SONGS"), NumberedSongs(2));
  fs::permissions(drive_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  const std::vector<uint8_t> directory = ReadBytes(Folder("SONGS") / "PIANODIR.FIL");
  TempFolder scratch;
  fs::permissions(scratch.path(), fs::perms::all);
  WriteBytes(scratch.path() / "keys", std::vector<uint8_t>{});
  {
    std::ofstream keys(scratch.path() / "keys");
    keys << "wait 800\nkey R\nwait 300\nkey RET\nwait 500\nmidi 90 3C 40\nwait 300\nkey RET\nwait 1000\nkey Q\n"
            "wait 1000\nkey Q\n";
  }
  fs::permissions(scratch.path() / "keys", fs::perms::all);
  std::string command = "setpriv --reuid=nobody --regid=nogroup --clear-groups " + ShellQuoted(BinaryForEveryUser().string()) +
                        " --headless --lang en --midi-out none --timeout 30 --keys " +
                        ShellQuoted((scratch.path() / "keys").string()) + " --drive " +
                        ShellQuoted("D=" + drive_.path().string()) + " 'D:\\SONGS' /A0 >/dev/null 2>" +
                        ShellQuoted((scratch.path() / "err").string());
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  std::vector<uint8_t> err = ReadBytes(scratch.path() / "err");
  EXPECT_EQ(WEXITSTATUS(status), 1) << std::string(err.begin(), err.end());
  EXPECT_EQ(std::string(err.begin(), err.end()), "tavik: nothing was recorded: PIANODIR.FIL cannot be written\n");
  EXPECT_FALSE(fs::exists(Folder("SONGS") / "PIANO003.FIL"));
  EXPECT_EQ(ReadBytes(Folder("SONGS") / "PIANODIR.FIL"), directory);
}

// ---- Songs longer than 32-bit milliseconds of ticks --------------------------------------------

// The time of `ticks` at tempo 117 by the timing rules, without the 32-bit limit.
int64_t LongTimeOf(int64_t ticks) { return ticks * 625 / 4 / 117; }

// Past the 32-bit product's range (about 76 minutes without a tempo event) a song plays on time;
// a song longer than the player counts (32767 s) is refused as malformed at the delta that passes.
TEST(LongSongRun, PastSeventySixMinutesPlaysOnTimeAndPastTheLongestIsRefused) {
  TempFolder folder;
  const int32_t noteAt_ms = 78 * 60000;
  WriteBytes(folder.path() / "LONG.FIL", SongBuilder()
                                             .Delta(static_cast<int32_t>(int64_t{noteAt_ms} * 4 * 117 / 625 + 1))
                                             .NoteOn(0, 60, 64)
                                             .Delta(TicksFor(300))
                                             .NoteOn(0, 60, 0)
                                             .End()
                                             .Build(512));
  RunOptions options;
  options.dosArguments = {(folder.path() / "LONG.FIL").string()};
  options.timeout_s = 2 * 3600;
  // A key source live until past the song's end, so that no idle end comes first (past an hour
  // the time shown stands still).
  options.keys = "wait 4750000\nkey SPACE\n";
  TavikRun played = RunTavikWith(options);
  EXPECT_EQ(played.exitCode, 0) << played.err << played.out;
  std::vector<uint64_t> noteOns;
  for (const MidiMessage& m : played.midi)
    if (m.out && m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0) noteOns.push_back(m.time_us);
  ASSERT_EQ(noteOns.size(), 1u);
  // Machine time: the clock counts 8770/4096 ms of song time a tick of 5205 / 2.4576 MHz.
  const double due_us = noteAt_ms * (5205 / 2.4576) / (8770 / 4096.0);
  EXPECT_NEAR(static_cast<double>(noteOns[0]), due_us, 2e6);

  // Full deltas until one passes the longest song; the note after it is never played.
  SongBuilder tooLong;
  int64_t ticks = 0;
  size_t passing = 0;
  while (passing == 0) {
    if (LongTimeOf(ticks + 32767) > 32767000) passing = tooLong.Offset();
    tooLong.Delta(32767);
    ticks += 32767;
  }
  WriteBytes(folder.path() / "TOOLONG.FIL", tooLong.NoteOn(0, 60, 64).Delta(100).NoteOn(0, 60, 0).End().Build());
  options.dosArguments = {(folder.path() / "TOOLONG.FIL").string()};
  options.keys = "wait 1000\nkey RET\n";
  options.timeout_s = 60;
  TavikRun refused = RunTavikWith(options);
  char offset[32];
  std::snprintf(offset, sizeof offset, "%8zX - F4", passing);
  EXPECT_NE(refused.out.find("Data Error"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find(offset), std::string::npos) << refused.out;
  EXPECT_TRUE(NotesPlayed(refused.midi).empty());
}

}  // namespace
