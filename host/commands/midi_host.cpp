/*
 * Carries MIDI bytes between the machine and the instrument's connections for one run. Bytes the
 * machine sends pass through a MessageFanout, which assembles them into whole messages and hands
 * each to the attached writers and, for the board's line, to the synth or port. Bytes coming from
 * the instrument are drained when the machine asks, and go to a third fan-out that feeds only the
 * log. Open creates the parts first and attaches them to the fan-outs last. Close flushes the
 * fan-outs before finishing what they feed, and the destructor runs it if nobody else did.
 */
#include "host/commands/midi_host.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "host/instrument/fluid_synth.h"
#include "host/capture/midi_log.h"
#include "formats/midi_messages.h"
#include "host/instrument/rtmidi_ports.h"
#include "host/instrument/serial_port.h"
#include "host/capture/smf_writer.h"
#include "host/capture/wav_renderer.h"

namespace {

void Warn(const std::string& text) { std::fprintf(stderr, "tavik: warning: %s\n", text.c_str()); }

// One line of bytes to whole messages, each handed to every sink.
class MessageFanout {
 public:
  // A null sink is dropped, so Open can pass the get() of a part that was not asked for. The
  // pointer is not owned and must stay valid through the last Push or Flush.
  void Add(MidiMessageSink* sink) {
    if (sink) sinks_.push_back(sink);
  }
  void Push(uint64_t time_us, uint8_t byte) {
    // A message carries the time of the byte that completed it: if a note-on's bytes come at 1000,
    // 1320 and 1640, every sink gets it at 1640.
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

// The adapters below hold a reference to this object and the fan-outs hold raw pointers to its
// writers, so it must keep its address. MidiHost therefore holds it by unique_ptr.
struct MidiHost::Parts {
  // The instrument's bytes from the board's line.
  class Sink : public MidiSink {
   public:
    explicit Sink(Parts& parts) : parts_(parts) {}
    void SendByte(uint64_t time_us, uint8_t byte) override {
      // Remembered so that the destructor has an end time to close with when Close was not called.
      parts_.lastTime_us = time_us;
      parts_.boardLine.Push(time_us, byte);
    }
    void Close(uint64_t time_us) override { parts_.Close(time_us); }

   private:
    Parts& parts_;
  };

  // The --midi-in port, drained at the machine's polls (its thread wakes the machine).
  class PortInput : public InputSource {
   public:
    explicit PortInput(Parts& parts) : parts_(parts) {}
    void Poll(uint64_t now_us, InputSink& machine) override {
      bytes_.clear();
      // The bytes are not pushed to the received fan-out here; for port input that happens only
      // through the sink received() gives out. Serial::DrainAt, by contrast, pushes its own.
      if (parts_.input && parts_.input->Drain(bytes_)) machine.MidiIn(now_us, bytes_);
    }
    bool Live() const override { return parts_.input != nullptr; }

   private:
    Parts& parts_;
    std::vector<uint8_t> bytes_;
  };

  // What the machine was handed from the instrument.
  class Received : public MidiSink {
   public:
    explicit Received(Parts& parts) : parts_(parts) {}
    void SendByte(uint64_t time_us, uint8_t byte) override { parts_.received.Push(time_us, byte); }

   private:
    Parts& parts_;
  };

  // The serial line, with what passes it kept as the board's line is.
  class Serial : public ByteStream {
   public:
    explicit Serial(Parts& parts) : parts_(parts) {}
    void WriteAt(uint64_t now_us, uint8_t byte) override {
      parts_.lastTime_us = now_us;
      // Needs an open port: serial() gives this object out only while there is one, and Close ends
      // it.
      parts_.serialPort->Write(byte);
      parts_.serialLine.Push(now_us, byte);
    }
    bool DrainAt(uint64_t now_us, std::vector<uint8_t>& out) override {
      // The caller's buffer may already hold bytes, and only the new ones are kept and counted.
      // With 2 bytes there and 3 arriving, indexes 2 to 4 are pushed and the result is true.
      size_t before = out.size();
      parts_.serialPort->Drain(out);
      for (size_t i = before; i < out.size(); ++i) parts_.received.Push(now_us, out[i]);
      return out.size() > before;
    }

   private:
    Parts& parts_;
  };

  // True when every output file was written whole.
  bool Close(uint64_t now_us) {
    // A repeated call, such as the destructor's after an explicit Close, changes nothing and gives
    // the first result.
    if (closed) return outputsWhole;
    closed = true;
    // The assemblers are flushed while their sinks still take messages; after the Finish calls
    // below, a last message would come too late for the files.
    boardLine.Flush(now_us);
    serialLine.Flush(now_us);
    received.Flush(now_us);
    if (log) log->Finish();
    if (smf) smf->Finish(now_us);
    if (wav) wav->Finish(now_us);
    if (live) live->Finish(now_us);
    if (port) port->Finish(now_us);
    input.reset();
    serialPort.reset();
    // Only the three file writers count towards the result; the synth and the port have no say in
    // it.
    outputsWhole = !(log && log->failed()) && !(smf && smf->failed()) && !(wav && wav->failed());
    return outputsWhole;
  }

  std::string outputName = "none";
  std::unique_ptr<MidiLog> log;
  std::unique_ptr<SmfWriter> smf;
  std::unique_ptr<WavRenderer> wav;
  std::unique_ptr<LiveSynth> live;
  std::unique_ptr<RtMidiOutput> port;
  std::unique_ptr<RtMidiInput> input;
  std::unique_ptr<SerialPort> serialPort;

  MessageFanout boardLine, serialLine, received;
  uint64_t lastTime_us = 0;
  bool closed = false;
  bool outputsWhole = true;
  Sink sink{*this};
  PortInput portInput{*this};
  Received receivedBytes{*this};
  Serial serial{*this};
};

MidiHost::MidiHost() : parts_(std::make_unique<Parts>()) {}

// Also runs when Open gives up halfway, so files already created are finished, at time 0 as
// nothing was sent yet.
MidiHost::~MidiHost() { parts_->Close(parts_->lastTime_us); }

std::unique_ptr<MidiHost> MidiHost::Open(const MidiHostOptions& options, std::string& error) {
  error.clear();
  // The constructor is private, which std::make_unique could not reach.
  std::unique_ptr<MidiHost> host(new MidiHost());
  Parts& parts = *host->parts_;

  // The output: what was asked for, else the synth when it can sound (real time only). With
  // --serial the instrument is on the serial line, so a synth that cannot be had is no news: the
  // board's output (which the program may not use at all) then goes nowhere without a word.
  const bool instrumentOnSerial = !options.serial.empty();
  std::string target = options.outGiven ? options.out : "";
  // An empty name given on the command line means "none", not the default synth.
  if (target.empty() && options.outGiven) target = "none";
  if (target.empty()) {
    if (!options.realTime) {
      target = "none";  // virtual time runs faster than sound; --render-wav hears it
    } else if (!ChooseSoundfont(options.soundfont, error).empty()) {
      target = "synth";
    } else {
      if (!instrumentOnSerial)
        Warn(error + "; MIDI output goes nowhere (name a port with --midi-out)");
      // The lookup's failure is not fatal here, so its text must not remain in error when Open
      // succeeds.
      error.clear();
      target = "none";
    }
  }
  if (target == "synth") {
    // Looked up here as well because a target of "synth" from the command line skipped the lookup
    // above.
    std::string soundfont = ChooseSoundfont(options.soundfont, error);
    if (soundfont.empty()) return nullptr;
    parts.live = LiveSynth::Create(soundfont, error, options.audioDriver);
    if (!parts.live) {
      // A synth asked for by name is an error when it cannot start. One chosen by default is given
      // up, and outputName stays "none".
      if (options.outGiven) return nullptr;
      if (!instrumentOnSerial) Warn(error + "; MIDI output goes nowhere");
      error.clear();
    } else {
      parts.outputName = "synth";
    }
  } else if (target != "none") {
    MidiPortList ports = EnumerateMidiPorts(true);
    const MidiPortEntry* chosen = ChooseMidiPort(ports, target, true, error);
    if (!chosen) return nullptr;
    parts.port = RtMidiOutput::Open(*chosen, error);
    if (!parts.port) return nullptr;
    parts.outputName = chosen->name;
  }

  if (!options.in.empty()) {
    MidiPortList ports = EnumerateMidiPorts(false);
    const MidiPortEntry* chosen = ChooseMidiPort(ports, options.in, false, error);
    if (!chosen) return nullptr;
    parts.input = RtMidiInput::Open(*chosen, error);
    if (!parts.input) return nullptr;
  }
  if (!options.serial.empty()) {
    parts.serialPort = SerialPort::Open(options.serial, error);
    if (!parts.serialPort) return nullptr;
  }
  if (!options.midiLog.empty()) {
    parts.log = MidiLog::Create(options.midiLog, error);
    if (!parts.log) return nullptr;
  }
  if (!options.recordSmf.empty()) {
    parts.smf = SmfWriter::Create(options.recordSmf, error);
    if (!parts.smf) return nullptr;
  }
  if (!options.renderWav.empty()) {
    // Rendering needs a font whatever the output is, so with --midi-out none a missing font still
    // makes Open fail.
    std::string soundfont = ChooseSoundfont(options.soundfont, error);
    if (soundfont.empty()) return nullptr;
    parts.wav = WavRenderer::Create(options.renderWav, soundfont, error);
    if (!parts.wav) return nullptr;
  }

  // What was sent is kept from both lines; only the board's goes to --midi-out (the serial line
  // is the instrument's own connection).
  for (MessageFanout* line : {&parts.boardLine, &parts.serialLine}) {
    // The log is checked because out() is called on it; the other two may be null, which Add
    // ignores.
    if (parts.log) line->Add(&parts.log->out());
    line->Add(parts.smf.get());
    line->Add(parts.wav.get());
  }
  // At most one of these two is set, as the target was either the synth or a port.
  parts.boardLine.Add(parts.live.get());
  parts.boardLine.Add(parts.port.get());
  if (parts.log) parts.received.Add(&parts.log->in());
  return host;
}

MidiSink* MidiHost::sink() { return &parts_->sink; }
InputSource* MidiHost::input() { return parts_->input ? &parts_->portInput : nullptr; }
MidiSink* MidiHost::received() { return &parts_->receivedBytes; }
ByteStream* MidiHost::serial() { return parts_->serialPort ? &parts_->serial : nullptr; }
void MidiHost::SetWake(std::function<void()> wake) {
  // Reaches only the connections open at this moment, so it has to be called after Open and before
  // Close.
  if (parts_->input) parts_->input->SetWake(wake);
  if (parts_->serialPort) parts_->serialPort->SetWake(wake);
}
const std::string& MidiHost::outputName() const { return parts_->outputName; }
bool MidiHost::Close(uint64_t now_us) { return parts_->Close(now_us); }

int ListMidiPorts(std::ostream& out) {
  for (bool outputs : {true, false}) {
    MidiPortList list = EnumerateMidiPorts(outputs);
    out << "MIDI " << (outputs ? "outputs" : "inputs") << " (--midi-" << (outputs ? "out" : "in")
        << "):\n";
    for (size_t i = 0; i < list.ports.size(); ++i) {
      out << "  " << i << "  " << list.ports[i].name << "  (" << list.ports[i].systemName << ")\n";
    }
    // For outputs "none" is listed as a name --midi-out accepts; for inputs it only says that the
    // list is empty.
    if (outputs) {
      std::string soundfont = DefaultSoundfont();
      out << "  synth  the built-in synth ("
          << (soundfont.empty() ? std::string("no sound font installed") : soundfont) << ")\n";
      out << "  none  nothing\n";
    } else if (list.ports.empty()) {
      out << "  none\n";
    }
    for (const std::string& missing : list.missing) out << "  (" << missing << ")\n";
  }
  return 0;
}
