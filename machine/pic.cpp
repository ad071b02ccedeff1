#include "machine/pic.h"

#include <bit>

#include "machine/bus.h"

namespace {

// What the PC-98 BIOS leaves under MS-DOS: the keyboard (IRQ 1) and the slave cascade (IRQ 7)
// enabled, every other line masked. The timer line (IRQ 0) stays masked until a program enables
// it, and so do the RS-232C (IRQ 4) and MIDI board (IRQ 6) lines.
constexpr uint8_t kMaskAtReset = 0x7D;

// Lowest set bit, or -1 (IRQ 0 has the highest priority).
int LowestBit(uint8_t bits) { return bits == 0 ? -1 : std::countr_zero(bits); }

}  // namespace

Pic::Pic(Bus& bus) {
  bus.OnRead(kMaskPort, [this] { return mask_; });
  bus.OnWrite(kMaskPort, [this](uint8_t value) { mask_ = value; });
  bus.OnWrite(kCommandPort, [this](uint8_t value) { Command(value); });
  // Reading the command port gives the register OCW3 chose: requests (the default) or in service.
  bus.OnRead(kCommandPort, [this] { return readInService_ ? inService_ : pending_; });
  Reset();
}

void Pic::Command(uint8_t value) {
  if (value & 0x10) return;  // initialization words: the BIOS set the controller up already
  if (value & 0x08) {
    // OCW3: 0x0A selects the request register for reads, 0x0B the in-service register.
    if (value & 0x02) readInService_ = value & 0x01;
    return;
  }
  // OCW2: the top three bits are the command.
  switch (value >> 5) {
    case 1: {  // non-specific EOI (0x20): the highest-priority request in service ends
      int irq = LowestBit(inService_);
      if (irq >= 0) inService_ &= static_cast<uint8_t>(~(1u << irq));
      break;
    }
    case 3:  // specific EOI (0x60 + n)
      inService_ &= static_cast<uint8_t>(~(1u << (value & 7)));
      break;
    default:
      break;  // priority rotation is not used under MS-DOS
  }
}

void Pic::Reset() {
  readInService_ = false;
  mask_ = kMaskAtReset;
  pending_ = 0;
  inService_ = 0;
}

void Pic::Raise(int irq) {
  if (irq < 0 || irq > 7) return;
  pending_ |= static_cast<uint8_t>(1u << irq);  // a raise while pending is lost
}

int Pic::NextDeliverable() const {
  int irq = LowestBit(static_cast<uint8_t>(pending_ & ~mask_));
  if (irq < 0) return -1;
  int serving = LowestBit(inService_);
  if (serving >= 0 && serving <= irq) return -1;  // only a higher priority may interrupt
  return irq;
}

void Pic::Acknowledge(int irq) {
  if (irq < 0 || irq > 7) return;
  uint8_t bit = static_cast<uint8_t>(1u << irq);
  pending_ &= static_cast<uint8_t>(~bit);
  inService_ |= bit;
}

void Pic::Drop(int irq) {
  if (irq < 0 || irq > 7) return;
  pending_ &= static_cast<uint8_t>(~(1u << irq));
}
