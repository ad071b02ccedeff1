// Test fixture for playback on a headless machine: a song loaded and checked as the main menu
// does before it plays one, keys at real milliseconds after the start of play, and what was sent
// since.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/app_state.h"
#include "machine/services.h"
#include "sequencer/clock.h"
#include "sequencer/song_format.h"
#include "tests/support/sequencer_fixture.h"
#include "tests/support/song_builder.h"

class PlaybackFixture : public ::testing::Test {
 protected:
  using Bytes = std::vector<uint8_t>;
  using Message = SequencerMachine::Message;
  static constexpr double kPeriod_us = 5205 / 2.4576;  // between two clock interrupts

  static MachineConfig Config() {
    MachineConfig config;
    config.timeout_us = 600'000'000;  // a run that never ends fails instead of hanging
    return config;
  }
  void SetUp() override { ASSERT_EQ(machine.midiOpen, 0); }

  // Loads and checks the song as the main menu does before it plays one.
  int Load(const SongBuilder& song) {
    buffer.Load(song.Build());
    int seconds = CheckSong();
    AppState.songLength = static_cast<int16_t>(seconds);
    playMask = songChannels;
    start_us = machine.headless.machine().Now_us();
    return seconds;
  }
  // Keys at real milliseconds after the start of play (Load sets the start).
  void Press(double ms, uint8_t scan, uint8_t chr = 0) { keys().Press(At(ms), scan, chr); }
  void Down(double ms, uint8_t scan, uint8_t chr = 0) { keys().Down(At(ms), scan, chr); }
  void Up(double ms, uint8_t scan) { keys().Up(At(ms), scan); }
  TimedKeys& keys() { return machine.headless.keys; }
  uint64_t At(double ms) const { return start_us + static_cast<uint64_t>(ms * 1000); }

  // Messages sent since the start of play, times relative to it.
  std::vector<Message> Sent() const {
    std::vector<Message> sent = machine.Messages();
    for (Message& m : sent) m.time_us -= start_us;
    return sent;
  }
  // Notes that sounded (velocity above 0), by note number.
  std::vector<int> NotesSounded() const {
    std::vector<int> notes;
    for (const Message& m : Sent()) {
      if ((m.bytes[0] & 0xF0) == 0x90 && m.bytes.size() == 3 && m.bytes[2] > 0) notes.push_back(m.bytes[1]);
    }
    return notes;
  }
  // Real milliseconds of play at which the song time `ms` is reached at increment `inc`.
  static double RealMs(double songMs, double inc = 8770) {
    return songMs / (inc / 4096.0) * kPeriod_us / 1000.0;
  }
  bool LineZeroMasked() { return (InPort(0x02) & 0x01) != 0; }
  // Between cases: every scripted key acted on, the key buffer emptied, the log cleared.
  void Settle() {
    while (keys().NextDue_us() != UINT64_MAX) machine.headless.Run_us(1000, 10);
    while (ReadKey() != -1) {
    }
    machine.headless.midiOut.bytes.clear();
  }

  SequencerMachine machine{Config()};
  TestSongBuffer buffer;
  uint64_t start_us = 0;
};
