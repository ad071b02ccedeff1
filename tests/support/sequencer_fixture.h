// A headless machine set up as the program's start-up leaves it for the sequencer: the interval
// timer programmed (count 5205), the clock interrupt on vector 0x08, the MIDI board open.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/headless_machine.h"

class SequencerMachine {
 public:
  explicit SequencerMachine(MachineConfig config = {});
  HeadlessMachine headless;
  int midiOpen = -1;  // OpenMidiPort's result

  // Lets machine time pass until `count` more clock interrupts have run; returns the SongClock
  // after each.
  std::vector<int32_t> RunTicks(int count);

  // The MIDI messages sent so far, as (time of the first byte, bytes), split at status bytes.
  struct Message {
    uint64_t time_us;
    std::vector<uint8_t> bytes;
  };
  std::vector<Message> Messages() const;
};
