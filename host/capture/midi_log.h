// --midi-log FILE: one line per MIDI message sent or received, "<µs> out|in <hex bytes>", the
// bytes as they went (lower-case hex, one space apart), machine time in microseconds.
//
// The log is written as the run goes, so a reader can follow it (tail -f, --midi-log
// /dev/stdout): to a pipe, a socket or a terminal each line as it is written; to a file a block
// at a time, but no line waits more than kFlushAfter_ms of this computer's time to be written out,
// also when nothing more comes. A virtual-time run, thousands of lines a second, so still costs
// no system call a line.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "formats/midi_messages.h"

class MidiLog {
 public:
  static constexpr int kFlushAfter_ms = 100;

  // nullptr with error set when the file cannot be made.
  static std::unique_ptr<MidiLog> Create(const std::string& path, std::string& error);
  ~MidiLog();
  MidiLog(const MidiLog&) = delete;
  MidiLog& operator=(const MidiLog&) = delete;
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

  MidiLog(std::FILE* file, std::string path, bool lineByLine);
  // The flusher's thread: writes the buffer out kFlushAfter_ms after a line came into it.
  void FlushWhilePending();
  void NoteError();

  std::mutex mutex_;  // the file and what follows, between the run's thread and the flusher
  std::FILE* file_;
  bool pending_ = false;   // lines wait in the buffer
  bool stopping_ = false;  // Finish: the flusher ends
  int errorNumber_ = 0;    // the first write's errno that failed
  std::condition_variable flusherWake_;
  std::string path_;
  bool failed_ = false;
  Direction out_{*this, "out"};
  Direction in_{*this, "in"};
  std::thread flusher_;  // only for a file; started last, joined by Finish
};
