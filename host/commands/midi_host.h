// The MIDI side of this computer for one run: the output the instrument's bytes go to (a MIDI
// port, the built-in synth, or nothing), the input recording reads, the serial line, and the
// writers that keep what was sent (MIDI log, Standard MIDI File, WAV).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "machine/host_interfaces.h"

struct MidiHostOptions {
  std::string out;          // --midi-out: "synth", "none", a port name part or number
  bool outGiven = false;    // --midi-out was on the command line
  std::string in;           // --midi-in: a port name part or number ("" = none)
  std::string serial;       // --serial DEVICE ("" = none)
  std::string midiLog;      // --midi-log FILE
  std::string recordSmf;    // --record-smf FILE
  std::string renderWav;    // --render-wav FILE
  std::string soundfont;    // --soundfont FILE ("" = the first General MIDI font installed)
  bool realTime = false;    // the machine clock is real time
  std::string audioDriver;  // the synth's FluidSynth audio driver ("" = its default)
};

class MidiHost {
 public:
  // nullptr with error set (one line) when something asked for cannot be opened; the caller
  // exits with code 2. Warnings about defaults that could not be had go to stderr.
  static std::unique_ptr<MidiHost> Open(const MidiHostOptions& options, std::string& error);
  ~MidiHost();
  MidiHost(const MidiHost&) = delete;
  MidiHost& operator=(const MidiHost&) = delete;

  MidiSink* sink();        // every byte the board's line sends to the instrument
  // The --midi-in port as an input source: at each poll it hands the machine what the port
  // received since. nullptr without --midi-in.
  InputSource* input();
  // Every byte the machine was handed from the instrument (the port's, a key script's), with
  // the time it was handed over at: kept as received (the MIDI log's "in" lines).
  MidiSink* received();
  ByteStream* serial();    // the serial line (nullptr without --serial); what it receives is kept too
  // Called from the receiving threads after bytes arrive, so that a sleeping clock wakes.
  void SetWake(std::function<void()> wake);
  // What the output is: "none", "synth" or the port's name.
  const std::string& outputName() const;
  // Ends the run at machine time now_us: finishes the files, closes the ports. Once only; later
  // calls give the first one's result. False when an output file could not be written whole
  // (each such file has had its line on standard error).
  bool Close(uint64_t now_us);

  struct Parts;

 private:
  MidiHost();
  std::unique_ptr<Parts> parts_;
};

// Lists the MIDI output and input ports of every MIDI system there is; returns the exit code.
int ListMidiPorts(std::ostream& out);
