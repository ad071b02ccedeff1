// openat2(2) with RESOLVE_BENEATH: a name resolved beneath a folder in one call, where the
// system has it. One backend a file, chosen by the build: Linux's system call
// (openat2_linux.cpp), or none (openat2_web.cpp: the page's file system has no such call, and
// the folder walk of folder_beneath.cpp does all the resolving).
#pragma once

// Opens path beneath dirFd (links followed only inside it, no magic links) with flags |
// O_CLOEXEC, mode 0644 when it creates: the descriptor, or -1 with errno (EXDEV for a way out,
// ENOSYS where there is no such call).
int OpenBeneath(int dirFd, const char* path, int flags);

// True when the system answers openat2 (and no filter forbids it).
bool KernelHasOpenat2();
