// Test fixture: a headless machine in virtual time with a recording MIDI sink, a MIDI source the
// test feeds, scripted keys, and temporary drive folders.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"

// Records every byte sent to the instrument with its machine time.
class RecordingMidiSink : public MidiSink {
 public:
  void SendByte(uint64_t time_us, uint8_t byte) override { bytes.emplace_back(time_us, byte); }
  std::vector<std::pair<uint64_t, uint8_t>> bytes;
  std::vector<uint8_t> Values() const;  // the bytes without their times
};

// Bytes the test makes arrive from the instrument; a feed wakes the current machine, as a host
// port does, and the next poll hands them over.
class FeedMidiSource : public InputSource {
 public:
  void Feed(std::vector<uint8_t> bytes);
  void Poll(uint64_t now_us, InputSink& machine) override;
  std::vector<uint8_t> waiting;
};

// Keys at machine times: each entry is pressed once the machine time reaches at_us. Adding one
// wakes the current machine, so it asks again when the next is due.
class TimedKeys : public InputSource {
 public:
  struct Entry {
    uint64_t at_us;
    KeyEvent event;
  };
  void Press(uint64_t at_us, uint8_t scanCode, uint8_t charCode);
  void Down(uint64_t at_us, uint8_t scanCode, uint8_t charCode);
  void Up(uint64_t at_us, uint8_t scanCode);
  // The window's pointer key at a screen pixel: a press, held down (or moved while held), let go.
  void Pointer(uint64_t at_us, KeyEvent::Type type, int16_t x, int16_t y);
  // Also calls watch with the current machine every interval_us of machine time (a test that
  // looks at a run as it goes); an empty watch stops it.
  void Watch(uint64_t interval_us, std::function<void(Machine&)> watch);
  void Poll(uint64_t now_us, InputSink& machine) override;
  uint64_t NextDue_us() const override;
  bool Live() const override { return !entries.empty(); }
  std::deque<Entry> entries;  // kept in time order by the adders

 private:
  std::function<void(Machine&)> watch_;
  uint64_t watchInterval_us_ = 0;
  uint64_t nextWatch_us_ = UINT64_MAX;
};

// Several input sources polled as one, in order.
class InputSources : public InputSource {
 public:
  explicit InputSources(std::vector<InputSource*> sources) : sources_(std::move(sources)) {}
  void Poll(uint64_t now_us, InputSink& machine) override;
  uint64_t NextDue_us() const override;
  bool Live() const override;

 private:
  std::vector<InputSource*> sources_;
};

// A temporary folder removed at the end of the test.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes a file (creating folders) and returns its host path.
  std::filesystem::path Write(const std::string& relative, const std::vector<uint8_t>& bytes) const;
  std::vector<uint8_t> Read(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// A headless machine in virtual time, current for the test's lifetime. Drive C: is a temporary
// folder unless config.drives names others. Without config.input the machine's input is keys
// and midiIn.
class HeadlessMachine {
 public:
  explicit HeadlessMachine(MachineConfig config = {});
  ~HeadlessMachine();
  Machine& machine() { return *machine_; }
  TempFolder& driveC() { return driveC_; }

  RecordingMidiSink midiOut;
  FeedMidiSource midiIn;
  TimedKeys keys;
  std::vector<std::string> consoleLines;  // UTF-8 console output, as written
  std::string ConsoleText() const;        // all of it joined

  // Lets machine time pass in calls of the given cost (interruptible points).
  void Run_us(uint64_t duration_us, uint32_t step_us = 1);

 private:
  TempFolder driveC_;
  InputSources keysAndMidi_{{&keys, &midiIn}};
  std::unique_ptr<Machine> machine_;
};

// Runs the program's entry point with DOS arguments on the current machine; returns the exit
// code from ProgramExit or RunEnded.
int RunProgram(const std::vector<std::string>& dosArguments);

// Runs the tavik binary with arguments; captures stdout, stderr and the exit code.
struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// Runs a shell command; its standard output, and its exit code in exitCode (-1 if it did not
// exit).
std::string ShellOutput(const std::string& command, int& exitCode);

CommandResult RunTavik(const std::vector<std::string>& arguments,
                       const std::filesystem::path& workingFolder = {},
                       const std::string& standardInput = {});
