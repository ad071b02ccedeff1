// Opening names beneath a drive's root folder through a descriptor of that root, so that no
// name (nor a link swapped in while we look) ever leads out of the drive.
#pragma once

#include <string>
#include <vector>

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_;
};

// A root folder and the way names are resolved beneath it. Where the kernel has openat2,
// RESOLVE_BENEATH does it in one call; an absolute link (which it refuses) and kernels without
// it take the walk: one component at a time with O_NOFOLLOW, links read and followed by us,
// an absolute link accepted only when it names a place inside the root.
class Beneath {
 public:
  // rootPath: the root's canonical host path (how absolute links inside the drive begin).
  Beneath(std::string rootPath, bool useOpenat2);
  bool Open();          // (re)opens the root by its path; false when it is not there
  bool Present() const;  // the root was opened and has not been removed since
  int rootFd() const { return root_.get(); }
  bool usesOpenat2() const { return useOpenat2_; }

  // Opens the file or folder named by names (none "", ".", ".." or holding '/'), following
  // links inside the root. 0, or an errno: EXDEV for a way out of the root.
  int OpenAt(const std::vector<std::string>& names, int flags, UniqueFd& out) const;
  // The folder (opened O_RDONLY | O_DIRECTORY) that holds the last of names, and that last
  // name; links in the last name are followed first when followLast is set.
  int ParentOf(const std::vector<std::string>& names, bool followLast, UniqueFd& folder, std::string& last) const;

 private:
  int Walk(std::vector<std::string> names, int flags, bool parentOnly, UniqueFd& out, std::string* last) const;

  std::string rootPath_;
  UniqueFd root_;
  bool useOpenat2_;
};
