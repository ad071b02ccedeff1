// Kept apart from <termios.h>: the kernel's termios2 and the C library's termios cannot be
// declared in one file.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

bool SetCustomBitRate(int fd, uint32_t bitsPerSecond);

bool SetCustomBitRate(int fd, uint32_t bitsPerSecond) {
  struct termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0) return false;
  settings.c_cflag &= ~CBAUD;
  settings.c_cflag |= BOTHER;
  settings.c_ispeed = bitsPerSecond;
  settings.c_ospeed = bitsPerSecond;
  if (ioctl(fd, TCSETS2, &settings) != 0) return false;
  if (ioctl(fd, TCGETS2, &settings) != 0) return false;
  return settings.c_ospeed == bitsPerSecond;
}
