// The MIDI parts a run's options ask for, made from the instrument's and capture's own and
// joined by the run (host/run/midi_host.h): the output the instrument's bytes go to (a MIDI
// port, the built-in synth, or nothing), the input recording reads, the serial line, and the
// writers that keep what was sent (MIDI log, Standard MIDI File, WAV).
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/run/midi_host.h"

struct MidiHostOptions {
  std::string out;          // --midi-out: "synth", "none", a port name part or number
  bool outGiven = false;    // --midi-out was on the command line
  std::string in;           // --midi-in: a port name part or number ("" = none)
  std::string serial;       // --serial DEVICE ("" = none)
  std::string midiLog;      // --midi-log FILE
  std::string recordSmf;    // --record-smf FILE
  std::string renderWav;    // --render-wav FILE
  std::vector<std::pair<std::string, std::string>> renderTags;  // --render-tag, FIELD and text
  std::string soundfont;    // --soundfont FILE ("" = the first General MIDI font installed)
  bool realTime = false;    // the machine clock is real time
  std::string audioDriver;  // the synth's FluidSynth audio driver ("" = its default)
};

// nullptr with error set (one line) when something asked for cannot be opened; the caller
// exits with code 2. Warnings about defaults that could not be had go to stderr.
std::unique_ptr<MidiHost> OpenMidiHost(const MidiHostOptions& options, std::string& error);

// Lists the MIDI output and input ports of every MIDI system there is; returns the exit code.
int ListMidiPorts(std::ostream& out);
