// The MIDI side of this computer for one run: the lines the machine's bytes go out on (the
// board's, the serial line's) and come in by, each made into whole messages once and handed to
// every part that takes them. The parts are made by the command from its options
// (host/commands/midi_setup.h) and seen here through small interfaces, so a run joins them
// without a MIDI or sound library of its own: what keeps the run (a MIDI log, a MIDI file, a
// sound file), the instrument (a port or the synth), and the input port and serial line that
// bring bytes in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/midi_messages.h"
#include "machine/host_interfaces.h"

// Bytes that arrive on a thread of their own (a MIDI input port, a serial line), kept until the
// machine's main thread takes them.
class ArrivingBytes {
 public:
  virtual ~ArrivingBytes() = default;
  // Moves everything received into out (after what it holds); false when nothing waited.
  virtual bool Drain(std::vector<uint8_t>& out) = 0;
  // Called on the receiving thread after bytes arrive (so a sleeping clock wakes).
  virtual void SetWake(std::function<void()> wake) = 0;
};

// The serial line: bytes go out on the machine's thread and come in as they arrive.
class SerialLine : public ArrivingBytes {
 public:
  virtual void Write(uint8_t byte) = 0;
};

// What keeps a run's MIDI for the user: the messages sent to the instrument and, where it keeps
// them too, those received; finished at the end of the run.
class MidiKeeper {
 public:
  virtual ~MidiKeeper() = default;
  virtual MidiMessageSink& Sent() = 0;
  virtual MidiMessageSink* Received() { return nullptr; }
  // The run ends at now_us: the file is written out (and said and removed when not whole).
  virtual void Finish(uint64_t now_us) = 0;
  // The file was written whole.
  virtual bool Whole() const = 0;
};

struct MidiParts {
  std::string outputName = "none";                   // "none", "synth" or the port's name
  std::string inputName = "none";                    // "none" or the input port's name
  std::string soundfont;                             // the synth's, in real time ("" = none)
  std::vector<std::unique_ptr<MidiKeeper>> keepers;  // finished in this order
  std::unique_ptr<MidiMessageSink> instrument;       // what the board's line plays; none: nothing
  std::unique_ptr<ArrivingBytes> input;              // the input port recording reads
  std::unique_ptr<SerialLine> serial;                // the serial line
};

class MidiHost {
 public:
  // Joins the parts: what was sent is kept from both lines; only the board's goes to the
  // instrument (the serial line is the instrument's own connection).
  explicit MidiHost(MidiParts parts);
  ~MidiHost();
  MidiHost(const MidiHost&) = delete;
  MidiHost& operator=(const MidiHost&) = delete;

  MidiSink* sink();  // every byte the board's line sends to the instrument
  // The input port as an input source: at each poll it hands the machine what the port
  // received since. nullptr without one; inputSource() is the same source always, for a run
  // whose input port may come later (ReplaceInput).
  InputSource* input();
  InputSource* inputSource();
  // Every byte the machine was handed from the instrument (the port's, a key script's), with
  // the time it was handed over at: kept as received (the MIDI log's "in" lines).
  MidiSink* received();
  ByteStream* serial();  // the serial line (nullptr without one); what it receives is kept too
  // Called from the receiving threads after bytes arrive, so that a sleeping clock wakes.
  void SetWake(std::function<void()> wake);

  // On the main line, at machine time now_us: another instrument in the old one's place (nullptr
  // for none), named as outputName() names it. The old one is let go of (damper up and all notes
  // off on every channel) and handed back unfinished, for the caller to finish away from the
  // main line; the new one is given each channel's sound (bank, program, volume, pan) as the
  // program last set it, so a song goes on in its own sounds.
  std::unique_ptr<MidiMessageSink> ReplaceInstrument(uint64_t now_us, std::unique_ptr<MidiMessageSink> instrument,
                                                     const std::string& name);
  // On the main line: another input port in the old one's place (nullptr for none), woken as
  // SetWake said; the old one is handed back.
  std::unique_ptr<ArrivingBytes> ReplaceInput(std::unique_ptr<ArrivingBytes> input);
  // What the output is: "none", "synth" or the port's name.
  const std::string& outputName() const;
  const std::string& inputName() const;
  const std::string& soundfont() const;
  // Ends the run at machine time now_us: finishes the files, closes the ports. Once only; later
  // calls give the first one's result. False when an output file could not be written whole
  // (each such file has had its line on standard error).
  bool Close(uint64_t now_us);

  struct Lines;

 private:
  std::unique_ptr<Lines> lines_;
};
