// A pseudo-terminal pair whose far end (the instrument's side) is raw, so a test sees the bytes
// as they went down the line.
#pragma once

#include <pty.h>
#include <termios.h>

#include <string>

inline bool OpenRawPty(int& master, int& slave, std::string& name) {
  char buffer[128];
  if (openpty(&master, &slave, buffer, nullptr, nullptr) != 0) return false;
  termios raw{};
  tcgetattr(master, &raw);
  cfmakeraw(&raw);
  tcsetattr(master, TCSANOW, &raw);
  name = buffer;
  return true;
}
