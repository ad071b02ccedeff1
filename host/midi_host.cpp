/*
 * A MIDI host without ports: Open ignores its options and succeeds, the sink, source and serial
 * getters return null, and listing prints nothing and returns 0.
 */
#include "host/midi_host.h"

struct MidiHost::Parts {};

MidiHost::MidiHost() : parts_(std::make_unique<Parts>()) {}
MidiHost::~MidiHost() = default;

std::unique_ptr<MidiHost> MidiHost::Open(const MidiHostOptions& options, std::string& error) {
  (void)options;
  error.clear();
  return std::unique_ptr<MidiHost>(new MidiHost());
}

MidiSink* MidiHost::sink() { return nullptr; }
MidiSource* MidiHost::source() { return nullptr; }
ByteStream* MidiHost::serial() { return nullptr; }
void MidiHost::Close(uint64_t now_us) { (void)now_us; }

int ListMidiPorts(std::ostream& out) {
  (void)out;
  return 0;
}
