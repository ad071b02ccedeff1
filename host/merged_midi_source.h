// Two MIDI inputs as one: the instrument's and a key script's. Either may be null.
#pragma once

#include "machine/host_interfaces.h"

class MergedMidiSource : public MidiSource {
 public:
  MergedMidiSource(MidiSource* first, MidiSource* second) : first_(first), second_(second) {}
  bool Drain(std::vector<uint8_t>& out) override;
  bool DrainAt(uint64_t now_us, std::vector<uint8_t>& out) override;

 private:
  MidiSource* first_;
  MidiSource* second_;
};
