/*
 * Keeps read and write handlers in separate maps, so a port may have one without the other;
 * registering it again replaces the earlier handler.
 */
#include "machine/bus.h"

#include <utility>

void Bus::OnRead(uint16_t port, ReadHandler handler) { reads_[port] = std::move(handler); }

void Bus::OnWrite(uint16_t port, WriteHandler handler) { writes_[port] = std::move(handler); }

uint8_t Bus::Read(uint16_t port) const {
  auto it = reads_.find(port);
  return it == reads_.end() ? 0xFF : it->second();
}

void Bus::Write(uint16_t port, uint8_t value) const {
  auto it = writes_.find(port);
  if (it != writes_.end()) it->second(value);
}
