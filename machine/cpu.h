// The CPU's part of the machine: the interrupt vector table, the interrupt flag and delivery of
// requests at interruptible points, never nested inside a handler.
#pragma once

#include <array>
#include <cstdint>

#include "machine/services.h"

class Pic;

class Cpu {
 public:
  explicit Cpu(Pic& pic);
  void Reset();

  void SetVector(uint8_t number, InterruptHandler handler) { vectors_[number] = handler; }
  InterruptHandler GetVector(uint8_t number) const { return vectors_[number]; }
  void SetCriticalErrorVector(CriticalErrorHandler h) { criticalError_ = h; }
  CriticalErrorHandler GetCriticalErrorVector() const { return criticalError_; }

  void Cli() { interruptFlag_ = false; }
  void Sti() { interruptFlag_ = true; }
  bool interruptFlag() const { return interruptFlag_; }
  bool inHandler() const { return inHandler_; }
  // Requests of IRQ irq (0..7) whose handler ran, since the reset.
  uint64_t handled(int irq) const { return handled_[irq]; }

  // Runs one pending, unmasked request's handler when the flag is set and no handler runs.
  // The handler runs with the flag clear; the flag comes back when it returns (sti; iret).
  void DeliverPending();

 private:
  Pic& pic_;
  std::array<InterruptHandler, 256> vectors_{};
  CriticalErrorHandler criticalError_ = nullptr;
  bool interruptFlag_ = true;
  bool inHandler_ = false;
  std::array<uint64_t, 8> handled_{};
};
