// --midi-log FILE: one line per MIDI message sent or received, "<µs> out|in <hex bytes>", the
// bytes as they went (lower-case hex, one space apart), machine time in microseconds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "formats/midi_messages.h"

class MidiLog {
 public:
  // nullptr with error set when the file cannot be made.
  static std::unique_ptr<MidiLog> Create(const std::string& path, std::string& error);
  ~MidiLog();
  void Write(uint64_t time_us, const char* direction, const MidiMessage& message);
  void Finish();
  // A write failed: the file was not written whole (and was removed at Finish).
  bool failed() const { return failed_; }

  // The two directions as message sinks.
  MidiMessageSink& out() { return out_; }
  MidiMessageSink& in() { return in_; }

 private:
  class Direction : public MidiMessageSink {
   public:
    Direction(MidiLog& log, const char* name) : log_(log), name_(name) {}
    void Message(uint64_t time_us, const MidiMessage& message) override {
      log_.Write(time_us, name_, message);
    }

   private:
    MidiLog& log_;
    const char* name_;
  };

  explicit MidiLog(std::FILE* file, std::string path);
  std::FILE* file_;
  std::string path_;
  bool failed_ = false;
  int errorNumber_ = 0;  // the first write's errno that failed
  Direction out_{*this, "out"};
  Direction in_{*this, "in"};
};
