// --serial DEVICE: the RS-232C line on a tty of this computer (set raw, 8N1, 31250 bit/s) or a
// pty. A reader thread gathers what arrives; writes go out on the machine's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>


class SerialPort {
 public:
  static constexpr uint32_t kMidiBitRate = 31250;

  static std::unique_ptr<SerialPort> Open(const std::string& device, std::string& error);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  void Write(uint8_t byte);
  // Moves every byte that has arrived into out; false when none had.
  bool Drain(std::vector<uint8_t>& out);
  // Called on the reader thread after bytes arrive (so a sleeping clock wakes).
  void SetWake(std::function<void()> wake);
  // The bit rate the line was set to; 0 for a pty, which has none.
  uint32_t bitRate() const { return bitRate_; }

 private:
  SerialPort() = default;
  void ReadLoop();
  void Warn(const char* what, int error);

  int fd_ = -1;
  int stopFd_ = -1;  // an eventfd that ends the reader
  std::string device_;
  uint32_t bitRate_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<uint8_t> waiting_;
  std::function<void()> wake_;
  std::atomic<bool> outputDead_{false};
  std::atomic<bool> warned_{false};
};

// Sets a tty to a bit rate that the standard speeds do not have. false when the driver refuses.
bool SetCustomBitRate(int fd, uint32_t bitsPerSecond);
