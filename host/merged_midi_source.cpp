#include "host/merged_midi_source.h"

// Each source hands over whole messages as they arrived, so draining one after the other keeps
// every message intact.
bool MergedMidiSource::Drain(std::vector<uint8_t>& out) {
  bool any = first_ && first_->Drain(out);
  if (second_ && second_->Drain(out)) any = true;
  return any;
}

bool MergedMidiSource::DrainAt(uint64_t now_us, std::vector<uint8_t>& out) {
  bool any = first_ && first_->DrainAt(now_us, out);
  if (second_ && second_->DrainAt(now_us, out)) any = true;
  return any;
}
