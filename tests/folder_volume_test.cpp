// A host folder as a drive's volume: names resolved beneath the root by openat2 and by the walk
// that stands in for it, one writer a folder, and what killed saves leave behind.
#include "machine/folder_volume.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/headless_machine.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The whole file a volume opens, or "error N".
std::string ReadAll(Volume& volume, const VolumePath& path) {
  std::unique_ptr<VolumeFile> file;
  if (int error = volume.Open(path, false, file); error != 0) return "error " + std::to_string(error);
  std::string text(64, '\0');
  size_t done = 0;
  EXPECT_EQ(file->Read(reinterpret_cast<uint8_t*>(text.data()), text.size(), done), 0);
  return text.substr(0, done);
}

int Save(Volume& volume, const VolumePath& folder, const std::string& dosName, const std::string& bytes) {
  std::unique_ptr<VolumeFile> file;
  if (int error = volume.Create(folder, dosName, file); error != 0) return error;
  size_t done = 0;
  EXPECT_EQ(file->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), done), 0);
  return file->Commit();
}

// A drive folder "c" with links of every kind, and a secret beside it.
class FolderVolumeTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !KernelHasOpenat2()) GTEST_SKIP() << "this kernel has no openat2";
    Write(Root() / "inner.txt", "inside");
    Write(Root() / "sub/deep.txt", "deep");
    Write(base_.path() / "secret.txt", "outside");
    fs::create_symlink(base_.path() / "secret.txt", Root() / "out.txt");
    fs::create_symlink(base_.path(), Root() / "outdir");
    fs::create_symlink("../secret.txt", Root() / "relout.txt");
    fs::create_symlink("../../secret.txt", Root() / "sub/up.txt");
    fs::create_symlink(Root() / "inner.txt", Root() / "link.txt");  // absolute, inside
    fs::create_symlink("sub/../inner.txt", Root() / "rel.txt");
    fs::create_symlink("../inner.txt", Root() / "sub/back.txt");
    fs::create_symlink(Root(), Root() / "self");
    fs::create_symlink("loop", Root() / "loop");
  }
  fs::path Root() const { return base_.path() / "c"; }
  FolderVolume Mount() const { return FolderVolume(Root().string(), false, GetParam()); }
  TempFolder base_;
};

TEST_P(FolderVolumeTest, EveryNameResolvesBeneathTheRoot) {
  FolderVolume volume = Mount();
  ASSERT_EQ(volume.CheckReady(), 0);
  struct Case {
    VolumePath path;
    std::string content;
  };
  const std::string denied = "error " + std::to_string(kDosAccessDenied);
  for (const Case& c : std::vector<Case>{{{"inner.txt"}, "inside"},
                                         {{"sub", "deep.txt"}, "deep"},
                                         {{"link.txt"}, "inside"},
                                         {{"rel.txt"}, "inside"},
                                         {{"sub", "back.txt"}, "inside"},
                                         {{"self", "self", "sub", "deep.txt"}, "deep"},
                                         {{"out.txt"}, denied},
                                         {{"outdir", "secret.txt"}, denied},
                                         {{"relout.txt"}, denied},
                                         {{"sub", "up.txt"}, denied},
                                         {{"loop"}, denied},
                                         {{"sub"}, denied},  // a folder is no file
                                         {{"missing.txt"}, "error 2"},
                                         {{"inner.txt", "x"}, "error 3"}}) {
    std::string shown;
    for (const auto& name : c.path) shown += "/" + name;
    EXPECT_EQ(ReadAll(volume, c.path), c.content) << shown;
  }
  std::vector<VolumeEntry> entries;
  EXPECT_EQ(volume.List({"outdir"}, entries), kDosAccessDenied);
  EXPECT_EQ(volume.List({"self", "sub"}, entries), 0);

  // Writing: a link inside is written through to its file; a link out is refused and the file
  // outside stays as it was.
  ASSERT_EQ(volume.List({}, entries), 0);
  auto dosNameOf = [&](const std::string& name) {
    for (const auto& e : entries)
      if (e.name == name) return e.dosName;
    return std::string();
  };
  EXPECT_EQ(Save(volume, {}, dosNameOf("link.txt"), "through"), 0);
  EXPECT_EQ(Read(Root() / "inner.txt"), "through");
  EXPECT_TRUE(fs::is_symlink(Root() / "link.txt"));
  for (const char* out : {"out.txt", "relout.txt"}) EXPECT_EQ(Save(volume, {}, dosNameOf(out), "x"), kDosAccessDenied) << out;
  EXPECT_EQ(Save(volume, {"outdir"}, "SECRET.TXT", "x"), kDosAccessDenied);
  EXPECT_EQ(Read(base_.path() / "secret.txt"), "outside");
  EXPECT_EQ(volume.Remove({"outdir", "secret.txt"}), kDosAccessDenied);
  EXPECT_TRUE(fs::exists(base_.path() / "secret.txt"));
}

// Listings: links out, dot names and save files never show in a search; each entry's size and
// kind are the file's own.
TEST_P(FolderVolumeTest, ListingsHideWhatTheProgramMustNotSee) {
  Write(Root() / ".git/config", "x");
  Write(Root() / ".hidden.fil", "hidden");
  Write(Root() / ".tavik-save-1-1", "a save in progress");
  FolderVolume volume = Mount();
  std::vector<VolumeEntry> entries;
  ASSERT_EQ(volume.List({}, entries), 0);
  std::vector<std::string> shown, hidden;
  for (const auto& e : entries) (e.hidden ? hidden : shown).push_back(e.name + (e.folder ? "/" : ""));
  std::sort(shown.begin(), shown.end());
  std::sort(hidden.begin(), hidden.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"inner.txt", "link.txt", "rel.txt", "self/", "sub/"}));
  EXPECT_EQ(hidden, (std::vector<std::string>{".git/", ".hidden.fil", "out.txt", "outdir/", "relout.txt"}));  // "loop" is broken
  for (const auto& e : entries) {
    if (e.name == "link.txt") {
      EXPECT_EQ(e.size, 6u);  // the file's, not the link's
    }
  }
}

// The same boundary while a racer exchanges the file with a link out and the folder with a link
// to a folder outside (renameat2 RENAME_EXCHANGE): every read finds the file inside or is
// refused, and every save lands inside.
TEST_P(FolderVolumeTest, ARaceOfExchangedLinksNeverLeadsOut) {
  Write(base_.path() / "deep.txt", "outside");  // what "sub/deep.txt" names through "outdir"
  FolderVolume volume = Mount();
  std::atomic<bool> stop{false};
  std::atomic<long> exchanges{0};
  std::thread racer([&] {
    UniqueFd root(open(Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (!stop) {
      exchanges += syscall(SYS_renameat2, root.get(), "inner.txt", root.get(), "out.txt", RENAME_EXCHANGE) == 0;
      exchanges += syscall(SYS_renameat2, root.get(), "sub", root.get(), "outdir", RENAME_EXCHANGE) == 0;
    }
  });
  int attempts = 0, inside = 0, escapes = 0;
  // At least 3,000 rounds, and on until the racer has had its share of the machine.
  for (int i = 0; i < 100'000 && (i < 3000 || exchanges < 2000); ++i, attempts += 3) {
    for (const VolumePath& path : {VolumePath{"inner.txt"}, VolumePath{"sub", "deep.txt"}}) {
      std::string content = ReadAll(volume, path);
      escapes += content == "outside";
      inside += content == "inside" || content == "deep";
    }
    Save(volume, {"sub"}, "SAVED.TXT", "saved");
  }
  stop = true;
  racer.join();
  escapes += fs::exists(base_.path() / "SAVED.TXT") || Read(base_.path() / "secret.txt") != "outside";
  std::printf("race: %d attempts, %ld exchanges, %d read inside, %d escapes\n", attempts, exchanges.load(), inside, escapes);
  EXPECT_EQ(escapes, 0);
  EXPECT_GT(inside, 0);
  EXPECT_GE(exchanges, 2000);
}

// Renames elsewhere on the system make openat2 unsure of a link's ".." (EAGAIN): such a name
// is still found, every time.
TEST_P(FolderVolumeTest, ALinkThroughDotDotResolvesWhileOthersRename) {
  FolderVolume volume = Mount();
  std::atomic<bool> stop{false};
  std::thread renamer([&] {
    TempFolder elsewhere;
    Write(elsewhere.path() / "a", "a");
    while (!stop) {
      fs::rename(elsewhere.path() / "a", elsewhere.path() / "b");
      fs::rename(elsewhere.path() / "b", elsewhere.path() / "a");
    }
  });
  int found = 0;
  for (int i = 0; i < 2000; ++i) found += ReadAll(volume, {"rel.txt"}) == "inside";
  stop = true;
  renamer.join();
  EXPECT_EQ(found, 2000);
}

INSTANTIATE_TEST_SUITE_P(Resolving, FolderVolumeTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Openat2" : "Walk"; });

// Other processes taking and letting go of locks (a whole test suite beside) never hide the
// holder of a lock: the lock list the kernel gives page by page can skip a line while it changes.
TEST(FolderLock, TheHolderIsFoundWhileOthersTakeAndLetGoOfLocks) {
  TempFolder base;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // One process holds 150 locks (the list is longer than a page), four take and drop 40 each.
  struct Others {
    std::vector<pid_t> pids;
    ~Others() {
      for (pid_t child : pids) kill(child, SIGKILL);
      for (pid_t child : pids) waitpid(child, nullptr, 0);
    }
  } others;
  for (int k = 0; k < 5; ++k) {
    pid_t child = fork();
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      std::vector<int> fds;
      for (int i = 0; i < (k == 0 ? 150 : 40); ++i) {
        const std::string name = (base.path() / ("lock" + std::to_string(k) + "_" + std::to_string(i))).string();
        fds.push_back(open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (k == 0) flock(fds.back(), LOCK_EX);
      }
      if (write(ready[1], "r", 1) != 1) _exit(1);
      for (;;) {
        if (k == 0) pause();
        for (int fd : fds) flock(fd, LOCK_EX);
        for (int fd : fds) flock(fd, LOCK_UN);
      }
    }
    others.pids.push_back(child);
  }
  char byte;
  for (size_t i = 0; i < others.pids.size(); ++i) ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const std::string mine = (base.path() / "mine").string();
  const int held = open(mine.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  struct stat st {};
  ASSERT_EQ(fstat(held, &st), 0);
  int missed = 0;
  for (int i = 0; i < 300; ++i) missed += FlockHolder(st.st_dev, st.st_ino) == getpid() ? 0 : 1;
  close(held);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(missed, 0) << "of 300 looks";
}

// One writer a folder: a second volume on the folder (another process, here another open of it)
// finds it write-protected and says once who holds it; when the first lets go having written
// there, the second keeps it write-protected (what it read may be stale) and the next to come
// may write; when the first only read, the second may write then too.
TEST(FolderLock, ASecondWriterFindsTheFolderWriteProtectedUntilTheFirstHasGoneWithoutWriting) {
  TempFolder base;
  Write(base.path() / "songs/PIANODIR.FIL", "dir");
  auto first = std::make_unique<FolderVolume>(base.path().string(), false);
  FolderVolume second(base.path().string(), false);
  EXPECT_EQ(ReadAll(*first, {"songs", "PIANODIR.FIL"}), "dir");  // the first use takes the lock
  EXPECT_EQ(ReadAll(second, {"songs", "PIANODIR.FIL"}), "dir");  // reading stays open to all

  testing::internal::CaptureStderr();
  EXPECT_EQ(Save(second, {"songs"}, "PIANODIR.FIL", "second"), kDosWriteProtected);
  EXPECT_EQ(Save(second, {"songs"}, "PIANO001.FIL", "second"), kDosWriteProtected);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "tavik: " + (base.path() / "songs").string() + " is in use by process " + std::to_string(getpid()) +
                      ": it is write-protected here\n");
  EXPECT_EQ(Save(second, {}, "OTHER.FIL", "a folder of its own"), 0);  // the lock is the folder's
  EXPECT_EQ(Save(*first, {"songs"}, "PIANODIR.FIL", "first"), 0);
  first.reset();
  EXPECT_EQ(Save(second, {"songs"}, "PIANODIR.FIL", "second"), kDosWriteProtected);
  FolderVolume third(base.path().string(), false);
  EXPECT_EQ(Save(third, {"songs"}, "PIANODIR.FIL", "third"), 0);
  EXPECT_EQ(Read(base.path() / "songs/PIANODIR.FIL"), "third");

  // A holder that only read (a conversion playing the songs) changed nothing.
  TempFolder quiet;
  Write(quiet.path() / "SONG.FIL", "song");
  auto player = std::make_unique<FolderVolume>(quiet.path().string(), false);
  FolderVolume recorder(quiet.path().string(), false);
  EXPECT_EQ(ReadAll(*player, {"SONG.FIL"}), "song");
  EXPECT_EQ(ReadAll(recorder, {"SONG.FIL"}), "song");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Save(recorder, {}, "SONG.FIL", "new"), kDosWriteProtected);
  testing::internal::GetCapturedStderr();
  player.reset();
  EXPECT_EQ(Save(recorder, {}, "SONG.FIL", "new"), 0);

  // A read-only mount takes no lock, so it keeps no one out.
  TempFolder other;
  Write(other.path() / "SONG.FIL", "song");
  FolderVolume reader(other.path().string(), true);
  FolderVolume writer(other.path().string(), false);
  EXPECT_EQ(ReadAll(reader, {"SONG.FIL"}), "song");
  EXPECT_EQ(Save(writer, {}, "SONG.FIL", "written"), 0);
}

// A read-only file system is a write-protected disk (R after the user remounts it saves), as are
// the host's other refusals (EACCES and EPERM: tests/host_folder_drive_test.cpp runs them as a
// user who may not write). In a mount namespace of its own, so no mount is left behind.
TEST(HostRefusals, AReadOnlyFileSystemIsAWriteProtectedDisk) {
  TempFolder base;
  pid_t child = fork();
  if (child == 0) {
    const std::string at = base.path().string();
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") != 0) {
      _exit(77);  // no mount namespace here
    }
    Write(base.path() / "SONG.FIL", "old");
    if (mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) _exit(77);
    FolderVolume volume(at, false);
    int protectedSave = Save(volume, {}, "SONG.FIL", "new");
    int protectedRemove = volume.Remove({"SONG.FIL"});
    bool unchanged = Read(base.path() / "SONG.FIL") == "old";
    if (mount(nullptr, at.c_str(), nullptr, MS_REMOUNT, nullptr) != 0) _exit(77);
    int retried = Save(volume, {}, "SONG.FIL", "new");
    bool saved = Read(base.path() / "SONG.FIL") == "new";
    _exit(protectedSave == kDosWriteProtected && protectedRemove == kDosWriteProtected && unchanged && retried == 0 && saved ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Save files of killed saves go with the next save into their folder and with the first use of
// the folder; a live process's save file stays.
TEST(StaleSaves, KilledSavesAreClearedByTheNextSaveOrTheFirstUse) {
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  pid_t live = fork();
  if (live == 0) {
    pause();
    _exit(0);
  }
  const std::string deadSave = ".tavik-save-" + std::to_string(dead) + "-1";
  const std::string liveSave = ".tavik-save-" + std::to_string(live) + "-1";
  for (bool bySave : {true, false}) {
    SCOPED_TRACE(bySave ? "by a save" : "by the first use");
    TempFolder base;
    for (const auto& name : {deadSave, liveSave, std::string(".tavik-save-x")}) Write(base.path() / name, "left");
    FolderVolume volume(base.path().string(), false);
    if (bySave) {
      EXPECT_EQ(Save(volume, {}, "SONG.FIL", "song"), 0);
    } else {
      Write(base.path() / "SONG.FIL", "song");
      EXPECT_EQ(ReadAll(volume, {"SONG.FIL"}), "song");
    }
    EXPECT_FALSE(fs::exists(base.path() / deadSave));
    EXPECT_FALSE(fs::exists(base.path() / ".tavik-save-x"));
    EXPECT_TRUE(fs::exists(base.path() / liveSave));
  }
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
}

}  // namespace
