// 8259A master interrupt controller: mask register at port 0x02, command port 0x00 (EOI 0x20,
// specific EOI 0x60 + n; OCW3 0x0A / 0x0B choose what port 0x00 reads).
// At reset the mask is 0x7D, as the PC-98 BIOS leaves it: IRQ 1 and 7 enabled, the timer line
// (IRQ 0) and the RS-232C (4) and MIDI board (6) lines masked until the program enables them.
#pragma once

#include <cstdint>

class Bus;

class Pic {
 public:
  explicit Pic(Bus& bus);
  void Reset();

  // A device raises its request line. A request that is still pending is latched once: a second
  // raise before it is serviced is lost, as on the machine.
  void Raise(int irq);
  // The highest-priority request that is pending, unmasked and not below one in service; -1 none.
  int NextDeliverable() const;
  // The CPU takes the request: pending -> in service.
  void Acknowledge(int irq);
  // A request whose vector is empty is dropped without going into service.
  void Drop(int irq);

  uint8_t mask() const { return mask_; }
  uint8_t pending() const { return pending_; }
  uint8_t inService() const { return inService_; }

  static constexpr uint16_t kCommandPort = 0x00;
  static constexpr uint16_t kMaskPort = 0x02;
  static constexpr uint8_t kEndOfInterrupt = 0x20;
  static constexpr int kVectorBase = 0x08;  // IRQ n is vector 0x08 + n

 private:
  uint8_t mask_ = 0xFF;
  uint8_t pending_ = 0;
  uint8_t inService_ = 0;
  bool readInService_ = false;

  void Command(uint8_t value);  // a write to the command port
};
