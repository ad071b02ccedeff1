#include "host/commands/midi_setup.h"

#include <cstdio>

#include "host/capture/midi_log.h"
#include "host/capture/smf_writer.h"
#include "host/capture/wav_renderer.h"
#include "host/instrument/fluid_synth.h"
#include "host/instrument/rtmidi_ports.h"
#include "host/instrument/serial_port.h"
#include "host/instrument/soundfont_lookup.h"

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

// The sound font of a run, chosen once (so a warning about tavik.conf's is said once).
class FontChoice {
 public:
  explicit FontChoice(const MidiHostOptions& options) : options_(options) {}
  const std::string& Get(std::string& error) {
    if (!chosen_) {
      path_ = SoundfontFor(options_, error_);
      chosen_ = true;
    }
    if (path_.empty()) error = error_;
    return path_;
  }

 private:
  const MidiHostOptions& options_;
  bool chosen_ = false;
  std::string path_, error_;
};

// The output asked for: what --midi-out (or tavik.conf) names, else the synth when it can sound
// (real time only). With --serial the instrument is on the serial line, so a synth that cannot
// be had is no news: the board's output (which the program may not use at all) then goes
// nowhere without a word.
std::string OutputTarget(const MidiHostOptions& options, FontChoice& font, std::string& error) {
  const bool instrumentOnSerial = !options.serial.empty();
  std::string target = options.outGiven ? options.out : "";
  if (target.empty() && options.outGiven) target = "none";
  if (!target.empty()) return target;
  // Virtual time runs faster than sound; --render-wav hears it.
  if (!options.realTime) return "none";
  if (!font.Get(error).empty()) return "synth";
  if (!instrumentOnSerial) Warn(error + "; MIDI output goes nowhere (name a port with --midi-out)");
  error.clear();
  return "none";
}

// The synth, or nothing with a warning when it cannot sound here and nobody asked for it.
bool MakeSynth(const MidiHostOptions& options, FontChoice& font, MidiParts& parts, std::string& error) {
  const std::string& soundfont = font.Get(error);
  if (soundfont.empty()) return false;
  std::unique_ptr<LiveSynth> live = LiveSynth::Create(soundfont, error, options.audio);
  if (!live) {
    if (options.outGiven && options.outWhere.empty()) return false;
    if (options.serial.empty()) Warn(error + "; MIDI output goes nowhere");
    error.clear();
    return true;
  }
  parts.instrument = std::move(live);
  parts.outputName = "synth";
  return true;
}

bool MakeOutput(const MidiHostOptions& options, FontChoice& font, MidiParts& parts, std::string& error) {
  const std::string target = OutputTarget(options, font, error);
  if (target == "synth") return MakeSynth(options, font, parts, error);
  if (target == "none") return true;
  parts.instrument = OpenOutput(target, "", options.audio, parts.outputName, error);
  if (parts.instrument) return true;
  if (options.outWhere.empty()) return false;
  // tavik.conf's port is not plugged in: the run plays as if it named none.
  Warn(options.outWhere + ": " + error);
  error.clear();
  MidiHostOptions unnamed = options;
  unnamed.outGiven = false;
  unnamed.outWhere.clear();
  return MakeOutput(unnamed, font, parts, error);
}

bool MakeConnections(const MidiHostOptions& options, MidiParts& parts, std::string& error) {
  if (!options.in.empty()) {
    parts.input = OpenInput(options.in, parts.inputName, error);
    if (!parts.input && options.inWhere.empty()) return false;
    if (!parts.input) {
      Warn(options.inWhere + ": " + error);  // tavik.conf's port is not plugged in
      error.clear();
    }
  }
  if (!options.serial.empty()) {
    std::unique_ptr<SerialPort> serial = SerialPort::Open(options.serial, error);
    if (!serial) return false;
    parts.serial = std::make_unique<SerialBytes>(std::move(serial));
  }
  return true;
}

bool MakeKeepers(const MidiHostOptions& options, FontChoice& font, MidiParts& parts,
                 std::string& error) {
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
    const std::string& soundfont = font.Get(error);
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
  FontChoice font(options);
  const bool made = MakeOutput(options, font, parts, error) &&
                    MakeConnections(options, parts, error) && MakeKeepers(options, font, parts, error);
  // What the synth would play, for a change of output while the run goes on.
  std::string noFont;
  if (made && options.realTime) parts.soundfont = font.Get(noFont);
  // Parts made before one that failed end as at the end of a run: their files are finished.
  auto host = std::make_unique<MidiHost>(std::move(parts));
  if (!made) return nullptr;
  return host;
}

std::unique_ptr<MidiMessageSink> OpenOutput(const std::string& target, const std::string& soundfont,
                                            const SynthAudio& audio, std::string& name, std::string& error) {
  if (target == "synth") {
    std::unique_ptr<LiveSynth> live = LiveSynth::Create(soundfont, error, audio);
    if (live) name = "synth";
    return live;
  }
  MidiPortList ports = EnumerateMidiPorts(true);
  const MidiPortEntry* chosen = ChooseMidiPort(ports, target, true, error);
  std::unique_ptr<RtMidiOutput> port = chosen ? RtMidiOutput::Open(*chosen, error) : nullptr;
  if (port) name = chosen->name;
  return port;
}

std::unique_ptr<ArrivingBytes> OpenInput(const std::string& source, std::string& name, std::string& error) {
  MidiPortList ports = EnumerateMidiPorts(false);
  const MidiPortEntry* chosen = ChooseMidiPort(ports, source, false, error);
  std::unique_ptr<RtMidiInput> input = chosen ? RtMidiInput::Open(*chosen, error) : nullptr;
  if (!input) return nullptr;
  name = chosen->name;
  return std::make_unique<PortBytes>(std::move(input));
}

std::string SoundfontFor(const MidiHostOptions& options, std::string& error) {
  return ChooseSoundfont({options.soundfont, options.settingsSoundfont, options.settingsSoundfontWhere},
                         error, Warn);
}

int ListMidiPorts(const MidiHostOptions& options, std::ostream& out) {
  std::string fontError;
  const std::string soundfont = SoundfontFor(options, fontError);
  for (bool outputs : {true, false}) {
    MidiPortList list = EnumerateMidiPorts(outputs);
    out << "MIDI " << (outputs ? "outputs" : "inputs") << " (--midi-" << (outputs ? "out" : "in")
        << "):\n";
    for (size_t i = 0; i < list.ports.size(); ++i) {
      out << "  " << i << "  " << list.ports[i].name << "  (" << list.ports[i].systemName << ")\n";
    }
    if (outputs) {
      out << "  synth  the built-in synth (" << (soundfont.empty() ? fontError : soundfont)
          << "; sound output " << ChosenAudioDriver(options.audio.driver) << ")\n";
      out << "  none  nothing\n";
    } else if (list.ports.empty()) {
      out << "  none\n";
    }
    for (const std::string& missing : list.missing) out << "  (" << missing << ")\n";
  }
  const std::vector<InstalledSoundfont> installed = InstalledSoundfonts();
  out << "Sound fonts installed (--soundfont), best first:\n";
  for (const InstalledSoundfont& font : installed) out << "  " << font.path << "  (" << font.package << ")\n";
  if (installed.empty()) out << "  none\n";
  return 0;
}
