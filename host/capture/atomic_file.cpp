/*
 * Saves bytes into a folder by filling a temporary file there, syncing it and renaming it to its
 * final name. Save does the writing and hands over to Publish, which also takes temporaries
 * finished elsewhere; both try to remove a created temporary on failure. Names resolve against one
 * folder descriptor, which is neither opened nor closed here. Finish syncs that folder and belongs
 * after the last rename.
 */
#include "host/capture/atomic_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "machine/folder_volume.h"

namespace {

std::string Reason() { return std::strerror(errno); }

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  // A write may take only part of the bytes, so each round resumes at `done`; an interrupted call
  // is simply repeated.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string TemporaryNameFor(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  return kFolderSavePrefix + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         name;
}

bool FolderSaves::Publish(const std::string& temporary, const std::string& name, Overwrite overwrite,
                         std::string& error) const {
  // RENAME_NOREPLACE makes the existence test and the rename one step, so a file created meanwhile
  // is not overwritten.
  int result = overwrite == Overwrite::kReplace
                   ? ::renameat(folderFd_, temporary.c_str(), folderFd_, name.c_str())
                   : static_cast<int>(::syscall(SYS_renameat2, folderFd_, temporary.c_str(), folderFd_,
                                                name.c_str(), RENAME_NOREPLACE));
  if (result != 0) {
    error = errno == EEXIST ? name + " exists already" : "cannot save " + name + ": " + Reason();
    ::unlinkat(folderFd_, temporary.c_str(), 0);
    return false;
  }
  return true;
}

bool FolderSaves::Save(const std::string& name, const std::vector<uint8_t>& bytes, Overwrite overwrite,
                       std::string& error) const {
  std::string temporary = TemporaryNameFor(name);
  int fd = ::openat(folderFd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot save " + name + ": " + Reason();
    return false;
  }
  bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // The reason is taken before close, which can change errno.
  std::string reason = written ? "" : Reason();
  // A failed close also fails the save, but does not replace an earlier reason.
  if (::close(fd) != 0 && written) {
    written = false;
    reason = Reason();
  }
  if (!written) {
    error = "cannot save " + name + ": " + reason;
    ::unlinkat(folderFd_, temporary.c_str(), 0);
    return false;
  }
  return Publish(temporary, name, overwrite, error);
}

bool FolderSaves::Finish(std::string& error) const {
  // EINVAL means the descriptor does not support syncing, and is not counted as a failure.
  if (::fsync(folderFd_) != 0 && errno != EINVAL) {
    error = "cannot sync the folder: " + Reason();
    return false;
  }
  return true;
}
