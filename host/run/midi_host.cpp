/*
 * Turns a run's separate byte streams into MIDI messages and hands them to the keepers, the
 * instrument and a record of channel sounds. Bytes enter through small adapters that share one
 * Lines object, which owns the parts. The fan-outs hold only raw pointers into those parts, so a
 * swapped instrument has to leave its fan-out too. Closing flushes the assemblers, finishes the
 * files and then drops the ports; later calls repeat the first result.
 */
#include "host/run/midi_host.h"

#include <vector>

namespace {

// One line of bytes to whole messages, each handed to every sink.
class MessageFanout {
 public:
  // Null is passed over here, so callers can hand in a missing instrument or the null Received()
  // of a keeper that keeps only what was sent.
  void Add(MidiMessageSink* sink) {
    if (sink) sinks_.push_back(sink);
  }
  void Replace(MidiMessageSink* old, MidiMessageSink* sink) {
    std::erase(sinks_, old);
    Add(sink);
  }
  // The time handed on is that of the byte being pushed, so a message of several bytes carries the
  // time of the one that completes it.
  void Push(uint64_t time_us, uint8_t byte) {
    assembler_.Push(byte, [&](const MidiMessage& m) {
      for (MidiMessageSink* sink : sinks_) sink->Message(time_us, m);
    });
  }
  void Flush(uint64_t time_us) {
    assembler_.Flush([&](const MidiMessage& m) {
      for (MidiMessageSink* sink : sinks_) sink->Message(time_us, m);
    });
  }

 private:
  MidiAssembler assembler_;
  std::vector<MidiMessageSink*> sinks_;
};

// Each channel's sound as the program last set it: what an instrument put in the place of
// another is given first.
class ChannelSounds : public MidiMessageSink {
 public:
  void Message(uint64_t time_us, const MidiMessage& message) override {
    (void)time_us;
    const std::vector<uint8_t> m = message.Full();
    if (m.size() < 2 || !message.IsChannel()) return;
    // The status byte's low half is the channel: C3 05 stores program 5 for channel 3.
    Channel& channel = channels_[m[0] & 0x0F];
    if ((m[0] & 0xF0) == 0xC0) channel.program = m[1];
    if ((m[0] & 0xF0) != 0xB0 || m.size() < 3) return;
    for (size_t i = 0; i < std::size(kKept); ++i)
      if (m[1] == kKept[i]) channel.controls[i] = m[2];
  }
  void Finish(uint64_t) override {}
  // The messages that let go of every note, the damper first.
  static std::vector<std::vector<uint8_t>> LettingGo() {
    std::vector<std::vector<uint8_t>> messages;
    for (uint8_t c = 0; c < 16; ++c) {
      // The damper goes up first because an instrument may hold notes past "all notes off" while
      // the pedal is down.
      messages.push_back({static_cast<uint8_t>(0xB0 | c), 64, 0});   // damper up
      messages.push_back({static_cast<uint8_t>(0xB0 | c), 123, 0});  // all notes off
    }
    return messages;
  }
  // The messages that set each channel's sound again.
  std::vector<std::vector<uint8_t>> Restoring() const {
    std::vector<std::vector<uint8_t>> messages;
    for (uint8_t c = 0; c < 16; ++c) {
      const Channel& channel = channels_[c];
      for (size_t i = 0; i < std::size(kKept); ++i)
        if (channel.controls[i] >= 0)
          messages.push_back({static_cast<uint8_t>(0xB0 | c), kKept[i], static_cast<uint8_t>(channel.controls[i])});
      // The program follows the controls because a bank select takes effect only at the next
      // program change.
      if (channel.program >= 0) messages.push_back({static_cast<uint8_t>(0xC0 | c), static_cast<uint8_t>(channel.program)});
    }
    return messages;
  }

 private:
  static constexpr uint8_t kKept[] = {0, 32, 7, 10};  // bank select (both bytes), volume, pan
  struct Channel {
    int program = -1;
    // -1 means never set, which no MIDI data byte (0 to 127) can be; Restoring leaves such values
    // out, so the new instrument keeps its own defaults.
    int controls[std::size(kKept)] = {-1, -1, -1, -1};
  };
  Channel channels_[16];
};

// Goes straight to one sink, past the fan-outs, so these messages reach neither the keepers nor
// the channel record. Each entry needs at least its status byte.
void SendEach(MidiMessageSink& sink, uint64_t time_us, const std::vector<std::vector<uint8_t>>& messages) {
  for (const std::vector<uint8_t>& bytes : messages) {
    MidiMessage message;
    message.status = bytes[0];
    message.sent = bytes;
    sink.Message(time_us, message);
  }
}

}  // namespace

// The adapters below keep a reference to this object, so it must stay at one address; MidiHost
// holds it on the heap.
struct MidiHost::Lines {
  // The instrument's bytes from the board's line.
  class Sink : public MidiSink {
   public:
    explicit Sink(Lines& lines) : lines_(lines) {}
    void SendByte(uint64_t time_us, uint8_t byte) override {
      lines_.lastTime_us = time_us;
      lines_.boardLine.Push(time_us, byte);
    }
    // Ends the whole host, not just the board's line: files are finished and ports dropped.
    void Close(uint64_t time_us) override { lines_.Close(time_us); }

   private:
    Lines& lines_;
  };

  // The input port, drained at the machine's polls (its thread wakes the machine).
  class PortInput : public InputSource {
   public:
    explicit PortInput(Lines& lines) : lines_(lines) {}
    void Poll(uint64_t now_us, InputSink& machine) override {
      // Drain adds after what the buffer holds, so bytes of an earlier poll would be handed over
      // twice without this.
      bytes_.clear();
      if (lines_.parts.input && lines_.parts.input->Drain(bytes_)) machine.MidiIn(now_us, bytes_);
    }
    bool Live() const override { return lines_.parts.input != nullptr; }

   private:
    Lines& lines_;
    std::vector<uint8_t> bytes_;
  };

  // What the machine was handed from the instrument.
  class Received : public MidiSink {
   public:
    explicit Received(Lines& lines) : lines_(lines) {}
    void SendByte(uint64_t time_us, uint8_t byte) override { lines_.received.Push(time_us, byte); }

   private:
    Lines& lines_;
  };

  // The serial line, with what passes it kept as the board's line is.
  class Serial : public ByteStream {
   public:
    explicit Serial(Lines& lines) : lines_(lines) {}
    void WriteAt(uint64_t now_us, uint8_t byte) override {
      lines_.lastTime_us = now_us;
      lines_.parts.serial->Write(byte);
      lines_.serialLine.Push(now_us, byte);
    }
    bool DrainAt(uint64_t now_us, std::vector<uint8_t>& out) override {
      // Only the new bytes are kept: if out held 2 and 3 arrive, those at 2 to 4 are pushed.
      size_t before = out.size();
      lines_.parts.serial->Drain(out);
      for (size_t i = before; i < out.size(); ++i) lines_.received.Push(now_us, out[i]);
      return out.size() > before;
    }

   private:
    Lines& lines_;
  };

  explicit Lines(MidiParts made) : parts(std::move(made)) {
    // Each line has its own assembler, so bytes of the two lines that arrive in turns never mix
    // into one message.
    for (MessageFanout* line : {&boardLine, &serialLine})
      for (const std::unique_ptr<MidiKeeper>& keeper : parts.keepers) line->Add(&keeper->Sent());
    boardLine.Add(parts.instrument.get());
    boardLine.Add(&sounds);
    for (const std::unique_ptr<MidiKeeper>& keeper : parts.keepers)
      received.Add(keeper->Received());
  }

  // True when every output file was written whole.
  bool Close(uint64_t now_us) {
    if (closed) return outputsWhole;
    closed = true;
    // Flushed before anything is finished, so that what the assemblers still give out gets into
    // the files.
    boardLine.Flush(now_us);
    serialLine.Flush(now_us);
    received.Flush(now_us);
    for (const std::unique_ptr<MidiKeeper>& keeper : parts.keepers) keeper->Finish(now_us);
    if (parts.instrument) parts.instrument->Finish(now_us);
    parts.input.reset();
    parts.serial.reset();
    for (const std::unique_ptr<MidiKeeper>& keeper : parts.keepers)
      outputsWhole = outputsWhole && keeper->Whole();
    return outputsWhole;
  }

  MidiParts parts;
  ChannelSounds sounds;
  std::function<void()> wake;
  MessageFanout boardLine, serialLine, received;
  // Moved by bytes sent on either line, not by received ones; the destructor closes at this time
  // when nobody called Close.
  uint64_t lastTime_us = 0;
  bool closed = false;
  bool outputsWhole = true;
  Sink sink{*this};
  PortInput portInput{*this};
  Received receivedBytes{*this};
  Serial serial{*this};
};

MidiHost::MidiHost(MidiParts parts) : lines_(std::make_unique<Lines>(std::move(parts))) {}

MidiHost::~MidiHost() { lines_->Close(lines_->lastTime_us); }

MidiSink* MidiHost::sink() { return &lines_->sink; }
InputSource* MidiHost::input() { return lines_->parts.input ? &lines_->portInput : nullptr; }
InputSource* MidiHost::inputSource() { return &lines_->portInput; }
MidiSink* MidiHost::received() { return &lines_->receivedBytes; }
ByteStream* MidiHost::serial() { return lines_->parts.serial ? &lines_->serial : nullptr; }
void MidiHost::SetWake(std::function<void()> wake) {
  // Kept even when no port is there yet, for one that ReplaceInput brings later.
  lines_->wake = wake;
  if (lines_->parts.input) lines_->parts.input->SetWake(wake);
  if (lines_->parts.serial) lines_->parts.serial->SetWake(wake);
}
const std::string& MidiHost::outputName() const { return lines_->parts.outputName; }
const std::string& MidiHost::inputName() const { return lines_->parts.inputName; }
const std::string& MidiHost::soundfont() const { return lines_->parts.soundfont; }
bool MidiHost::Close(uint64_t now_us) { return lines_->Close(now_us); }

std::unique_ptr<MidiMessageSink> MidiHost::ReplaceInstrument(uint64_t now_us,
                                                             std::unique_ptr<MidiMessageSink> instrument,
                                                             const std::string& name) {
  Lines& lines = *lines_;
  std::unique_ptr<MidiMessageSink> old = std::move(lines.parts.instrument);
  if (old) SendEach(*old, now_us, ChannelSounds::LettingGo());
  if (instrument) SendEach(*instrument, now_us, lines.sounds.Restoring());
  // The fan-out still points at the old instrument until here, so the swap must be done before the
  // caller can destroy it. Both raw pointers are taken before the new one's ownership moves on the
  // next line.
  lines.boardLine.Replace(old.get(), instrument.get());
  lines.parts.instrument = std::move(instrument);
  lines.parts.outputName = lines.parts.instrument ? name : "none";
  return old;
}

std::unique_ptr<ArrivingBytes> MidiHost::ReplaceInput(std::unique_ptr<ArrivingBytes> input) {
  Lines& lines = *lines_;
  std::unique_ptr<ArrivingBytes> old = std::move(lines.parts.input);
  // The old port's wake is emptied before it is handed back, so bytes it still receives no longer
  // wake this run's clock.
  if (old) old->SetWake({});
  if (input && lines.wake) input->SetWake(lines.wake);
  lines.parts.input = std::move(input);
  return old;
}
