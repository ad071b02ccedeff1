// The I/O port bus: devices register a handler per port; grep a port number to find its device.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

class Bus {
 public:
  using ReadHandler = std::function<uint8_t()>;
  using WriteHandler = std::function<void(uint8_t)>;

  void OnRead(uint16_t port, ReadHandler handler);
  void OnWrite(uint16_t port, WriteHandler handler);

  // A port nobody answers reads 0xFF; writes to it vanish.
  uint8_t Read(uint16_t port) const;
  void Write(uint16_t port, uint8_t value) const;

 private:
  std::unordered_map<uint16_t, ReadHandler> reads_;
  std::unordered_map<uint16_t, WriteHandler> writes_;
};
