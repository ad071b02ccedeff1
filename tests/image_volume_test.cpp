// A disk image as a drive's volume: the commits of a batch go onto the host in one whole-image
// write or not at all (counted by watching the folder: one rename a write), the image is locked
// for one writer from its mount on, and an image replaced under the volume is a disk not in the
// drive, never written over. Through DOS: the batch's write asks the critical-error vector, and
// what a program leaves held is written as it ends.
#include "machine/image_volume.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/dos_files.h"
#include "machine/machine.h"
#include "machine/pic.h"
#include "tests/support/disk_images.h"
#include "tests/support/headless_machine.h"

namespace fs = std::filesystem;
namespace di = disk_images;

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A 1.44 MB image with two files, made by mtools.
fs::path MakeImage(const fs::path& image, const std::string& song = "song one") {
  di::MakeImage(image, di::FloppyNamed("1440K"));
  di::PutFile(image, "PIANO001.FIL", Bytes(song));
  di::PutFile(image, "PIANODIR.FIL", Bytes("directory one"));
  return image;
}

// A file as mtools reads it from the image; "(none)" when it is not there.
std::string ToolsRead(const fs::path& image, const std::string& name) {
  bool ok = false;
  std::vector<uint8_t> bytes = di::GetFile(image, name, ok);
  return ok ? std::string(bytes.begin(), bytes.end()) : "(none)";
}

std::string VolumeRead(Volume& volume, const std::string& name) {
  std::unique_ptr<VolumeFile> file;
  if (int error = volume.Open({name}, false, file); error != 0) return "error " + std::to_string(error);
  std::vector<uint8_t> bytes(4096);
  size_t done = 0;
  EXPECT_EQ(file->Read(bytes.data(), bytes.size(), done), 0);
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(done)};
}

int VolumeSave(Volume& volume, const std::string& name, const std::string& text) {
  std::unique_ptr<VolumeFile> file;
  if (int error = volume.Create({}, name, file); error != 0) return error;
  size_t done = 0;
  if (int error = file->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), done); error != 0) return error;
  return file->Commit();
}

// Counts the images renamed into place in a folder: each whole-image write is one. (The names
// moved from are watched too: the kernel folds an event into the unread one before it when the
// two are alike, and each save's own name keeps them apart.)
class RenameCounter {
 public:
  RenameCounter(const fs::path& folder, std::string name) : name_(std::move(name)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO);
  }
  ~RenameCounter() { close(fd_); }
  int Count() {
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && name_ == event->name) ++count_;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return count_;
  }

 private:
  int fd_;
  std::string name_;
  int count_ = 0;
};

// Whether another open of the file could take its flock now.
bool Lockable(const fs::path& file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) close(fd);
  return free;
}

TEST(ImageVolumeTest, ABatchGoesOntoTheHostInOneWriteOrNotAtAll) {
  TempFolder folder;
  fs::path image = MakeImage(folder.path() / "songs.img");
  RenameCounter renames(folder.path(), "songs.img");
  ImageVolume volume(image.string(), false);
  ASSERT_EQ(volume.CheckReady(), 0);

  // Without a batch every commit is a whole image of its own.
  ASSERT_EQ(VolumeSave(volume, "A.FIL", "a"), 0);
  ASSERT_EQ(VolumeSave(volume, "B.FIL", "b"), 0);
  EXPECT_EQ(renames.Count(), 2);

  // Two files and a removal held: the volume shows them, the host has none of them, until the
  // one write.
  const std::vector<uint8_t> before = di::ReadFile(image);
  volume.HoldCommits();
  ASSERT_EQ(VolumeSave(volume, "PIANO002.FIL", "song two"), 0);
  ASSERT_EQ(VolumeSave(volume, "PIANODIR.FIL", "directory two"), 0);
  ASSERT_EQ(volume.Remove({"A.FIL"}), 0);
  EXPECT_EQ(VolumeRead(volume, "PIANO002.FIL"), "song two");
  EXPECT_EQ(renames.Count(), 2);
  EXPECT_TRUE(di::ReadFile(image) == before);
  EXPECT_EQ(volume.WriteHeld(), 0);
  EXPECT_EQ(renames.Count(), 3);
  EXPECT_EQ(ToolsRead(image, "PIANO002.FIL"), "song two");
  EXPECT_EQ(ToolsRead(image, "PIANODIR.FIL"), "directory two");
  EXPECT_EQ(ToolsRead(image, "A.FIL"), "(none)");
  std::string report;
  EXPECT_TRUE(di::Sound(image, report)) << report;

  // Given up: the volume is as the host has it, and the next commit is written at once again.
  const std::vector<uint8_t> written = di::ReadFile(image);
  volume.HoldCommits();
  ASSERT_EQ(VolumeSave(volume, "PIANODIR.FIL", "directory three"), 0);
  volume.DropHeld();
  EXPECT_EQ(VolumeRead(volume, "PIANODIR.FIL"), "directory two");
  EXPECT_TRUE(di::ReadFile(image) == written);
  EXPECT_EQ(volume.WriteHeld(), 0);  // nothing left to write
  ASSERT_EQ(VolumeSave(volume, "C.FIL", "c"), 0);
  EXPECT_EQ(renames.Count(), 4);
  EXPECT_EQ(ToolsRead(image, "PIANODIR.FIL"), "directory two");
}

// A writable mount locks the image at once, and keeps it locked across its saves; a second
// writable mount finds it in use and write-protected; a read-only one takes no lock.
TEST(ImageVolumeTest, TheImageIsLockedFromItsMountAcrossItsSaves) {
  TempFolder folder;
  fs::path image = MakeImage(folder.path() / "songs.img");
  {
    ImageVolume reader(image.string(), true);
    EXPECT_EQ(reader.CheckReady(), 0);
    EXPECT_TRUE(Lockable(image));
  }
  {
    ImageVolume volume(image.string(), false);
    EXPECT_FALSE(Lockable(image)) << "not locked as mounted";
    ImageVolume second(image.string(), false);
    ASSERT_EQ(second.CheckReady(), 0);
    EXPECT_EQ(VolumeSave(second, "X.FIL", "x"), kDosWriteProtected);
    ASSERT_EQ(volume.CheckReady(), 0);
    ASSERT_EQ(VolumeSave(volume, "A.FIL", "a"), 0);
    EXPECT_FALSE(Lockable(image)) << "the lock lapsed at a save";
    volume.HoldCommits();
    ASSERT_EQ(VolumeSave(volume, "B.FIL", "b"), 0);
    ASSERT_EQ(VolumeSave(volume, "C.FIL", "c"), 0);
    ASSERT_EQ(volume.WriteHeld(), 0);
    EXPECT_FALSE(Lockable(image)) << "the lock lapsed at a batch's write";
    EXPECT_EQ(ToolsRead(image, "X.FIL"), "(none)");
  }
  EXPECT_TRUE(Lockable(image));
}

// The image moved away, another image put in its place, a link to it put there: what the volume
// holds is not written, nor a commit of its own, and what stands at the name is left as it is.
// Put back, the held batch is written onto it.
TEST(ImageVolumeTest, AnImageReplacedUnderTheVolumeIsNeverWrittenOver) {
  enum class Change { kMovedAway, kAnotherImage, kALink };
  const struct {
    const char* what;
    Change change;
  } cases[] = {{"moved away", Change::kMovedAway},
               {"another image in its place", Change::kAnotherImage},
               {"a link to it in its place", Change::kALink}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    fs::path image = MakeImage(folder.path() / "songs.img"), away = folder.path() / "away.img";
    fs::path other = MakeImage(folder.path() / "other.img", "another disk's song");
    ImageVolume volume(image.string(), false);
    ASSERT_EQ(volume.CheckReady(), 0);
    volume.HoldCommits();
    ASSERT_EQ(VolumeSave(volume, "PIANO001.FIL", "new song"), 0);
    fs::rename(image, away);
    if (c.change == Change::kAnotherImage) fs::rename(other, image);
    if (c.change == Change::kALink) fs::create_symlink(away, image);
    const std::vector<uint8_t> standing = c.change == Change::kMovedAway ? std::vector<uint8_t>{} : di::ReadFile(image);

    EXPECT_EQ(volume.WriteHeld(), kDosDriveNotReady);
    EXPECT_EQ(volume.CheckReady(), kDosDriveNotReady);
    EXPECT_EQ(VolumeSave(volume, "PIANO009.FIL", "x"), kDosDriveNotReady);
    EXPECT_EQ(fs::exists(fs::symlink_status(image)), c.change != Change::kMovedAway);
    if (c.change != Change::kMovedAway) {
      EXPECT_TRUE(di::ReadFile(image) == standing);
    }
    EXPECT_EQ(fs::is_symlink(image), c.change == Change::kALink);
    EXPECT_EQ(ToolsRead(away, "PIANO001.FIL"), "song one");

    fs::remove(image);
    fs::rename(away, image);
    EXPECT_EQ(volume.WriteHeld(), 0);
    EXPECT_EQ(ToolsRead(image, "PIANO001.FIL"), "new song");
    EXPECT_EQ(ToolsRead(image, "PIANO009.FIL"), "(none)");
  }
}

// ---- Through DOS ---------------------------------------------------------------------------

std::vector<uint16_t> errorCodes;
fs::path movedImage, imagePlace;
int answer = kCriticalFail;
// The critical-error vector: notes the code, puts the image back when asked to, answers.
int ImageBackAndAnswer(uint16_t, uint16_t errorCode) {
  errorCodes.push_back(errorCode);
  if (answer == kCriticalRetry) fs::rename(movedImage, imagePlace);
  return answer;
}

int DosSave(DosFiles& dos, const char* path, const std::string& text) {
  int16_t handle = -1;
  if (int error = dos.Create(path, 0, handle); error != 0) return error;
  uint16_t done = 0;
  dos.Write(handle, text.data(), static_cast<uint16_t>(text.size()), done);
  return dos.Close(handle);
}

// The batch's write meets a disk that is not in the drive: the vector is asked; a retry once the
// disk is back writes it all; a fail gives it up, and the drive shows the disk as it is.
TEST(ImageVolumeTest, TheBatchesWriteAsksTheCriticalErrorVector) {
  TempFolder folder;
  imagePlace = MakeImage(folder.path() / "songs.img");
  movedImage = folder.path() / "away.img";
  Bus bus;
  Pic pic(bus);
  Cpu cpu(pic);
  DosFiles dos(cpu);
  dos.Reset({{'A', imagePlace.string(), false}}, 'A');
  cpu.SetCriticalErrorVector(ImageBackAndAnswer);
  for (int try_ : {kCriticalRetry, kCriticalFail}) {
    SCOPED_TRACE(try_ == kCriticalRetry ? "retry" : "fail");
    const std::vector<uint8_t> before = di::ReadFile(imagePlace);
    errorCodes.clear();
    answer = try_;
    dos.BeginSaves();
    ASSERT_EQ(DosSave(dos, "A:\\PIANO002.FIL", "song two"), 0);
    ASSERT_EQ(DosSave(dos, "A:\\PIANODIR.FIL", "directory two"), 0);
    fs::rename(imagePlace, movedImage);
    EXPECT_EQ(dos.EndSaves(), try_ == kCriticalRetry ? 0 : kDosDriveNotReady);
    EXPECT_EQ(errorCodes, std::vector<uint16_t>{kDosDriveNotReady});
    if (try_ == kCriticalFail) {
      fs::rename(movedImage, imagePlace);
      EXPECT_TRUE(di::ReadFile(imagePlace) == before);
      int16_t handle = -1;
      EXPECT_EQ(dos.Open("A:\\PIANO002.FIL", 0, handle), kDosFileNotFound);
      continue;
    }
    EXPECT_EQ(ToolsRead(imagePlace, "PIANO002.FIL"), "song two");
    EXPECT_EQ(ToolsRead(imagePlace, "PIANODIR.FIL"), "directory two");
    ASSERT_EQ(DosSave(dos, "A:\\PIANO002.FIL", "deleted below"), 0);  // held no more: written
    EXPECT_EQ(ToolsRead(imagePlace, "PIANO002.FIL"), "deleted below");
    ASSERT_EQ(dos.Delete("A:\\PIANO002.FIL"), 0);
  }
}

// A program that ends with its batch still open has it written as it ends; when the disk cannot
// take it, a line says so and the program's exit code 0 becomes 1.
TEST(ImageVolumeTest, WhatAProgramLeavesHeldIsWrittenAsItEnds) {
  for (bool diskThere : {true, false}) {
    SCOPED_TRACE(diskThere ? "the disk there" : "the disk gone");
    TempFolder folder;
    fs::path image = MakeImage(folder.path() / "songs.img");
    MachineConfig config;
    config.drives = {{'A', image.string(), false}};
    config.currentDrive = 'A';
    HeadlessMachine headless(std::move(config));
    DosBeginSaves();
    int16_t handle = -1;
    ASSERT_EQ(DosCreate("LAST.FIL", 0, handle), 0);
    uint16_t done = 0;
    ASSERT_EQ(DosWrite(handle, "last", 4, done), 0);
    ASSERT_EQ(DosClose(handle), 0);
    EXPECT_EQ(ToolsRead(image, "LAST.FIL"), "(none)");
    if (!diskThere) fs::rename(image, folder.path() / "away.img");
    testing::internal::CaptureStderr();
    int code = -1;
    try {
      DosExit(0);
    } catch (const ProgramExit& exit) {
      code = exit.code;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, diskThere ? 0 : 1);
    EXPECT_EQ(err, diskThere ? "" : "tavik: files the program saved on A: could not be written to the disk\n");
    if (diskThere) {
      EXPECT_EQ(ToolsRead(image, "LAST.FIL"), "last");
    }
  }
}

}  // namespace
