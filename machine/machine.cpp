#include "machine/machine.h"

#include <algorithm>
#include <stdexcept>

namespace {

Machine* current = nullptr;

constexpr uint64_t kPumpInterval_us = 16'000;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kAllNotesOff = 0x7B;
constexpr uint8_t kDamperPedal = 0x40;

}  // namespace

// Stands between the devices and the instrument's connections: passes every byte on and notes
// the machine time it went by.
class Machine::ActivityWatch {
 public:
  ActivityWatch(Machine& machine, const MachineConfig& config)
      : sink_(*this, config.midiOut), source_(*this, config.midiIn), stream_(*this, config.serial),
        machine_(machine) {}
  MidiSink* out() { return sink_.next ? &sink_ : nullptr; }
  MidiSource* in() { return source_.next ? &source_ : nullptr; }
  ByteStream* serial() { return stream_.next ? &stream_ : nullptr; }

 private:
  bool Note() {
    machine_.lastActivity_us_ = machine_.clock.Now_us();
    return true;
  }
  struct Sink : MidiSink {
    Sink(ActivityWatch& w, MidiSink* n) : watch(w), next(n) {}
    void SendByte(uint64_t time_us, uint8_t byte) override {
      watch.Note();
      next->SendByte(time_us, byte);
    }
    void Close(uint64_t time_us) override { next->Close(time_us); }
    ActivityWatch& watch;
    MidiSink* next;
  };
  struct Source : MidiSource {
    Source(ActivityWatch& w, MidiSource* n) : watch(w), next(n) {}
    bool Drain(std::vector<uint8_t>& out) override { return next->Drain(out) && watch.Note(); }
    bool DrainAt(uint64_t now_us, std::vector<uint8_t>& out) override {
      return next->DrainAt(now_us, out) && watch.Note();
    }
    ActivityWatch& watch;
    MidiSource* next;
  };
  struct Stream : ByteStream {
    Stream(ActivityWatch& w, ByteStream* n) : watch(w), next(n) {}
    void Write(uint8_t byte) override {
      watch.Note();
      next->Write(byte);
    }
    void WriteAt(uint64_t now_us, uint8_t byte) override {
      watch.Note();
      next->WriteAt(now_us, byte);
    }
    bool Drain(std::vector<uint8_t>& out) override { return next->Drain(out) && watch.Note(); }
    bool DrainAt(uint64_t now_us, std::vector<uint8_t>& out) override {
      return next->DrainAt(now_us, out) && watch.Note();
    }
    ActivityWatch& watch;
    ByteStream* next;
  };
  Sink sink_;
  Source source_;
  Stream stream_;
  Machine& machine_;
};

Machine::Machine(MachineConfig config)
    : config_(std::move(config)),
      pic(bus),
      cpu(pic),
      pit(bus, pic),
      systemPort(bus),
      graphics(bus),
      console(textLayer),
      dos(cpu),
      mpu(bus, pic, clock),
      usart(bus, pic, pit, clock) {
  clock.Reset(config_.clockMode);
  pic.Reset();
  cpu.Reset();
  pit.Reset(config_.timerClock19968);
  systemPort.Reset(config_.timerClock19968);
  graphics.Reset();
  textLayer.Reset();
  keyboard.Reset(config_.fonts);
  console.Reset(config_.consoleOut, config_.consoleIsTerminal);
  farMemory.Reset(config_.memoryKb * 1024);
  exitHandlers.Reset();
  dos.Reset(config_.drives, config_.currentDrive);
  MidiSink* midiOut = config_.midiOut;
  MidiSource* midiIn = config_.midiIn;
  ByteStream* serial = config_.serial;
  if (config_.idleEnd_us != 0) {
    activity_ = std::make_unique<ActivityWatch>(*this, config_);
    midiOut = activity_->out();
    midiIn = activity_->in();
    serial = activity_->serial();
  }
  mpu.Reset(config_.boardPresent, config_.boardNeverAcknowledgesUart, midiOut, midiIn);
  usart.Reset(serial, midiOut, midiIn);
}

Machine::~Machine() {
  if (current == this) current = nullptr;
}

Machine& Machine::Current() {
  if (current == nullptr) throw std::logic_error("no machine is current");
  return *current;
}

bool Machine::HasCurrent() { return current != nullptr; }

void Machine::MakeCurrent() { current = this; }

void Machine::InterruptiblePoint(uint32_t cost_us) {
  uint64_t wake_us = std::min({pit.NextDeadline_us(), keyboard.NextRepeat_us(),
                               config_.keys ? config_.keys->NextDue_us() : UINT64_MAX,
                               config_.pump ? lastPump_us_ + kPumpInterval_us : UINT64_MAX,
                               config_.timeout_us ? config_.timeout_us : UINT64_MAX});
  clock.Spend(cost_us, wake_us);
  uint64_t now = clock.Now_us();

  AdvanceTimer(now);
  // Scripted keys first, so a key let go at the time of its repeat does not repeat once more.
  if (config_.keys) config_.keys->Poll(now, *this);
  keyboard.Advance(now);
  mpu.Update(now);
  usart.Update(now);
  if (config_.pump && (now - lastPump_us_ >= kPumpInterval_us || !pumped_)) {
    lastPump_us_ = now;
    pumped_ = true;
    config_.pump(*this);
  }
  if (config_.timeout_us != 0 && now >= config_.timeout_us) EndRun(124);

  cpu.DeliverPending();
}

void Machine::AdvanceTimer(uint64_t now_us) {
  if (cpu.inHandler()) {
    // Inside a handler that this point's caller delivers for a deadline passed earlier, the
    // deadlines still owed are left to that caller; later ones latch as on the machine.
    if (pit.NextDeadline_us() <= owedUntil_us_) return;
    pit.Advance(now_us);
    return;
  }
  if (!cpu.interruptFlag()) {
    // The CPU cannot take a tick now: deadlines that pass latch once, the rest are lost.
    pit.Advance(now_us);
    return;
  }
  // The CPU could take every tick: when machine time jumped over several deadlines at once (a
  // host that stalled in real time), each one is delivered in turn rather than lost.
  struct Owed {
    uint64_t& until;
    ~Owed() { until = 0; }
  } owed{owedUntil_us_};
  owedUntil_us_ = now_us;
  while (pit.AdvanceOne(now_us)) cpu.DeliverPending();
}

void Machine::NoteKeyPoll(bool empty) {
  if (config_.idleEnd_us == 0) return;
  uint64_t now = clock.Now_us();
  bool inputLeft = (config_.keys != nullptr && config_.keys->NextDue_us() != UINT64_MAX) ||
                   keyboard.NextRepeat_us() != UINT64_MAX;
  if (!empty || inputLeft) {
    lastActivity_us_ = now;
    return;
  }
  if (now - lastActivity_us_ >= config_.idleEnd_us)
    EndRun(124,
           "the program waits for a key that can no longer come (no window, the key script is done) and nothing else happens");
}

void Machine::EndRun(int code, const char* reason) {
  // Silence the instrument: whatever the program left sounding or held would hang otherwise.
  uint64_t now = clock.Now_us();
  for (uint8_t channel = 0; channel < 16; ++channel) {
    const uint8_t messages[2][3] = {
        {static_cast<uint8_t>(kControlChange | channel), kAllNotesOff, 0x00},
        {static_cast<uint8_t>(kControlChange | channel), kDamperPedal, 0x00}};
    for (const auto& message : messages) {
      for (uint8_t byte : message) {
        if (config_.midiOut) config_.midiOut->SendByte(now, byte);
        if (config_.serial) config_.serial->Write(byte);
      }
    }
  }
  throw RunEnded{code, reason};
}
