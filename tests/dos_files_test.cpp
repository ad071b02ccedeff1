// The machine's MS-DOS files, folders and drives over host folders.
#include "formats/directory_layout.h"
#include "machine/dos_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <algorithm>
#include <string>
#include <vector>

#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/dos_names.h"
#include "machine/machine.h"
#include "machine/pic.h"

namespace fs = std::filesystem;

namespace {

// Host names are UTF-8 (narrow literals here are Shift-JIS, as in the program).
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Host folders for the drives, removed at the end.
class HostFolders {
 public:
  HostFolders() {
    char templ[] = "/tmp/dos-files-test-XXXXXX";
    base_ = mkdtemp(templ);
  }
  ~HostFolders() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  fs::path Path(const std::string& relative) const { return base_ / relative; }
  void Write(const std::string& relative, const std::string& bytes) const {
    fs::create_directories(Path(relative).parent_path());
    std::ofstream(Path(relative), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void Folder(const std::string& relative) const { fs::create_directories(Path(relative)); }

 private:
  fs::path base_;
};

// The DOS of one machine with drive C: on <base>/c (and more drives when asked).
class DosFilesTest : public ::testing::Test {
 protected:
  DosFilesTest() : pic(bus), cpu(pic), dos(cpu) {
    host.Folder("c");
    Mount({{'C', host.Path("c").string(), false}});
  }
  void Mount(const std::vector<DriveMount>& drives, char current = 'C') { dos.Reset(drives, current); }

  // The whole content of a DOS file, or the error code of opening it as text "error N".
  std::string ReadAll(const char* path) {
    int16_t handle = -1;
    if (int error = dos.Open(path, 0, handle); error != 0) return "error " + std::to_string(error);
    std::string text;
    char buffer[7];
    uint16_t done = 0;
    while (dos.Read(handle, buffer, sizeof buffer, done) == 0 && done > 0) text.append(buffer, done);
    EXPECT_EQ(dos.Close(handle), 0);
    return text;
  }
  int Save(const char* path, const std::string& bytes) {
    int16_t handle = -1;
    if (int error = dos.Create(path, 0, handle); error != 0) return error;
    uint16_t done = 0;
    EXPECT_EQ(dos.Write(handle, bytes.data(), static_cast<uint16_t>(bytes.size()), done), 0);
    EXPECT_EQ(done, bytes.size());
    return dos.Close(handle);
  }
  // Every name a search returns, with a '/' after folders.
  std::vector<std::string> List(const char* pattern, uint16_t attributes, int* error = nullptr) {
    std::vector<std::string> names;
    DosFindData found;
    int rc = dos.FindFirst(pattern, attributes, found);
    if (error) *error = rc;
    while (rc == 0) {
      names.push_back(std::string(found.name) + ((found.attributes & kDosAttributeDirectory) ? "/" : ""));
      rc = dos.FindNext(found);
    }
    if (!names.empty()) {
      EXPECT_EQ(rc, kDosNoMoreFiles);
    }
    return names;
  }
  std::string Folder(uint8_t drive = 0) {
    char buffer[65] = {};
    EXPECT_EQ(dos.GetCurrentFolder(drive, buffer), 0);
    return buffer;
  }

  HostFolders host;
  Bus bus;
  Pic pic;
  Cpu cpu;
  DosFiles dos;
};

// Names are looked up without regard to case, shown in upper case, and host names that are no 8.3
// name are shown and opened under an alias of their own.
TEST_F(DosFilesTest, NamesFoldCaseAndLongNamesGetAliases) {
  host.Write("c/Song.fil", "song");
  host.Write("c/long file name.txt", "first long");
  host.Write("c/long file name 2.txt", "second long");
  host.Write("c/archive.tar.gz", "tar");
  host.Write("c/x.TXT", "lower x");
  host.Write("c/X.txt", "upper X");  // collides with x.TXT once upper-cased; "X.txt" sorts first

  const std::string first = dosnames::ShortAlias("long file name.txt"), second = dosnames::ShortAlias("long file name 2.txt"),
                    tar = dosnames::ShortAlias("archive.tar.gz"), lowerX = dosnames::ShortAlias("x.TXT");
  std::vector<std::string> expected = {first, second, tar, lowerX, "SONG.FIL", "X.TXT"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(List("*.*", 0), expected);
  for (const std::string& alias : {first, second, tar, lowerX}) {
    EXPECT_TRUE(std::regex_match(alias, std::regex("[A-Z_]{1,3}~[0-9A-F]{4}(\\.[A-Z]{1,3})?"))) << alias;
  }
  struct Case {
    std::string path;
    const char* content;
  };
  for (const Case& c : std::vector<Case>{{"SONG.FIL", "song"},
                                         {"song.fil", "song"},
                                         {"c:\\sOnG.FiL", "song"},
                                         {"\\SONG.FIL", "song"},
                                         {first, "first long"},
                                         {second, "second long"},
                                         {"X.TXT", "upper X"},
                                         {lowerX, "lower x"},
                                         {tar, "tar"},
                                         {"SONGFILE.FIL", "error 2"},
                                         {"LONG FILE NAME.TXT", "error 3"}}) {
    EXPECT_EQ(ReadAll(c.path.c_str()), c.content) << c.path;
  }
}

// The alias of a host name never depends on the other files of its folder, and no two files
// share one: "my song.fil" keeps its alias when "my song 2.fil" arrives (a directory entry naming
// it must go on naming it). Only a file that really has the alias as its 8.3 name moves it on.
TEST_F(DosFilesTest, AnAliasDependsOnlyOnItsOwnName) {
  host.Write("c/my song.fil", "mine");
  auto aliasOfMine = [&] {
    std::string alias;
    std::vector<std::string> names = List("*.*", 0);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "two files share a name";
    for (const std::string& name : names) {
      if (ReadAll(name.c_str()) == "mine") alias = name;
    }
    return alias;
  };
  const std::string alone = aliasOfMine();
  ASSERT_FALSE(alone.empty());
  for (const std::vector<std::string>& neighbours :
       std::vector<std::vector<std::string>>{{"my song 2.fil"},
                                             {"my song 2.fil", "my song 3.fil", "My Song.fil.bak", "MY SONG.FIL"},
                                             {"my_song.fil", "mysong.fil", "a my song.fil"},
                                             {}}) {
    for (const std::string& name : neighbours) host.Write("c/" + name, "other " + name);
    EXPECT_EQ(aliasOfMine(), alone) << neighbours.size() << " neighbours";
    for (const std::string& name : neighbours) fs::remove(host.Path("c/" + name));
  }
  // A file whose own 8.3 name is that alias keeps it; the long name takes its next alias.
  host.Write("c/" + alone, "real");
  const std::string moved = aliasOfMine();
  EXPECT_NE(moved, alone);
  EXPECT_EQ(moved, dosnames::ShortAlias("my song.fil", 1));
  EXPECT_EQ(ReadAll(alone.c_str()), "real");
}

// Shift-JIS: a trail byte 0x5C is no separator and a trail byte in a..z is no letter.
TEST_F(DosFilesTest, DoubleByteNamesStayWhole) {
  host.Write(Utf8(u8"c/表/曲.FIL"), "kanji song");
  host.Write(Utf8(u8"c/ヂ.TXT"), "di");
  host.Write(Utf8(u8"c/ア.TXT"), "a");
  EXPECT_EQ(ReadAll("\x95\x5C\\\x8B\xC8.FIL"), "kanji song");
  EXPECT_EQ(ReadAll("\x83\x61.TXT"), "di");
  EXPECT_EQ(ReadAll("\x83\x41.txt"), "a");
  EXPECT_EQ(dos.ChangeFolder("\x95\x5C"), 0);
  EXPECT_EQ(Folder(), "\x95\x5C");
  EXPECT_EQ(Save("\x8B\xC8\x82\xCC.FIL", "new"), 0);  // 曲の.FIL
  EXPECT_EQ(host.Read(Utf8(u8"c/表/曲の.FIL")), "new");
}

// A path never leads out of its drive's folder.
TEST_F(DosFilesTest, PathsStayInsideTheDrive) {
  Mount({{'C', host.Path("c").string() + "/", false}});
  host.Write("secret.txt", "outside");
  host.Write("c/inner.txt", "inside");
  host.Folder("c/sub");
  fs::create_symlink(host.Path("secret.txt"), host.Path("c/out.txt"));
  fs::create_symlink(host.Path(""), host.Path("c/outdir"));
  fs::create_symlink(host.Path("c/inner.txt"), host.Path("c/link.txt"));
  fs::create_symlink(host.Path("c/sub"), host.Path("c/linkdir"));
  fs::create_symlink(host.Path("c"), host.Path("c/self"));

  struct Case {
    const char* path;
    const char* content;
  };
  for (const Case& c : std::vector<Case>{{"..\\SECRET.TXT", "error 2"},
                                         {"C:\\..\\..\\SECRET.TXT", "error 2"},
                                         {"SUB\\..\\..\\..\\INNER.TXT", "inside"},
                                         {"OUT.TXT", "error 5"},
                                         {"OUTDIR\\SECRET.TXT", "error 5"},
                                         {"OUTDIR\\C\\INNER.TXT", "error 5"},
                                         {"LINK.TXT", "inside"},
                                         {"SELF\\SELF\\INNER.TXT", "inside"},
                                         {"..\\secret.txt", "error 2"},
                                         {"../SECRET.TXT", "error 3"},
                                         {"/SECRET.TXT", "error 3"},
                                         {"INNER\x01.TXT", "error 3"},
                                         {"SUB\\\\INNER.TXT", "error 3"},
                                         {"A.B.C", "error 3"}}) {
    EXPECT_EQ(ReadAll(c.path), c.content) << c.path;
  }
  EXPECT_EQ(List("*.*", kDosAttributeDirectory),
            (std::vector<std::string>{"INNER.TXT", "LINK.TXT", "LINKDIR/", "SELF/", "SUB/"}));
  EXPECT_EQ(dos.ChangeFolder("OUTDIR"), kDosAccessDenied);
  EXPECT_EQ(dos.ChangeFolder("\\..\\..\\.."), 0);
  EXPECT_EQ(Folder(), "");
  EXPECT_EQ(dos.ChangeFolder("LINKDIR\\..\\.."), 0);  // ".." follows the DOS path, not the link
  EXPECT_EQ(Folder(), "");

  // Writing: the link out is neither followed nor replaced; "..\\" at the root stays in it.
  int16_t handle = -1;
  EXPECT_EQ(dos.Create("OUT.TXT", 0, handle), kDosAccessDenied);
  EXPECT_EQ(dos.Create("A/B.TXT", 0, handle), kDosPathNotFound);
  EXPECT_EQ(dos.Create("A\x1B.TXT", 0, handle), kDosPathNotFound);
  EXPECT_EQ(Save("..\\..\\ESCAPE.TXT", "x"), 0);
  EXPECT_TRUE(fs::exists(host.Path("c/ESCAPE.TXT")));
  EXPECT_FALSE(fs::exists(host.Path("ESCAPE.TXT")));
  EXPECT_EQ(host.Read("secret.txt"), "outside");
}

// A created file replaces the old one only when it is closed complete.
TEST_F(DosFilesTest, InterruptedSaveLeavesTheOldFileWhole) {
  host.Write("c/PIANODIR.FIL", "old directory");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A save that is killed half-way: a slow writer of many pieces.
    Bus childBus;
    Pic childPic(childBus);
    Cpu childCpu(childPic);
    DosFiles childDos(childCpu);
    childDos.Reset({{'C', host.Path("c").string(), false}}, 'C');
    int16_t handle = -1;
    if (childDos.Create("PIANODIR.FIL", 0, handle) != 0) _exit(1);
    std::string piece(512, 'N');
    uint16_t done = 0;
    for (int i = 0;; ++i) {
      childDos.Write(handle, piece.data(), static_cast<uint16_t>(piece.size()), done);
      if (i == 3 && write(ready[1], "r", 1) != 1) _exit(1);
      usleep(2000);
    }
  }
  char signal = 0;
  ASSERT_EQ(read(ready[0], &signal, 1), 1);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(host.Read("c/PIANODIR.FIL"), "old directory");
  EXPECT_EQ(List("*.*", 0), std::vector<std::string>{"PIANODIR.FIL"});  // the half save is not shown

  // Open but not yet closed: the old file still reads whole; after Close the new one.
  int16_t handle = -1;
  ASSERT_EQ(dos.Create("pianodir.fil", 0, handle), 0);
  uint16_t done = 0;
  ASSERT_EQ(dos.Write(handle, "new directory", 13, done), 0);
  EXPECT_EQ(ReadAll("PIANODIR.FIL"), "old directory");
  ASSERT_EQ(dos.Close(handle), 0);
  EXPECT_EQ(ReadAll("PIANODIR.FIL"), "new directory");
  EXPECT_EQ(List("*.*", 0), std::vector<std::string>{"PIANODIR.FIL"});  // the host name was kept
}

// A full disk: the write reports fewer bytes than asked, and the old file stays.
TEST_F(DosFilesTest, FullDiskIsAShortWriteAndKeepsTheOldFile) {
  host.Write("c/SONG.FIL", "old song");
  int16_t handle = -1;
  ASSERT_EQ(dos.Create("SONG.FIL", 0, handle), 0);
  dos.FailWriteAfter(2);
  uint16_t done = 0;
  std::string piece(100, 'x');
  EXPECT_EQ(dos.Write(handle, piece.data(), 100, done), 0);
  EXPECT_EQ(done, 100);
  EXPECT_EQ(dos.Write(handle, piece.data(), 100, done), 0);
  EXPECT_EQ(done, 50);
  EXPECT_EQ(dos.Write(handle, piece.data(), 100, done), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(dos.Close(handle), kDosWriteFault);
  EXPECT_EQ(host.Read("c/SONG.FIL"), "old song");
  EXPECT_EQ(List("*.*", 0), std::vector<std::string>{"SONG.FIL"});
}

// Deleting: a file goes; a folder, a missing name, a link out and a protected disk say why not.
TEST_F(DosFilesTest, DeleteRemovesFilesOnly) {
  host.Write("c/SONG.FIL", "s");
  host.Write("c/sub/KEEP.FIL", "k");
  host.Write("outside.fil", "o");
  fs::create_symlink(host.Path("outside.fil"), host.Path("c/out.fil"));
  host.Write("ro/SONG.FIL", "p");
  Mount({{'A', host.Path("ro").string(), true}, {'C', host.Path("c").string(), false}});
  struct Case {
    const char* path;
    int result;
  };
  for (const Case& c : std::vector<Case>{{"song.fil", 0},
                                         {"SONG.FIL", kDosFileNotFound},
                                         {"SUB", kDosAccessDenied},
                                         {"NONE\\X.FIL", kDosPathNotFound},
                                         {"OUT.FIL", 0},  // the link itself, never what it names
                                         {"A:\\SONG.FIL", kDosWriteProtected}}) {
    EXPECT_EQ(dos.Delete(c.path), c.result) << c.path;
  }
  EXPECT_EQ(List("*.*", kDosAttributeDirectory), (std::vector<std::string>{"SUB/"}));
  EXPECT_EQ(host.Read("outside.fil"), "o");
  EXPECT_EQ(host.Read("ro/SONG.FIL"), "p");
  EXPECT_EQ(host.Read("c/sub/KEEP.FIL"), "k");
}

// Answers of the critical-error handler, and what it was asked.
std::vector<int> criticalAnswers;
std::vector<std::pair<uint16_t, uint16_t>> criticalCalls;
fs::path folderToMake;
int ScriptedCriticalHandler(uint16_t deviceError, uint16_t errorCode) {
  criticalCalls.emplace_back(deviceError, errorCode);
  if (!folderToMake.empty()) fs::create_directories(folderToMake);
  int answer = criticalAnswers.empty() ? kCriticalFail : criticalAnswers.front();
  if (!criticalAnswers.empty()) criticalAnswers.erase(criticalAnswers.begin());
  return answer;
}

// Write-protection, a missing drive folder and I/O errors go through the critical-error vector.
TEST_F(DosFilesTest, CriticalErrorsRetryAndFail) {
  host.Write("ro/SONG.FIL", "protected");
  Mount({{'A', host.Path("ro").string(), true},
         {'B', host.Path("no disk").string(), false},
         {'C', host.Path("c").string(), false}});
  int16_t handle = -1;

  // No handler: the call fails with the code at once.
  EXPECT_EQ(dos.Create("A:\\NEW.FIL", 0, handle), kDosWriteProtected);

  criticalCalls.clear();
  criticalAnswers = {kCriticalRetry, kCriticalFail};
  cpu.SetCriticalErrorVector(ScriptedCriticalHandler);
  EXPECT_EQ(dos.Create("A:\\SONG.FIL", 0, handle), kDosWriteProtected);
  ASSERT_EQ(criticalCalls.size(), 2u);
  EXPECT_EQ(criticalCalls[0].second, kDosWriteProtected);
  EXPECT_EQ(criticalCalls[0].first & 0x01FF, 0x0100);  // writing, drive A:
  EXPECT_EQ(dos.Open("A:\\SONG.FIL", 1, handle), kDosWriteProtected);
  EXPECT_EQ(host.Read("ro/SONG.FIL"), "protected");
  EXPECT_EQ(ReadAll("A:\\SONG.FIL"), "protected");  // reading a protected disk is fine

  // A disk that is not in the drive: fail, then put it in and retry.
  criticalCalls.clear();
  criticalAnswers = {kCriticalFail};
  EXPECT_EQ(dos.Open("B:\\X.FIL", 0, handle), kDosDriveNotReady);
  ASSERT_EQ(criticalCalls.size(), 1u);
  EXPECT_EQ(criticalCalls[0].first & 0x01FF, 0x0001);  // reading, drive B:
  folderToMake = host.Path("no disk");
  criticalAnswers = {kCriticalRetry};
  EXPECT_EQ(Save("B:\\X.FIL", "made"), 0);
  folderToMake.clear();
  EXPECT_EQ(host.Read("no disk/X.FIL"), "made");

  // Read faults.
  host.Write("c/DATA.FIL", "data");
  ASSERT_EQ(dos.Open("DATA.FIL", 0, handle), 0);
  dos.FailReads(true);
  criticalCalls.clear();
  criticalAnswers = {kCriticalRetry, kCriticalFail};
  char buffer[8];
  uint16_t done = 9;
  EXPECT_EQ(dos.Read(handle, buffer, sizeof buffer, done), kDosReadFault);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(criticalCalls.size(), 2u);
  dos.FailReads(false);
  EXPECT_EQ(dos.Read(handle, buffer, sizeof buffer, done), 0);
  EXPECT_EQ(done, 4);
  EXPECT_EQ(dos.Close(handle), 0);
  cpu.SetCriticalErrorVector(nullptr);
}

// Searches: one order (by name), folders only with attribute 0x10, "." and ".." first below the
// root, 2 or 3 when nothing matches, 18 at the end.
TEST_F(DosFilesTest, FindOrderAndAttributes) {
  host.Write("c/b.txt", "bb");
  host.Write("c/A.TXT", "a");
  host.Write("c/PIANODIR.FIL", std::string(kDirectoryBytes, '\0'));
  host.Write("c/NOEXT", "n");
  host.Folder("c/SUB");
  host.Folder("c/music");
  host.Write("c/SUB/SONG.FIL", "s");

  EXPECT_EQ(List("*.*", 0), (std::vector<std::string>{"A.TXT", "B.TXT", "NOEXT", "PIANODIR.FIL"}));
  EXPECT_EQ(List("*.*", kDosAttributeDirectory),
            (std::vector<std::string>{"A.TXT", "B.TXT", "MUSIC/", "NOEXT", "PIANODIR.FIL", "SUB/"}));
  EXPECT_EQ(List("SUB\\*.*", kDosAttributeDirectory), (std::vector<std::string>{"./", "../", "SONG.FIL"}));
  EXPECT_EQ(List("SUB\\*.*", 0), (std::vector<std::string>{"SONG.FIL"}));
  EXPECT_EQ(List("?.TXT", 0), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  EXPECT_EQ(List("*", 0), (std::vector<std::string>{"NOEXT"}));
  EXPECT_EQ(List("pianodir.fil", 0), (std::vector<std::string>{"PIANODIR.FIL"}));

  DosFindData found;
  ASSERT_EQ(dos.FindFirst("B.TXT", 0, found), 0);
  EXPECT_EQ(found.size, 2u);
  EXPECT_EQ(found.attributes, kDosAttributeNormal);
  EXPECT_EQ(dos.FindNext(found), kDosNoMoreFiles);
  EXPECT_EQ(dos.FindFirst("SUB\\PIANODIR.FIL", 0, found), kDosFileNotFound);
  EXPECT_EQ(dos.FindFirst("MUSIC", 0, found), kDosFileNotFound);  // a folder, asked for files
  EXPECT_EQ(dos.FindFirst("NONE\\*.*", 0, found), kDosPathNotFound);
}

// Each drive keeps its own current folder; selecting a missing drive leaves the current one.
TEST_F(DosFilesTest, DrivesKeepTheirOwnFolders) {
  host.Write("a/SONGS/JAZZ/ONE.FIL", "one");
  host.Write("c/TOP.FIL", "top");
  host.Folder("c/WORK");
  Mount({{'A', host.Path("a").string(), false}, {'C', host.Path("c").string(), false}});

  EXPECT_EQ(dos.GetDrive(), 3);
  EXPECT_EQ(dos.ChangeFolder("a:\\songs\\jazz"), 0);
  EXPECT_EQ(dos.GetDrive(), 3);
  EXPECT_EQ(Folder(1), "SONGS\\JAZZ");
  EXPECT_EQ(Folder(0), "");
  EXPECT_EQ(ReadAll("A:ONE.FIL"), "one");  // relative to A:'s own folder
  EXPECT_EQ(dos.ChangeFolder("WORK"), 0);
  EXPECT_EQ(ReadAll("..\\TOP.FIL"), "top");

  dos.SelectDrive(1);
  EXPECT_EQ(dos.GetDrive(), 1);
  EXPECT_EQ(Folder(), "SONGS\\JAZZ");
  EXPECT_EQ(Folder(3), "WORK");
  EXPECT_EQ(dos.ChangeFolder(".."), 0);
  EXPECT_EQ(Folder(), "SONGS");
  dos.SelectDrive(5);  // no E:
  EXPECT_EQ(dos.GetDrive(), 1);
  char buffer[65];
  EXPECT_EQ(dos.GetCurrentFolder(5, buffer), kDosInvalidDrive);
  EXPECT_EQ(dos.ChangeFolder("MISSING"), kDosPathNotFound);
  EXPECT_EQ(dos.ChangeFolder("E:\\"), kDosPathNotFound);
  EXPECT_EQ(Folder(), "SONGS");

  // A current folder never grows past 63 characters.
  std::string deep = "c";
  for (int i = 0; i < 9; ++i) deep += "/FOLDER" + std::to_string(i);
  host.Folder(deep);
  EXPECT_EQ(dos.ChangeFolder("C:\\FOLDER0\\FOLDER1\\FOLDER2\\FOLDER3\\FOLDER4\\FOLDER5\\FOLDER6\\FOLDER7"), 0);
  EXPECT_EQ(Folder(3).size(), 63u);
  EXPECT_EQ(dos.ChangeFolder("C:FOLDER8"), kDosPathNotFound);
}

// Handles from 5 up, at most 20 open; the errors of opening.
TEST_F(DosFilesTest, HandlesAndOpenErrors) {
  host.Write("c/F.TXT", "f");
  host.Folder("c/DIR");
  std::vector<int16_t> handles;
  for (int i = 0; i < 20; ++i) {
    int16_t handle = -1;
    ASSERT_EQ(dos.Open("F.TXT", 0, handle), 0);
    handles.push_back(handle);
  }
  EXPECT_EQ(handles.front(), 5);
  EXPECT_EQ(handles.back(), 24);
  int16_t handle = -1;
  EXPECT_EQ(dos.Open("F.TXT", 0, handle), kDosTooManyFiles);
  for (int16_t h : handles) EXPECT_EQ(dos.Close(h), 0);
  EXPECT_EQ(dos.Close(handles[0]), kDosInvalidHandle);
  uint16_t done = 0;
  EXPECT_EQ(dos.Write(4, "x", 1, done), kDosInvalidHandle);

  EXPECT_EQ(dos.Open("DIR", 0, handle), kDosAccessDenied);
  EXPECT_EQ(dos.Create("DIR", 0, handle), kDosAccessDenied);
  EXPECT_EQ(dos.Open("NONE.TXT", 0, handle), kDosFileNotFound);
  EXPECT_EQ(dos.Open("NONE\\F.TXT", 0, handle), kDosPathNotFound);
  EXPECT_EQ(dos.Open("F.TXT\\F.TXT", 0, handle), kDosPathNotFound);
  ASSERT_EQ(dos.Open("F.TXT", 0, handle), 0);
  EXPECT_EQ(dos.Write(handle, "x", 1, done), kDosAccessDenied);
  EXPECT_EQ(dos.Close(handle), 0);
}

}  // namespace
