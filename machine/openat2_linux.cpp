/*
 * Reaches openat2 through the raw system call, for real opens and for a probe of "/" that tells
 * whether it works here.
 */
#include "machine/openat2.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace {

int CallOpenat2(int dirFd, const char* path, int flags, uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  // openat2 answers EINVAL to a mode without a create flag, so plain opens pass 0.
  how.mode = (flags & O_CREAT) != 0 ? 0644 : 0;
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, dirFd, path, &how, sizeof how));
}

}  // namespace

int OpenBeneath(int dirFd, const char* path, int flags) {
  return CallOpenat2(dirFd, path, flags, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
}

bool KernelHasOpenat2() {
  int fd = CallOpenat2(AT_FDCWD, "/", O_PATH | O_DIRECTORY, RESOLVE_NO_MAGICLINKS);
  if (fd < 0) return false;  // ENOSYS (older kernel) or a filter's EPERM
  ::close(fd);
  return true;
}
