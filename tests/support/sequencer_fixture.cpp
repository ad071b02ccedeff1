/*
 * Puts program state, interval timer and MIDI port in a known state with IRQ 0 off, then lets
 * tests count clock ticks and read back what was sent. RunTicks needs IRQ 0 enabled first, since
 * its loop ends only when tickCount moves.
 */
#include "tests/support/sequencer_fixture.h"

#include "app/app_state.h"
#include "machine/services.h"
#include "midi/midi_port.h"
#include "sequencer/clock.h"
#include "sequencer/playback.h"

SequencerMachine::SequencerMachine(MachineConfig config) : headless(std::move(config)) {
  ResetProgramState();
  for (int16_t& k : KeyState) k = 0;
  OutPort(0x77, 0x36);  // counter 0, low then high byte, mode 3
  OutPort(0x71, 5205 & 0xFF);
  OutPort(0x71, 5205 >> 8);
  SetVector(0x08, ClockInterrupt);
  midiOpen = OpenMidiPort(0);
  DisableIrq(0);
  // Forget bytes sent during set-up, so Messages starts with the test's own.
  headless.midiOut.bytes.clear();
}

std::vector<int32_t> SequencerMachine::RunTicks(int count) {
  std::vector<int32_t> clocks;
  uint16_t last = tickCount;
  while (static_cast<int>(clocks.size()) < count) {
    headless.machine().InterruptiblePoint(5);
    if (tickCount != last) {
      last = tickCount;
      clocks.push_back(static_cast<int32_t>(SongClock));
    }
  }
  return clocks;
}

std::vector<SequencerMachine::Message> SequencerMachine::Messages() const {
  std::vector<Message> messages;
  for (const auto& [time_us, byte] : headless.midiOut.bytes) {
    // Running status stays in one message: 90 3C 40 3E 40 gives one entry of five bytes.
    if (byte >= 0x80 || messages.empty()) messages.push_back({time_us, {}});
    messages.back().bytes.push_back(byte);
  }
  return messages;
}
