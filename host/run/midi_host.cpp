#include "host/run/midi_host.h"

#include <vector>

namespace {

// One line of bytes to whole messages, each handed to every sink.
class MessageFanout {
 public:
  void Add(MidiMessageSink* sink) {
    if (sink) sinks_.push_back(sink);
  }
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

}  // namespace

struct MidiHost::Lines {
  // The instrument's bytes from the board's line.
  class Sink : public MidiSink {
   public:
    explicit Sink(Lines& lines) : lines_(lines) {}
    void SendByte(uint64_t time_us, uint8_t byte) override {
      lines_.lastTime_us = time_us;
      lines_.boardLine.Push(time_us, byte);
    }
    void Close(uint64_t time_us) override { lines_.Close(time_us); }

   private:
    Lines& lines_;
  };

  // The input port, drained at the machine's polls (its thread wakes the machine).
  class PortInput : public InputSource {
   public:
    explicit PortInput(Lines& lines) : lines_(lines) {}
    void Poll(uint64_t now_us, InputSink& machine) override {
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
      size_t before = out.size();
      lines_.parts.serial->Drain(out);
      for (size_t i = before; i < out.size(); ++i) lines_.received.Push(now_us, out[i]);
      return out.size() > before;
    }

   private:
    Lines& lines_;
  };

  explicit Lines(MidiParts made) : parts(std::move(made)) {
    for (MessageFanout* line : {&boardLine, &serialLine})
      for (const std::unique_ptr<MidiKeeper>& keeper : parts.keepers) line->Add(&keeper->Sent());
    boardLine.Add(parts.instrument.get());
    for (const std::unique_ptr<MidiKeeper>& keeper : parts.keepers)
      received.Add(keeper->Received());
  }

  // True when every output file was written whole.
  bool Close(uint64_t now_us) {
    if (closed) return outputsWhole;
    closed = true;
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
  MessageFanout boardLine, serialLine, received;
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
MidiSink* MidiHost::received() { return &lines_->receivedBytes; }
ByteStream* MidiHost::serial() { return lines_->parts.serial ? &lines_->serial : nullptr; }
void MidiHost::SetWake(std::function<void()> wake) {
  if (lines_->parts.input) lines_->parts.input->SetWake(wake);
  if (lines_->parts.serial) lines_->parts.serial->SetWake(wake);
}
const std::string& MidiHost::outputName() const { return lines_->parts.outputName; }
bool MidiHost::Close(uint64_t now_us) { return lines_->Close(now_us); }
