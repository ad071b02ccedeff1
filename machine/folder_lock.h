// One writer a folder: an advisory lock (flock) on a folder's own directory, taken the first time
// this process uses the folder and held until it ends or dies, when the kernel lets it go. A
// second process finds the folder held and gets it write-protected. Once the holder has gone,
// the second may take the folder only if it is as the second first saw it (the folder's change
// time the same: every save renames into it): what it read may otherwise be stale, and writing
// it back would undo the other's work.
#pragma once

#include <sys/types.h>

#include <map>
#include <utility>

#include "machine/folder_beneath.h"

class FolderLocks {
 public:
  // True when this process holds the lock of the folder open as folderFd, taking it now if it is
  // free (and, when this process found it held before, the folder has not changed since). False
  // when another holds it or changed it: holder is the process id that held it, or 0 when the
  // kernel does not say. taken: set when taken by this call.
  bool Hold(int folderFd, pid_t& holder, bool& taken);
  // True the first time a folder is refused to this process (so its line is written once).
  bool FirstRefusal(int folderFd);

 private:
  using Key = std::pair<dev_t, ino_t>;
  std::map<Key, UniqueFd> held_;
  struct Other {
    pid_t holder;
    struct timespec changed;  // the folder's change time when this process found it held
  };
  std::map<Key, Other> others_;  // folders found held
  std::map<Key, bool> refused_;
};

// The process that holds an flock on the file (device, inode), from /proc/locks; 0 if none is
// listed.
pid_t FlockHolder(dev_t device, ino_t inode);
