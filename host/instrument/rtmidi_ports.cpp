/*
 * Lists, chooses and opens MIDI ports through RtMidi, on ALSA and JACK only, and carries bytes
 * between them and the program. EnumerateMidiPorts collects the ports and the reasons a system has
 * none to offer, ChooseMidiPort picks an entry from that list, and Open connects to it. Each open
 * port gives RtMidi a plain pointer to itself for the callbacks. Output stops sending at its first
 * failure; input gathers bytes under mutex_ until Drain takes them.
 */
#include "host/instrument/rtmidi_ports.h"

#include <chrono>
#include <thread>

#include <jack/jack.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace {

constexpr const char* kClientName = "tavik";

void QuietJack(const char* message) { (void)message; }

// libjack reports on stderr by default, also for a server that is simply not running.
void SilenceJack() {
  // The handlers apply to the whole process, so setting them once is enough.
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_error_function(QuietJack);
    jack_set_info_function(QuietJack);
  });
}

// RtMidi's back ends print their own warnings while they look for their system, so each system
// is probed first and asked only when it is there.
bool AlsaSequencerThere() { return access("/dev/snd/seq", R_OK | W_OK) == 0; }

}  // namespace

// Opens a short-lived client to see whether a server answers. JackNoStartServer matters: without
// it libjack may start a server itself, and the question would change the answer.
bool JackServerRunning() {
  SilenceJack();
  jack_status_t status{};
  jack_client_t* client = jack_client_open("tavik-probe", JackNoStartServer, &status);
  if (client == nullptr) return false;
  jack_client_close(client);
  return true;
}

namespace {

void QuietRtMidi(RtMidiError::Type type, const std::string& text, void* data) {
  (void)type;
  (void)text;
  (void)data;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes of non-ASCII names can be.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The numbers shown are positions in list.ports, the same ones ChooseMidiPort accepts.
std::string Describe(const MidiPortList& list, bool outputs) {
  std::string text;
  if (list.ports.empty()) {
    text = std::string("there are no MIDI ") + (outputs ? "output" : "input") + " ports";
  } else {
    text = std::string("the MIDI ") + (outputs ? "output" : "input") + " ports are:";
    for (size_t i = 0; i < list.ports.size(); ++i) {
      text += (i ? ", " : " ") + std::to_string(i) + " \"" + list.ports[i].name + "\" (" +
              list.ports[i].systemName + ")";
    }
  }
  for (const std::string& missing : list.missing) text += "; " + missing;
  if (outputs) text += "; or synth (the built-in synth) or none";
  return text;
}

}  // namespace

MidiPortList EnumerateMidiPorts(bool outputs) {
  MidiPortList list;
  std::vector<RtMidi::Api> apis;
  RtMidi::getCompiledApi(apis);
  for (RtMidi::Api api : apis) {
    std::string system = RtMidi::getApiDisplayName(api);
    if (api == RtMidi::LINUX_ALSA && !AlsaSequencerThere()) {
      list.missing.push_back("no ALSA sequencer (/dev/snd/seq)");
      continue;
    }
    if (api == RtMidi::UNIX_JACK && !JackServerRunning()) {
      list.missing.push_back("no JACK server running");
      continue;
    }
    // Other back ends compiled into RtMidi are passed over without a note in missing.
    if (api != RtMidi::LINUX_ALSA && api != RtMidi::UNIX_JACK) continue;
    try {
      // Only one of the two is filled. They own the client, so it is closed at the end of each
      // turn, also when something throws; probe merely borrows it.
      std::unique_ptr<RtMidiOut> probeOut;
      std::unique_ptr<RtMidiIn> probeIn;
      RtMidi* probe;
      if (outputs) {
        probeOut = std::make_unique<RtMidiOut>(api, kClientName);
        probe = probeOut.get();
      } else {
        probeIn = std::make_unique<RtMidiIn>(api, kClientName);
        probe = probeIn.get();
      }
      // The constructors run before this is set, so their errors still throw and end in the catch
      // below.
      probe->setErrorCallback(QuietRtMidi, nullptr);
      unsigned count = probe->getPortCount();
      for (unsigned i = 0; i < count; ++i) {
        std::string name = probe->getPortName(i);
        // Here i counts within one system, while users count through the whole list: after two
        // ALSA ports, the first JACK port has index 0 but is number 2.
        if (!name.empty()) list.ports.push_back({api, i, name, system});
      }
    } catch (const RtMidiError& e) {
      // A system that fails becomes a note in the list, and the loop goes on to the next one.
      list.missing.push_back(system + ": " + e.getMessage());
    }
  }
  return list;
}

// The result points into list, so it is valid only while the list lives unchanged. On failure it
// is nullptr and error names the choices; on success error is left alone.
const MidiPortEntry* ChooseMidiPort(const MidiPortList& list, const std::string& wanted,
                                    bool outputs, std::string& error) {
  // At most five digits count as a number, which keeps stoul from overflowing; a longer run of
  // digits is matched as a name.
  bool number = !wanted.empty() && wanted.size() < 6;
  for (char c : wanted) number &= std::isdigit(static_cast<unsigned char>(c)) != 0;
  if (number) {
    size_t index = std::stoul(wanted);
    // A number past the end goes straight to the error and is not tried as a name: with three
    // ports, "7" fails even if a name contains a 7.
    if (index < list.ports.size()) return &list.ports[index];
  } else {
    // A whole name first (as tavik.conf keeps it): "Piano" is not "Piano 2" when both are there.
    std::string part = Lower(wanted);
    for (const MidiPortEntry& port : list.ports) {
      if (Lower(port.name) == part) return &port;
    }
    // Several names may contain the text; the first in list order wins.
    for (const MidiPortEntry& port : list.ports) {
      if (Lower(port.name).find(part) != std::string::npos) return &port;
    }
  }
  error = std::string("no MIDI ") + (outputs ? "output" : "input") + " port \"" + wanted +
          "\"; " + Describe(list, outputs);
  return nullptr;
}

// ---- Output -------------------------------------------------------------------------------------

std::unique_ptr<RtMidiOutput> RtMidiOutput::Open(const MidiPortEntry& port, std::string& error) {
  std::unique_ptr<RtMidiOutput> output(new RtMidiOutput());
  output->portName_ = port.name;
  try {
    output->out_ = std::make_unique<RtMidiOut>(port.api, kClientName);
    // The object's address stays the same when the unique_ptr is returned, so the callback's
    // pointer remains good. It is set before openPort so that OnError hears of a failed opening.
    output->out_->setErrorCallback(OnError, output.get());
    output->out_->openPort(port.index, "out");
  } catch (const RtMidiError& e) {
    error = "cannot open the MIDI output port \"" + port.name + "\": " + e.getMessage();
    return nullptr;
  }
  if (!output->out_->isPortOpen() || output->failed_) {
    error = "cannot open the MIDI output port \"" + port.name + "\"" +
            (output->openError_.empty() ? "" : ": " + output->openError_);
    return nullptr;
  }
  // From here on OnError treats an error as the failure of a working port and passes it to Fail,
  // instead of keeping it for Open.
  output->opening_ = false;
  // JACK makes the connection to the port at one of its next periods; a message sent before
  // then is lost. Give it a few periods before the first byte (the set-up file's) goes out.
  if (port.api == RtMidi::UNIX_JACK) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return output;
}

RtMidiOutput::~RtMidiOutput() { Finish(0); }

void RtMidiOutput::OnError(RtMidiError::Type type, const std::string& text, void* self) {
  auto* output = static_cast<RtMidiOutput*>(self);
  bool warning = type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING;
  if (output->opening_) {
    // With an error callback RtMidi reports instead of throwing; the open looks at this.
    output->openError_ = text;
    if (!warning) output->failed_ = true;
    return;
  }
  if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) {
    // ALSA reports a vanished port as a warning of the send.
    if (text.find("error sending") == std::string::npos) return;
  }
  static_cast<RtMidiOutput*>(self)->Fail(text);
}

// Failure is final: the first one prints the warning, later ones return at once, Message sends
// nothing more and Finish skips its wait.
void RtMidiOutput::Fail(const std::string& text) {
  if (failed_) return;
  failed_ = true;
  std::fprintf(stderr, "tavik: warning: the MIDI output port \"%s\" failed (%s); MIDI output is "
               "dropped from here on\n", portName_.c_str(), text.c_str());
}

void RtMidiOutput::Message(uint64_t time_us, const MidiMessage& message) {
  (void)time_us;
  if (failed_ || !out_ || message.status == 0) return;
  std::vector<uint8_t> full = message.Full();
  scratch_.assign(full.begin(), full.end());
  try {
    out_->sendMessage(&scratch_);
  } catch (const RtMidiError& e) {
    // A failed send can arrive here or through OnError; the check in Fail keeps it to one warning.
    Fail(e.getMessage());
  }
}

// May be called more than once, as the destructor calls it too: with out_ reset, a second call
// returns at once and Message drops what it gets.
void RtMidiOutput::Finish(uint64_t time_us) {
  (void)time_us;
  if (!out_) return;
  // JACK hands messages over at its next period boundaries: give the last ones (all notes off)
  // a few periods to leave before the port goes.
  if (!failed_) std::this_thread::sleep_for(std::chrono::milliseconds(60));
  // Errors in closing are swallowed, since an exception leaving the destructor would end the
  // program.
  try {
    out_->closePort();
  } catch (const RtMidiError&) {
  }
  out_.reset();
}

// ---- Input --------------------------------------------------------------------------------------

std::unique_ptr<RtMidiInput> RtMidiInput::Open(const MidiPortEntry& port, std::string& error) {
  std::unique_ptr<RtMidiInput> input(new RtMidiInput());
  input->portName_ = port.name;
  try {
    input->in_ = std::make_unique<RtMidiIn>(port.api, kClientName);
    input->in_->setErrorCallback(OnError, input.get());
    // The three flags stand for system exclusive, timing and active sensing messages, which RtMidi
    // leaves out by default.
    input->in_->ignoreTypes(false, false, false);  // the program sees every byte the line carries
    // Set before openPort, so that the first bytes go to OnMessage and not to RtMidi's own queue.
    input->in_->setCallback(OnMessage, input.get());
    input->in_->openPort(port.index, "in");
  } catch (const RtMidiError& e) {
    error = "cannot open the MIDI input port \"" + port.name + "\": " + e.getMessage();
    return nullptr;
  }
  // OnError sets warned_ and has already printed the reason, so this text does not repeat it.
  if (!input->in_->isPortOpen() || input->warned_) {
    error = "cannot open the MIDI input port \"" + port.name + "\"";
    return nullptr;
  }
  return input;
}

RtMidiInput::~RtMidiInput() {
  if (!in_) return;
  try {
    // The callback is removed first, so that RtMidi stops handing messages to this object before
    // the port closes.
    in_->cancelCallback();
    in_->closePort();
  } catch (const RtMidiError&) {
  }
}

// Takes the lock because OnMessage reads wake_ on RtMidi's thread. An empty function turns waking
// off.
void RtMidiInput::SetWake(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = std::move(wake);
}

void RtMidiInput::OnMessage(double delta_s, std::vector<unsigned char>* message, void* self) {
  (void)delta_s;
  auto* input = static_cast<RtMidiInput*>(self);
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(input->mutex_);
    // Messages are joined into one run of bytes without their times or boundaries; the reader has
    // to tell them apart by the bytes themselves.
    input->waiting_.insert(input->waiting_.end(), message->begin(), message->end());
    wake = input->wake_;
  }
  // Called after the lock is released, because a wake function that calls Drain would otherwise
  // wait for mutex_ forever. The local copy also stays valid if SetWake replaces wake_ meanwhile.
  if (wake) wake();
}

void RtMidiInput::OnError(RtMidiError::Type type, const std::string& text, void* self) {
  auto* input = static_cast<RtMidiInput*>(self);
  // Warnings are ignored, and only the first real error is printed.
  if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING || input->warned_) return;
  input->warned_ = true;
  std::fprintf(stderr, "tavik: warning: the MIDI input port \"%s\" failed (%s)\n",
               input->portName_.c_str(), text.c_str());
}

// Appends the waiting bytes to out in the order they came, keeping what out already holds. Returns
// false, with out untouched, when nothing has arrived since the last call.
bool RtMidiInput::Drain(std::vector<uint8_t>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (waiting_.empty()) return false;
  out.insert(out.end(), waiting_.begin(), waiting_.end());
  waiting_.clear();
  return true;
}
