// MIDI ports of this computer through RtMidi: every compiled MIDI system (ALSA sequencer, JACK)
// tried in turn, ports chosen by number or by a part of their name.
#pragma once

#include <rtmidi/RtMidi.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "formats/midi_messages.h"
#include "machine/host_interfaces.h"

struct MidiPortEntry {
  RtMidi::Api api;
  unsigned index;    // within its system
  std::string name;  // as the system names it
  std::string systemName;
};

struct MidiPortList {
  std::vector<MidiPortEntry> ports;
  std::vector<std::string> missing;  // one line for each system that is not there
};

// A JACK server answers (none is started for the asking).
bool JackServerRunning();

// The output (true) or input (false) ports of every system that is there.
MidiPortList EnumerateMidiPorts(bool outputs);
// The port that "number" or "name part" picks, or nullptr with error set (naming the ports).
const MidiPortEntry* ChooseMidiPort(const MidiPortList& list, const std::string& wanted,
                                    bool outputs, std::string& error);

// Sends whole messages to a port. A port that goes away gives one warning; later output is
// dropped.
class RtMidiOutput : public MidiMessageSink {
 public:
  static std::unique_ptr<RtMidiOutput> Open(const MidiPortEntry& port, std::string& error);
  ~RtMidiOutput() override;
  void Message(uint64_t time_us, const MidiMessage& message) override;
  void Finish(uint64_t time_us) override;

 private:
  RtMidiOutput() = default;
  static void OnError(RtMidiError::Type type, const std::string& text, void* self);
  void Fail(const std::string& text);

  std::unique_ptr<RtMidiOut> out_;
  std::string portName_;
  bool opening_ = true;  // errors while opening are the open's result, not a warning
  bool failed_ = false;
  std::string openError_;
  std::vector<unsigned char> scratch_;
};

// Bytes from a port, handed over whole messages at a time to the machine's main thread.
class RtMidiInput {
 public:
  static std::unique_ptr<RtMidiInput> Open(const MidiPortEntry& port, std::string& error);
  ~RtMidiInput();
  // Moves everything received into out; false when nothing waited.
  bool Drain(std::vector<uint8_t>& out);
  // Called on the receiving thread after each message (so a sleeping clock wakes).
  void SetWake(std::function<void()> wake);

 private:
  RtMidiInput() = default;
  static void OnMessage(double delta_s, std::vector<unsigned char>* message, void* self);
  static void OnError(RtMidiError::Type type, const std::string& text, void* self);

  std::unique_ptr<RtMidiIn> in_;
  std::string portName_;
  std::mutex mutex_;
  std::vector<uint8_t> waiting_;
  std::function<void()> wake_;
  bool warned_ = false;
};
