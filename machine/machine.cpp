#include "machine/machine.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

constexpr uint64_t kFramePeriod_us = 16'667;
// A program that has done nothing but find the keyboard empty for this long waits for a key:
// the real-time clock then sleeps until something is due or the host wakes it, instead of
// letting poll after poll pass. Longer than any counted wait of the program (16384 polls of
// 30 us = 492 ms), so such a wait keeps its length.
constexpr uint64_t kIdleAfter_us = 1'000'000;
// How often the serial line is looked at without a wake-up.
constexpr uint64_t kLineCheck_us = 1'000;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kAllNotesOff = 0x7B;
constexpr uint8_t kDamperPedal = 0x40;
constexpr int kTimerIrq = 0;

}  // namespace

Machine::Machine(MachineConfig config)
    : config_(std::move(config)),
      pic(bus),
      cpu(pic),
      pit(bus, clock),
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
  console.Reset(config_.consoleOut);
  farMemory.Reset(config_.memoryKb * 1024);
  exitHandlers.Reset();
  exitHandlers.finish = [this](int code) { return WriteHeldSavesAtEnd(code); };
  dos.Reset(config_.drives, config_.currentDrive);
  midiIn.Clear();
  mpu.Reset(config_.boardPresent, config_.boardNeverAcknowledgesUart, config_.midiOut, &midiIn);
  usart.Reset(config_.serial, config_.midiOut, &midiIn);
  if (config_.frames) snapshot_ = std::make_unique<ScreenSnapshot>();
}

Machine::~Machine() {
  if (current_ == this) current_ = nullptr;
}

void Machine::NoneCurrent() { throw std::logic_error("no machine is current"); }

void Machine::InterruptiblePoint(uint32_t cost_us) {
  quietUntil_us_ = 0;
  if (ended_) {
    clock.Spend(cost_us, UINT64_MAX);
    return;
  }
  // Only an empty key poll of the main line may sleep until something is due: any other call,
  // and a handler that the poll delivered, has work to do. A handler's calls are the clock's own
  // and leave the program's idleness as it was.
  const bool pollOfMainLine = keyPollInProgress_ && !cpu.inHandler();
  if (clock.mode() == ClockMode::kReal) {
    clock.Spend(cost_us, NextDue_us(), pollOfMainLine && Now_us() - lastBusy_us_ >= kIdleAfter_us);
  } else {
    clock.Pass(cost_us);  // what Spend does in virtual time, without asking what is due
  }
  const uint64_t now = clock.Now_us();
  if (!keyPollInProgress_ && !cpu.inHandler()) lastBusy_us_ = now;

  if (ticksOwed_ != 0 || now >= pit.NextDeadline_us()) AdvanceTimer(now);
  // Relaxed first: the exchange (a locked instruction) only when a wake-up came.
  const bool woken = woken_.load(std::memory_order_relaxed) && woken_.exchange(false);
  // Input first, so a key let go at the time of its repeat does not repeat once more.
  const bool polled = config_.input != nullptr && (woken || now >= inputDue_us_);
  if (polled) PollInput(now);
  if (now >= keyboard.NextRepeat_us()) keyboard.Advance(now);
  if (config_.serial != nullptr && (woken || polled || now >= nextLineCheck_us_)) {
    nextLineCheck_us_ = now + kLineCheck_us;
    usart.TakeLine(now);
  }
  if (midiIn.HasDue(now)) {
    // The board takes the instrument's bytes in UART mode; the USART those it leaves.
    mpu.TakeInput(now);
    usart.TakeInput(now);
  }
  mpu.Update(now);
  usart.Update(now);
  if (config_.timeout_us != 0 && now >= config_.timeout_us) EndRun(124);

  cpu.DeliverPending();
  if (config_.frames != nullptr && now >= nextFrame_us_) OfferFrame(now);
}

uint64_t Machine::NextDue_us() const {
  uint64_t due = std::min({keyboard.NextRepeat_us(), mpu.NextArrival_us(), usart.NextArrival_us(),
                           midiIn.NextComing_us(clock.Now_us())});
  // A masked clock interrupt wakes nothing: its tick only latches, which the next call sees.
  if ((pic.mask() & (1u << kTimerIrq)) == 0) due = std::min(due, pit.NextDeadline_us());
  if (config_.input != nullptr) due = std::min(due, inputDue_us_);
  if (config_.timeout_us != 0) due = std::min(due, config_.timeout_us);
  return due;
}

void Machine::PollInput(uint64_t now_us) {
  config_.input->Poll(now_us, *this);
  inputDue_us_ = config_.input->NextDue_us();
}

void Machine::Wake() {
  woken_.store(true);
  clock.Wake();
}

bool Machine::RaiseOwedTick() {
  if (ticksOwed_ == 0 || (pic.pending() & (1u << kTimerIrq)) != 0) return false;
  --ticksOwed_;
  pic.Raise(kTimerIrq);
  return true;
}

void Machine::AdvanceTimer(uint64_t now_us) {
  ticksOwed_ += pit.TakeDeadlines(now_us);
  if (pic.mask() & (1u << kTimerIrq)) {
    // A masked line: the 8259 latches one request, the other ticks are gone, as on the machine.
    if (ticksOwed_ != 0) pic.Raise(kTimerIrq);
    ticksOwed_ = 0;
    return;
  }
  if (!cpu.interruptFlag() || cpu.inHandler()) {
    // The CPU cannot take a tick now (interrupts off, a handler runs, the host stalled): one
    // latches, the others are owed and follow, in order, once the CPU can take them.
    RaiseOwedTick();
    return;
  }
  // Every tick whose deadline has passed is delivered in turn, each handler run to its end
  // (a handler's own calls may latch the next one meanwhile). Deadlines that pass meanwhile
  // wait for the next call, so the main line always gets on.
  for (uint64_t left = ticksOwed_ + 1; left > 0; --left) {
    RaiseOwedTick();
    if (pic.NextDeliverable() != kTimerIrq) break;  // none latched, or still in service
    cpu.DeliverPending();
  }
}

void Machine::OfferFrame(uint64_t now_us) {
  // A frame is taken only where the CPU could take an interrupt: never inside a handler or with
  // interrupts off, so copying the screen never delays a tick.
  if (!cpu.interruptFlag() || cpu.inHandler()) return;
  nextFrame_us_ = now_us + kFramePeriod_us;
  const bool changed = graphics.changes() != framedChanges_ || textLayer.cells() != framedText_ ||
                       textLayer.visible != framedTextVisible_;
  // One more frame after the last change: the program may still have been writing through a
  // plane pointer it asked for before the last frame.
  if (!changed && !trailingFrame_) return;
  trailingFrame_ = changed;
  framedChanges_ = graphics.changes();
  framedText_ = textLayer.cells();
  framedTextVisible_ = textLayer.visible;
  graphics.Snapshot(textLayer, *snapshot_);
  config_.frames->TakeFrame(now_us, *snapshot_);
}

void Machine::NoteKeyPoll(bool empty) {
  if (!empty) {
    waitingForKey_ = false;
    quietUntil_us_ = 0;  // the next empty poll starts a wait: it is noted
    return;
  }
  if (!waitingForKey_) {
    waitingForKey_ = true;
    waitingSince_us_ = clock.Now_us();
  }
}

void Machine::EmptyKeyPollAtPoint() {
  if (ended_) throw RunEnded{0};  // no key can come any more
  NoteKeyPoll(true);
  {
    keyPollInProgress_ = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{keyPollInProgress_};
    InterruptiblePoint(kEmptyKeyPollCost_us);
  }
  // A handler's own polls stay whole: the main line's state around them is not this one's.
  if (config_.quietPolls && !cpu.inHandler()) quietUntil_us_ = QuietUntil_us();
}

// What InterruptiblePoint does at the next empty poll of the main line, part by part, and why
// each part changes nothing before the time returned, as long as nothing but empty polls comes
// between (every other call is a whole interruptible point, and Key, MidiIn and a key taken
// set quietUntil_us_ to 0; Wake() is looked at by every poll; a key in the buffer makes the
// poll no empty one). The poll itself: NoteKeyPoll(true) finds the wait noted already; the key
// sense of an empty buffer changes nothing; lastBusy_us_ is not moved by a poll.
uint64_t Machine::QuietUntil_us() const {
  const uint64_t now = clock.Now_us();
  // Work that the next call would do whatever the time. An owed tick is raised as soon as the
  // line is free. A request that the CPU may take is taken (one a call). A byte in the board's
  // data port, or a received byte that port 0x35 lets interrupt, raises its line again at every
  // call once its handler took the request. Bytes from the instrument that have come wait for
  // a device: one that takes them now would take them at the next call. (Some of these only a
  // handler that makes no call of its own can leave, and any later call would catch up on them
  // before the program could tell; refusing keeps the argument to the one call.)
  if (ticksOwed_ != 0) return 0;
  if (cpu.interruptFlag() && !cpu.inHandler() && pic.NextDeliverable() >= 0) return 0;
  const uint8_t pending = pic.pending();
  if (mpu.RequestsIrq() && (pending & (1u << Mpu401::kIrq)) == 0) return 0;
  if (usart.RequestsIrq() && (pending & (1u << Usart::kIrq)) == 0) return 0;
  if (midiIn.HasDue(now) && (mpu.TakesInput() || usart.TakesInput())) return 0;
  // Work that comes at a time; each check of InterruptiblePoint is "now >= that time". The
  // timer's deadline counts also while IRQ 0 is masked (its request latches). Nothing of it
  // moves by itself: only an interruptible point, a key or bytes handed over change them.
  uint64_t until = std::min({pit.NextDeadline_us(), keyboard.NextRepeat_us(), mpu.NextArrival_us(),
                             usart.NextChange_us(), midiIn.NextComing_us(now)});
  if (config_.input != nullptr) until = std::min(until, inputDue_us_);
  if (config_.serial != nullptr) until = std::min(until, nextLineCheck_us_);
  if (config_.frames != nullptr) until = std::min(until, nextFrame_us_);
  if (config_.timeout_us != 0) until = std::min(until, config_.timeout_us);
  // Real time: the clock's own work at a poll (sleeping once polls run ahead of the host
  // clock, and when the program has waited for a key long enough) comes at a slow poll too.
  // Virtual time has neither.
  if (clock.mode() == ClockMode::kReal) {
    until = std::min(until, clock.RunAheadLimit_us());
    if (now - lastBusy_us_ < kIdleAfter_us) until = std::min(until, lastBusy_us_ + kIdleAfter_us);
  }
  return until;
}

MachineActivity Machine::Activity() const {
  MachineActivity activity;
  activity.waitingForKey = waitingForKey_;
  activity.waitingSince_us = waitingSince_us_;
  activity.screenChanges = graphics.changes() + textLayer.changes();
  activity.clockInterrupts = cpu.handled(kTimerIrq);
  activity.keyRepeating = keyboard.NextRepeat_us() != UINT64_MAX;
  activity.breakIgnored = exitHandlers.breakIgnored;
  return activity;
}

void Machine::Key(const KeyEvent& key) {
  quietUntil_us_ = 0;
  const uint64_t now = clock.Now_us();
  if (key.scanCode == kScanPointer) pointer = {key.x, key.y};
  switch (key.type) {
    case KeyEvent::Type::kPress:
      keyboard.Press(key.scanCode, key.charCode, now);
      break;
    case KeyEvent::Type::kDown:
      keyboard.Down(key.scanCode, key.charCode, now);
      break;
    case KeyEvent::Type::kUp:
      keyboard.Up(key.scanCode, now);
      break;
  }
}

void Machine::MidiIn(uint64_t time_us, std::span<const uint8_t> bytes) {
  quietUntil_us_ = 0;
  midiIn.Push(time_us, bytes);
}

bool Machine::KeyBufferFull() const { return keyboard.KeyCount() >= KeyboardBios::kBufferSize; }

Frame Machine::Picture() const {
  Frame frame;
  graphics.Render(textLayer, config_.fonts, frame);
  return frame;
}

void Machine::Screenshot(const std::string& file) {
  if (config_.screenshots != nullptr) config_.screenshots->Save(file, Picture());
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
        if (config_.serial) config_.serial->WriteAt(now, byte);
      }
    }
  }
  throw RunEnded{code, reason};
}

// A program that ends with saves still held (it never ended its batch) has them written now,
// as DOS writes its buffers at a program's end; what no disk could take is said, and such an end
// is no success.
int Machine::WriteHeldSavesAtEnd(int code) {
  std::string lost;
  if (dos.WriteHeldAtEnd(lost)) return code;
  std::fprintf(stderr, "tavik: files the program saved on %s could not be written to the disk\n", lost.c_str());
  return code != 0 ? code : 1;
}

int Machine::RunExitHandlersAfterEnd(int code) {
  ended_ = true;
  quietUntil_us_ = 0;
  try {
    exitHandlers.Exit(0);
  } catch (const ProgramExit& exit) {
    return code != 0 ? code : exit.code;
  } catch (const RunEnded&) {
  }
  return code;
}
