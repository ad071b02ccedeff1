// A pseudo-terminal pair whose far end (the instrument's side) is raw, so a test sees the bytes
// as they went down the line.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>

#include <string>

inline bool OpenRawPty(int& master, int& slave, std::string& name) {
  char buffer[128];
  if (openpty(&master, &slave, buffer, nullptr, nullptr) != 0) return false;
  // Neither end goes to a tavik the test starts: a child holding the far end would keep the
  // line up after the test closed it.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  termios raw{};
  tcgetattr(master, &raw);
  cfmakeraw(&raw);
  tcsetattr(master, TCSANOW, &raw);
  name = buffer;
  return true;
}
