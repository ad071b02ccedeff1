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

#include "host/instrument/synth_audio.h"
#include "host/run/midi_host.h"

struct MidiHostOptions {
  std::string out;          // --midi-out: "synth", "none", a port name part or number
  bool outGiven = false;    // --midi-out was on the command line or in tavik.conf
  std::string in;           // --midi-in: a port name part or number ("" = none)
  std::string serial;       // --serial DEVICE ("" = none)
  std::string midiLog;      // --midi-log FILE
  std::string recordSmf;    // --record-smf FILE
  std::string renderWav;    // --render-wav FILE
  std::vector<std::pair<std::string, std::string>> renderTags;  // --render-tag, FIELD and text
  std::string soundfont;    // --soundfont FILE ("" = tavik.conf's, else the best font installed)
  bool realTime = false;    // the machine clock is real time
  SynthAudio audio;         // --audio-driver, --audio-buffer

  // What tavik.conf chose, with "FILE line N" for each: a port or font from there that cannot be
  // had is one warning, and the run goes on without it (the command line's would be an error).
  std::string outWhere, inWhere;  // "" when out / in came from the command line (or nowhere)
  std::string settingsSoundfont, settingsSoundfontWhere;
};

// nullptr with error set (one line) when something asked for cannot be opened; the caller
// exits with code 2. Warnings about defaults that could not be had go to stderr.
std::unique_ptr<MidiHost> OpenMidiHost(const MidiHostOptions& options, std::string& error);

// One output alone, as --midi-out names it: "synth" (playing soundfont) or a port by number or
// name part; name set to what MidiHost::outputName() says of it. nullptr with error set.
std::unique_ptr<MidiMessageSink> OpenOutput(const std::string& target, const std::string& soundfont,
                                            const SynthAudio& audio, std::string& name, std::string& error);
// One input port alone, as --midi-in names it; name set to the port's. nullptr with error set.
std::unique_ptr<ArrivingBytes> OpenInput(const std::string& source, std::string& name, std::string& error);

// The sound font the synth plays for these options ("" with error set when there is none); a
// font from tavik.conf that is none has its warning line on standard error.
std::string SoundfontFor(const MidiHostOptions& options, std::string& error);

// Lists the MIDI output and input ports of every MIDI system there is, and the sound font and
// sound output the synth would use; returns the exit code.
int ListMidiPorts(const MidiHostOptions& options, std::ostream& out);
