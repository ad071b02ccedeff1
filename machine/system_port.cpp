#include "machine/system_port.h"

#include "machine/bus.h"

SystemPort::SystemPort(Bus& bus) {
  // Only the clock bit of the system port is modelled; the other bits read as clear.
  bus.OnRead(kPort, [this] { return clock19968_ ? kClock19968Bit : uint8_t{0}; });
}
