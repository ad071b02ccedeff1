#include "machine/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string_view>

bool FolderLocks::Hold(int folderFd, pid_t& holder, bool& taken) {
  holder = 0;
  taken = false;
  struct stat st {};
  if (::fstat(folderFd, &st) != 0) return true;  // nothing to lock by: the save finds out itself
  Key key{st.st_dev, st.st_ino};
  if (held_.count(key) != 0) return true;
  // A descriptor of its own: flock belongs to the open file description, which must outlive the
  // caller's descriptor.
  UniqueFd lock(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!lock.valid()) return true;
  auto other = others_.find(key);
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return true;  // a file system without locks: no one to keep out
    holder = FlockHolder(st.st_dev, st.st_ino);
    if (other == others_.end()) {
      others_.emplace(key, Other{holder, st.st_ctim});
    } else if (holder == 0) {
      holder = other->second.holder;
    }
    return false;
  }
  if (other != others_.end()) {
    if (st.st_ctim.tv_sec != other->second.changed.tv_sec || st.st_ctim.tv_nsec != other->second.changed.tv_nsec) {
      holder = other->second.holder;
      return false;  // changed while another held it; the lock goes again as this returns
    }
    others_.erase(other);
  }
  held_.emplace(key, std::move(lock));
  taken = true;
  return true;
}

bool FolderLocks::FirstRefusal(int folderFd) {
  struct stat st {};
  if (::fstat(folderFd, &st) != 0) return false;
  return refused_.emplace(Key{st.st_dev, st.st_ino}, true).second;
}

namespace {

// The kernel lists /proc/locks a page at a time and walks its lists afresh for each page, so
// while other processes take and let go of locks a line can slip past between two pages (one
// read in seven missed a held lock while four processes took and dropped locks). A lock held a
// moment ago is looked for again before it counts as gone.
constexpr int kLockListPasses = 8;

// Lines as "1: FLOCK  ADVISORY  WRITE 4711 08:02:131077 0 EOF"; a lock that others wait for
// is listed again under "->", with the waiter's id.
pid_t ScanLockList(dev_t device, ino_t inode) {
  FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;
  pid_t found = 0;
  char line[256];
  while (found == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16] = {}, mode[16] = {};
    int pid = 0;
    unsigned majorNumber = 0, minorNumber = 0;
    uintmax_t node = 0;
    if (std::sscanf(line, "%*d: %15s %*s %15s %d %x:%x:%ju", kind, mode, &pid, &majorNumber, &minorNumber, &node) != 6) continue;
    if (std::string_view(kind) == "FLOCK" && majorNumber == major(device) && minorNumber == minor(device) && node == inode) {
      found = pid;
    }
  }
  std::fclose(locks);
  return found;
}

}  // namespace

pid_t FlockHolder(dev_t device, ino_t inode) {
  pid_t found = 0;
  for (int pass = 0; pass < kLockListPasses && found == 0; ++pass) found = ScanLockList(device, inode);
  return found;
}
