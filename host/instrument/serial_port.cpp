/*
 * Runs a tty or pty as a two-way byte line. Open sets the line up and, as its last step, starts a
 * thread that sleeps in poll and appends arriving bytes to waiting_, which Drain empties under the
 * same mutex. Write sends from the caller's thread straight to the descriptor. Both directions
 * share outputDead_, which ends output once either of them meets a failure, and warned_, which
 * limits the port to one warning. The destructor stops the thread before it closes the descriptors
 * that the thread polls.
 */
#include "host/instrument/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kWriteWait_ms = 1000;  // how long a full line may hold up a write

bool IsPty(int fd) {
  // A pty's slave side has no line speed; its driver accepts any and ignores it.
  char name[64];
  return ttyname_r(fd, name, sizeof name) == 0 && std::strncmp(name, "/dev/pts/", 9) == 0;
}

}  // namespace

std::unique_ptr<SerialPort> SerialPort::Open(const std::string& device, std::string& error) {
  std::unique_ptr<SerialPort> port(new SerialPort());
  port->device_ = device;
  // O_NOCTTY keeps the device from becoming the program's controlling terminal. O_NONBLOCK makes a
  // full line show up in Write as EAGAIN instead of a block.
  port->fd_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (port->fd_ < 0) {
    error = "cannot open the serial device " + device + ": " + std::strerror(errno);
    return nullptr;
  }
  termios settings{};
  if (!isatty(port->fd_) || tcgetattr(port->fd_, &settings) != 0) {
    error = "the serial device " + device + " is not a terminal";
    return nullptr;
  }
  cfmakeraw(&settings);
  settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, B38400);  // replaced by the MIDI rate below where the driver allows
  cfsetospeed(&settings, B38400);
  if (tcsetattr(port->fd_, TCSANOW, &settings) != 0) {
    error = "cannot set up the serial device " + device + ": " + std::strerror(errno);
    return nullptr;
  }
  // This must follow tcsetattr: settings still holds B38400, so applying it afterwards would undo
  // the custom rate. For a pty bitRate_ stays 0.
  if (!IsPty(port->fd_)) {
    if (SetCustomBitRate(port->fd_, kMidiBitRate)) {
      port->bitRate_ = kMidiBitRate;
    } else {
      port->bitRate_ = 38400;
      std::fprintf(stderr, "tavik: warning: %s cannot run at %u bit/s; it runs at 38400\n",
                   device.c_str(), kMidiBitRate);
    }
  }
  tcflush(port->fd_, TCIOFLUSH);
  port->stopFd_ = eventfd(0, EFD_CLOEXEC);
  if (port->stopFd_ < 0) {
    error = std::string("cannot start the serial reader: ") + std::strerror(errno);
    return nullptr;
  }
  port->reader_ = std::thread([p = port.get()] { p->ReadLoop(); });
  return port;
}

// Also runs for a port that Open gave up on, hence the checks for a thread that was not started
// and descriptors still at -1. The write makes stopFd_ readable, which wakes the poll that has no
// timeout.
SerialPort::~SerialPort() {
  if (reader_.joinable()) {
    uint64_t one = 1;
    (void)!write(stopFd_, &one, sizeof one);
    reader_.join();
  }
  if (stopFd_ >= 0) close(stopFd_);
  if (fd_ >= 0) close(fd_);
}

void SerialPort::Warn(const char* what, int error) {
  if (warned_.exchange(true)) return;
  std::fprintf(stderr, "tavik: warning: the serial device %s %s (%s); the line is dropped from "
               "here on\n", device_.c_str(), what, std::strerror(error));
}

void SerialPort::ReadLoop() {
  uint8_t buffer[512];
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got > 0) {
        std::function<void()> wake;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          waiting_.insert(waiting_.end(), buffer, buffer + got);
          // Copied under the lock but called after its release, so the callback may itself call
          // Drain or SetWake without deadlocking on mutex_.
          wake = wake_;
        }
        if (wake) wake();
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // A pty whose other side closed reads EIO; a tty that went away, the same or end of file.
      Warn("went away", got < 0 ? errno : ENXIO);
      outputDead_ = true;
      return;
    }
  }
}

void SerialPort::Write(uint8_t byte) {
  if (outputDead_) return;
  for (;;) {
    ssize_t done = write(fd_, &byte, 1);
    if (done == 1) return;
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && errno == EAGAIN) {
      // The line is full: let the other side catch up, but never hang the machine on it.
      pollfd fds = {fd_, POLLOUT, 0};
      // With room again within 1000 ms the byte is tried once more; on a timeout or hang-up it is
      // lost and output ends for good.
      if (poll(&fds, 1, kWriteWait_ms) > 0 && !(fds.revents & (POLLERR | POLLHUP))) continue;
      Warn("takes no more bytes", EAGAIN);
    } else {
      Warn("failed", done < 0 ? errno : EIO);
    }
    outputDead_ = true;
    return;
  }
}

void SerialPort::SetWake(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = std::move(wake);
}

bool SerialPort::Drain(std::vector<uint8_t>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (waiting_.empty()) return false;
  out.insert(out.end(), waiting_.begin(), waiting_.end());
  waiting_.clear();
  return true;
}
