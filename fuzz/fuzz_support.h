// What the fuzz targets share: a headless machine in virtual time with a drive folder of its
// own, a MIDI sink that keeps what was sent, keys that answer every wait, and the program's
// static state put back between inputs.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "machine/machine.h"
#include "midi/midi_port.h"
#include "sequencer/clock.h"
#include "sequencer/playback.h"
#include "sequencer/song_format.h"

namespace fuzz {

namespace fs = std::filesystem;

// A property of the program was broken: stop here so libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}
#define FUZZ_CHECK(condition) \
  do {                        \
    if (!(condition)) ::fuzz::Fail(#condition); \
  } while (0)

class KeptMidi : public MidiSink {
 public:
  void SendByte(uint64_t, uint8_t byte) override { bytes.push_back(byte); }
  std::vector<uint8_t> bytes;
};

// Keys at machine times; once they are used up, one answer key whenever the buffer is empty, so
// a dialog that waits for any key never waits forever.
class FuzzKeys : public InputSource {
 public:
  struct Entry {
    uint64_t at_us;
    KeyEvent event;
  };
  void Poll(uint64_t now_us, InputSink& machine) override {
    lastPoll_us = now_us;
    while (next < entries.size() && entries[next].at_us <= now_us) machine.Key(entries[next++].event);
    if (answer && next == entries.size() && machine.Activity().waitingForKey)
      machine.Key(KeyEvent{KeyEvent::Type::kPress, answerScan, answerChar});
  }
  // Once the keys are used up, the answer is looked at every 10 ms of machine time.
  uint64_t NextDue_us() const override {
    if (next < entries.size()) return entries[next].at_us;
    return answer ? lastPoll_us + 10000 : UINT64_MAX;
  }
  std::vector<Entry> entries;  // in time order
  size_t next = 0;
  uint64_t lastPoll_us = 0;
  bool answer = true;
  uint8_t answerScan = 0x00, answerChar = 0x1B;  // ESC
};

// A folder of the process's own, removed when the process ends.
inline const fs::path& ScratchFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "tavik-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch folder");
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(ScratchFolder(), ignored);
    });
    return fs::path(pattern);
  }();
  return folder;
}

inline void WriteHostFile(const fs::path& file, const uint8_t* data, size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// One machine for one input, current while it lives, with C: on the scratch folder. The
// program's static state is back at its values at load.
class FuzzMachine {
 public:
  explicit FuzzMachine(uint64_t timeout_us = 20'000'000, std::vector<DriveMount> drives = {}) {
    MachineConfig config;
    config.clockMode = ClockMode::kVirtual;
    if (drives.empty()) drives.push_back({'C', ScratchFolder().string(), false});
    config.drives = std::move(drives);
    config.midiOut = &midi;
    config.input = &keys;
    config.timeout_us = timeout_us;
    config.consoleOut = [this](const std::string& text) { console += text; };
    machine_ = std::make_unique<Machine>(std::move(config));
    machine_->MakeCurrent();
    ResetProgramState();
    for (int16_t& k : KeyState) k = 0;
  }
  Machine& machine() { return *machine_; }
  KeptMidi midi;
  FuzzKeys keys;
  std::string console;  // what the program wrote to the console (UTF-8)

 private:
  std::unique_ptr<Machine> machine_;
};

// The scan that CheckSong makes, without its "Data Error" screen (which copies the whole screen
// word by word through the page port and so costs more than the scan itself): the instrument
// kind and header tempo by the header, then a scan to the end. The channel set, or -1.
inline int32_t ScanAsCheckSong() {
  const uint8_t* song = AppState.songBuffer;
  int kind = InstrumentKindOf(song[25]);
  SongReader.headerTempo = static_cast<int16_t>((kind == 1 ? song[51] : song[36]) + 29);
  SongClock = 0x7FFFFFFF;
  return ScanSong();
}

// A cheap, stable choice of some inputs (1 in n) for the slow paths.
inline bool OneIn(const uint8_t* data, size_t size, uint32_t n) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash % n == 0;
}

}  // namespace fuzz
