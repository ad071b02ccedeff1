/*
 * Answers for a system without openat2: opens fail with ENOSYS.
 */
#include "machine/openat2.h"

#include <cerrno>

int OpenBeneath(int, const char*, int) {
  errno = ENOSYS;
  return -1;
}

bool KernelHasOpenat2() { return false; }
