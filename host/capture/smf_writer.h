// --record-smf FILE: what was sent, as a format-0 Standard MIDI File in machine time. The tempo
// is 500000 µs a quarter note at 5000 ticks a quarter, so one tick is 100 µs of machine time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formats/midi_file_writer.h"
#include "formats/midi_messages.h"

class SmfWriter : public MidiMessageSink {
 public:
  static constexpr uint32_t kTempo_us = 500000;
  static constexpr uint16_t kTicksPerQuarter = 5000;
  static constexpr uint32_t kTick_us = kTempo_us / kTicksPerQuarter;

  // The file is made at once (so that a bad path is found before the run) and written at Finish.
  static std::unique_ptr<SmfWriter> Create(const std::string& path, std::string& error);
  ~SmfWriter() override;
  void Message(uint64_t time_us, const MidiMessage& message) override;
  void Finish(uint64_t time_us) override;
  // The file could not be written whole (and was removed at Finish).
  bool failed() const { return failed_; }

 private:
  SmfWriter(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  void Delta(uint64_t time_us);

  std::FILE* file_;
  std::string path_;
  bool failed_ = false;
  midi_file::TrackWriter track_;
};
