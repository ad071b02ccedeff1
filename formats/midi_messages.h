// MIDI messages assembled from a byte stream by the status rules: running status, system
// exclusive up to its end, real-time bytes that may come between the bytes of any message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct MidiMessage {
  std::vector<uint8_t> sent;  // the bytes as they came (no status byte under running status)
  uint8_t status = 0;         // the message's status; 0 for a data byte with no status to go with
  bool runningStatus = false;  // the status was not sent again

  // The message with its status byte, as a port or a synth takes it.
  std::vector<uint8_t> Full() const;
  bool IsChannel() const { return status >= 0x80 && status < 0xF0; }
};

class MidiAssembler {
 public:
  // Takes one byte; calls emit(const MidiMessage&) for each message it completes (a real-time
  // byte completes one of its own without disturbing the message it interrupts).
  template <class Emit>
  void Push(uint8_t byte, Emit&& emit) {
    if (Take(byte)) emit(done_);
  }
  // A system exclusive message cut short by the end of the stream is passed on as it stands.
  template <class Emit>
  void Flush(Emit&& emit) {
    if (FlushPending()) emit(done_);
  }

 private:
  bool Take(uint8_t byte);
  bool FlushPending();

  static constexpr size_t kMaxSysEx = 65536;  // longer ones are cut here
  MidiMessage pending_;
  MidiMessage done_;
  uint8_t runningStatus_ = 0;
  int dataWanted_ = 0;  // data bytes still to come for the pending message
  bool inSysEx_ = false;
};

// How many data bytes follow a status byte (-1 for system exclusive: up to 0xF7).
int MidiDataLength(uint8_t status);

// What takes whole messages: the MIDI log, the file writers, the synths, a MIDI port.
class MidiMessageSink {
 public:
  virtual ~MidiMessageSink() = default;
  virtual void Message(uint64_t time_us, const MidiMessage& message) = 0;
  // The run ends at time_us: finish the file, silence the sound.
  virtual void Finish(uint64_t time_us) { (void)time_us; }
};
