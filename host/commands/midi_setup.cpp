#include "host/commands/midi_setup.h"

#include <cstdio>

#include "host/capture/midi_log.h"
#include "host/capture/smf_writer.h"
#include "host/capture/wav_renderer.h"
#include "host/instrument/fluid_synth.h"
#include "host/instrument/rtmidi_ports.h"
#include "host/instrument/serial_port.h"

namespace {

void Warn(const std::string& text) { std::fprintf(stderr, "tavik: warning: %s\n", text.c_str()); }

// The instrument's input port and serial line as the run sees them.
template <class Port, class Interface>
class ArrivingFrom : public Interface {
 public:
  explicit ArrivingFrom(std::unique_ptr<Port> port) : port_(std::move(port)) {}
  bool Drain(std::vector<uint8_t>& out) override { return port_->Drain(out); }
  void SetWake(std::function<void()> wake) override { port_->SetWake(std::move(wake)); }

 protected:
  std::unique_ptr<Port> port_;
};
using PortBytes = ArrivingFrom<RtMidiInput, ArrivingBytes>;

class SerialBytes : public ArrivingFrom<SerialPort, SerialLine> {
 public:
  using ArrivingFrom::ArrivingFrom;
  void Write(uint8_t byte) override { port_->Write(byte); }
};

// Capture's writers as the run's keepers: the MIDI log both ways, a file of what was sent.
class KeptLog : public MidiKeeper {
 public:
  explicit KeptLog(std::unique_ptr<MidiLog> log) : log_(std::move(log)) {}
  MidiMessageSink& Sent() override { return log_->out(); }
  MidiMessageSink* Received() override { return &log_->in(); }
  void Finish(uint64_t) override { log_->Finish(); }
  bool Whole() const override { return !log_->failed(); }

 private:
  std::unique_ptr<MidiLog> log_;
};

template <class Writer>
class KeptFile : public MidiKeeper {
 public:
  explicit KeptFile(std::unique_ptr<Writer> writer) : writer_(std::move(writer)) {}
  MidiMessageSink& Sent() override { return *writer_; }
  void Finish(uint64_t now_us) override { writer_->Finish(now_us); }
  bool Whole() const override { return !writer_->failed(); }

 private:
  std::unique_ptr<Writer> writer_;
};

// The output asked for: what --midi-out names, else the synth when it can sound (real time
// only). With --serial the instrument is on the serial line, so a synth that cannot be had is
// no news: the board's output (which the program may not use at all) then goes nowhere
// without a word.
std::string OutputTarget(const MidiHostOptions& options, std::string& error) {
  const bool instrumentOnSerial = !options.serial.empty();
  std::string target = options.outGiven ? options.out : "";
  if (target.empty() && options.outGiven) target = "none";
  if (!target.empty()) return target;
  // Virtual time runs faster than sound; --render-wav hears it.
  if (!options.realTime) return "none";
  if (!ChooseSoundfont(options.soundfont, error).empty()) return "synth";
  if (!instrumentOnSerial) Warn(error + "; MIDI output goes nowhere (name a port with --midi-out)");
  error.clear();
  return "none";
}

bool MakeOutput(const MidiHostOptions& options, MidiParts& parts, std::string& error) {
  const std::string target = OutputTarget(options, error);
  if (target == "synth") {
    std::string soundfont = ChooseSoundfont(options.soundfont, error);
    if (soundfont.empty()) return false;
    std::unique_ptr<LiveSynth> live = LiveSynth::Create(soundfont, error, options.audioDriver);
    if (!live) {
      if (options.outGiven) return false;
      if (options.serial.empty()) Warn(error + "; MIDI output goes nowhere");
      error.clear();
      return true;
    }
    parts.instrument = std::move(live);
    parts.outputName = "synth";
  } else if (target != "none") {
    MidiPortList ports = EnumerateMidiPorts(true);
    const MidiPortEntry* chosen = ChooseMidiPort(ports, target, true, error);
    if (!chosen) return false;
    parts.instrument = RtMidiOutput::Open(*chosen, error);
    if (!parts.instrument) return false;
    parts.outputName = chosen->name;
  }
  return true;
}

bool MakeConnections(const MidiHostOptions& options, MidiParts& parts, std::string& error) {
  if (!options.in.empty()) {
    MidiPortList ports = EnumerateMidiPorts(false);
    const MidiPortEntry* chosen = ChooseMidiPort(ports, options.in, false, error);
    if (!chosen) return false;
    std::unique_ptr<RtMidiInput> input = RtMidiInput::Open(*chosen, error);
    if (!input) return false;
    parts.input = std::make_unique<PortBytes>(std::move(input));
  }
  if (!options.serial.empty()) {
    std::unique_ptr<SerialPort> serial = SerialPort::Open(options.serial, error);
    if (!serial) return false;
    parts.serial = std::make_unique<SerialBytes>(std::move(serial));
  }
  return true;
}

bool MakeKeepers(const MidiHostOptions& options, MidiParts& parts, std::string& error) {
  if (!options.midiLog.empty()) {
    std::unique_ptr<MidiLog> log = MidiLog::Create(options.midiLog, error);
    if (!log) return false;
    parts.keepers.push_back(std::make_unique<KeptLog>(std::move(log)));
  }
  if (!options.recordSmf.empty()) {
    std::unique_ptr<SmfWriter> smf = SmfWriter::Create(options.recordSmf, error);
    if (!smf) return false;
    parts.keepers.push_back(std::make_unique<KeptFile<SmfWriter>>(std::move(smf)));
  }
  if (!options.renderWav.empty()) {
    std::string soundfont = ChooseSoundfont(options.soundfont, error);
    if (soundfont.empty()) return false;
    SoundTags tags;
    for (const auto& [field, text] : options.renderTags)
      (field == "title" ? tags.title : field == "comment" ? tags.comment
                                     : field == "album"   ? tags.album
                                                          : tags.trackNumber) = text;
    std::unique_ptr<WavRenderer> wav = WavRenderer::Create(options.renderWav, soundfont, tags, error);
    if (!wav) return false;
    parts.keepers.push_back(std::make_unique<KeptFile<WavRenderer>>(std::move(wav)));
  }
  return true;
}

}  // namespace

std::unique_ptr<MidiHost> OpenMidiHost(const MidiHostOptions& options, std::string& error) {
  error.clear();
  MidiParts parts;
  const bool made = MakeOutput(options, parts, error) && MakeConnections(options, parts, error) &&
                    MakeKeepers(options, parts, error);
  // Parts made before one that failed end as at the end of a run: their files are finished.
  auto host = std::make_unique<MidiHost>(std::move(parts));
  if (!made) return nullptr;
  return host;
}

int ListMidiPorts(std::ostream& out) {
  for (bool outputs : {true, false}) {
    MidiPortList list = EnumerateMidiPorts(outputs);
    out << "MIDI " << (outputs ? "outputs" : "inputs") << " (--midi-" << (outputs ? "out" : "in")
        << "):\n";
    for (size_t i = 0; i < list.ports.size(); ++i) {
      out << "  " << i << "  " << list.ports[i].name << "  (" << list.ports[i].systemName << ")\n";
    }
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
