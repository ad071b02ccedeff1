#include "machine/mpu401.h"

Mpu401::Mpu401(Bus& bus, Pic& pic, MachineClock& clock) : bus_(bus), pic_(pic), clock_(clock) {}
void Mpu401::Reset(bool present, bool neverAcknowledgeUart, MidiSink* out, MidiSource* in) {
  present_ = present;
  neverAckUart_ = neverAcknowledgeUart;
  out_ = out;
  in_ = in;
}
void Mpu401::Update(uint64_t now_us) { (void)now_us; }
