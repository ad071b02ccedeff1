// One writer a folder: an advisory lock (flock) on a folder's own directory, taken the first time
// this process uses the folder and held until it ends or dies, when the kernel lets it go. A
// second process finds the folder held and gets it write-protected, for the rest of its run:
// what it read of the folder was read while another could change it, so it must not write back
// even once the other has gone (a later run takes the lock).
#pragma once

#include <sys/types.h>

#include <map>
#include <utility>

#include "machine/folder_beneath.h"

class FolderLocks {
 public:
  // True when this process holds the lock of the folder open as folderFd (taking it now if it
  // is free and this process never found it held). False when another holds or held it: holder
  // is its process id, or 0 when the kernel does not say. taken: set when taken by this call.
  bool Hold(int folderFd, pid_t& holder, bool& taken);
  // True the first time a folder is refused to this process (so its line is written once).
  bool FirstRefusal(int folderFd);

 private:
  using Key = std::pair<dev_t, ino_t>;
  std::map<Key, UniqueFd> held_;
  std::map<Key, pid_t> others_;  // folders found held, by whom
  std::map<Key, bool> refused_;
};

// The process that holds an flock on the file (device, inode), from /proc/locks; 0 if none is
// listed.
pid_t FlockHolder(dev_t device, ino_t inode);
