#include "machine/folder_beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>

#include "machine/openat2.h"

namespace {

constexpr int kMaxLinks = 40;  // as the kernel: more links on one path is a loop
constexpr int kOpenat2Attempts = 8;  // then the walk, which needs no such check

std::string Join(const std::vector<std::string>& names) {
  std::string path;
  for (const auto& name : names) path += (path.empty() ? "" : "/") + name;
  return path.empty() ? std::string(".") : path;
}

// The components of a link's target, in order.
std::deque<std::string> SplitTarget(const std::string& target) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= target.size()) {
    size_t slash = target.find('/', start);
    if (slash == std::string::npos) slash = target.size();
    if (slash > start) parts.push_back(target.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

}  // namespace

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Beneath::Beneath(std::string rootPath, bool useOpenat2) : rootPath_(std::move(rootPath)), useOpenat2_(useOpenat2) {
  Open();
}

bool Beneath::Open() {
  int fd = ::open(rootPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  root_.Reset(fd);
  return true;
}

bool Beneath::Present() const {
  struct stat st {};
  return root_.valid() && ::fstat(root_.get(), &st) == 0 && st.st_nlink > 0;
}

int Beneath::OpenAt(const std::vector<std::string>& names, int flags, UniqueFd& out) const {
  if (!root_.valid()) return ENOENT;
  if (useOpenat2_) {
    const std::string path = Join(names);
    for (int attempt = 0; attempt < kOpenat2Attempts; ++attempt) {
      int fd = OpenBeneath(root_.get(), path.c_str(), flags);
      if (fd >= 0) {
        out.Reset(fd);
        return 0;
      }
      // EAGAIN: a link's ".." met a rename somewhere on the system, so the kernel could not be
      // sure; ask again. EXDEV: a way out, or an absolute link, which may still name a place
      // inside; the walk tells them apart. Any other answer is the file's own.
      if (errno == EAGAIN) continue;
      if (errno != EXDEV && errno != ELOOP) return errno;
      break;
    }
  }
  return Walk(names, flags, false, out, nullptr);
}

int Beneath::ParentOf(const std::vector<std::string>& names, bool followLast, UniqueFd& folder,
                      std::string& last) const {
  if (!root_.valid()) return ENOENT;
  if (names.empty()) return EISDIR;
  if (!followLast) {
    std::vector<std::string> parent(names.begin(), names.end() - 1);
    if (int error = OpenAt(parent, O_RDONLY | O_DIRECTORY, folder); error != 0) return error;
    last = names.back();
    return 0;
  }
  return Walk(names, 0, true, folder, &last);
}

// One component at a time from the root: every open refuses to follow a link, so what we hold is
// always the thing we looked at; a link is read and its target walked in turn from where it
// stands (or from the root, for an absolute target inside the root).
int Beneath::Walk(std::vector<std::string> names, int flags, bool parentOnly, UniqueFd& out, std::string* last) const {
  std::deque<std::string> todo(names.begin(), names.end());
  std::vector<UniqueFd> folders;  // the folders entered below the root
  int links = 0;
  auto current = [&] { return folders.empty() ? root_.get() : folders.back().get(); };
  while (!todo.empty()) {
    std::string name = std::move(todo.front());
    todo.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (folders.empty()) return EXDEV;
      folders.pop_back();
      continue;
    }
    const bool isLast = todo.empty();
    char target[PATH_MAX];
    ssize_t length = -1;
    int error = 0;
    if (isLast && parentOnly) {
      length = ::readlinkat(current(), name.c_str(), target, sizeof target);
      if (length < 0) {
        if (errno != EINVAL && errno != ENOENT) return errno;
        int fd = ::openat(current(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return errno;
        out.Reset(fd);
        *last = name;
        return 0;
      }
    } else {
      int openFlags = (isLast ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC;
      int fd = ::openat(current(), name.c_str(), openFlags, 0644);
      struct stat st {};
      if (fd >= 0 && isLast && (flags & O_PATH) != 0 && ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
        ::close(fd);  // O_PATH | O_NOFOLLOW opens a link itself: follow it as any other
        fd = -1;
        errno = ELOOP;
      }
      if (fd >= 0) {
        if (isLast) {
          out.Reset(fd);
          return 0;
        }
        folders.emplace_back(fd);
        continue;
      }
      error = errno;
      if (error != ELOOP && error != ENOTDIR) return error;
      length = ::readlinkat(current(), name.c_str(), target, sizeof target);
      if (length < 0) return error;  // not a link: the open's own answer
    }
    if (++links > kMaxLinks || length >= static_cast<ssize_t>(sizeof target)) return ELOOP;
    std::string link(target, static_cast<size_t>(length));
    if (!link.empty() && link[0] == '/') {
      bool inside = rootPath_ == "/" || link == rootPath_ || link.compare(0, rootPath_.size() + 1, rootPath_ + "/") == 0;
      if (!inside) return EXDEV;
      link = link.substr(rootPath_ == "/" ? 0 : rootPath_.size());
      folders.clear();
    }
    std::deque<std::string> parts = SplitTarget(link);
    todo.insert(todo.begin(), parts.begin(), parts.end());
  }
  // The names ended at a folder (the root, or a link to a folder).
  if (parentOnly) return EISDIR;
  int fd = ::openat(current(), ".", flags | O_CLOEXEC);
  if (fd < 0) return errno;
  out.Reset(fd);
  return 0;
}
