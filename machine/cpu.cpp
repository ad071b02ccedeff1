#include "machine/cpu.h"

#include "machine/pic.h"

Cpu::Cpu(Pic& pic) : pic_(pic) {}

void Cpu::Reset() {
  vectors_.fill(nullptr);
  criticalError_ = nullptr;
  interruptFlag_ = true;
  inHandler_ = false;
  handled_.fill(0);
}

void Cpu::DeliverPending() {
  if (!interruptFlag_ || inHandler_) return;
  int irq = pic_.NextDeliverable();
  if (irq < 0) return;
  InterruptHandler handler = vectors_[Pic::kVectorBase + irq];
  if (handler == nullptr) {
    // Nothing to run: the request is dropped rather than left in service for ever.
    pic_.Drop(irq);
    return;
  }
  pic_.Acknowledge(irq);
  ++handled_[irq];

  // The handler runs with the flag clear; iret brings back the flag that was set on entry, also
  // when the run ends from inside the handler.
  struct Return {
    Cpu& cpu;
    ~Return() {
      cpu.inHandler_ = false;
      cpu.interruptFlag_ = true;
    }
  } onReturn{*this};
  inHandler_ = true;
  interruptFlag_ = false;
  handler();
}
