#include "host/merged_midi_source.h"

bool MergedMidiSource::Drain(std::vector<uint8_t>& out) {
  // Each source hands over whole messages as they arrived, so draining one after the other keeps
  // every message intact.
  bool any = first_ && first_->Drain(out);
  if (second_ && second_->Drain(out)) any = true;
  return any;
}
