#include "machine/usart.h"

Usart::Usart(Bus& bus, Pic& pic, Pit& pit, MachineClock& clock)
    : bus_(bus), pic_(pic), pit_(pit), clock_(clock) {}
void Usart::Reset(ByteStream* serial, MidiSink* out, MidiSource* in) {
  serial_ = serial;
  out_ = out;
  in_ = in;
}
void Usart::Update(uint64_t now_us) { (void)now_us; }
