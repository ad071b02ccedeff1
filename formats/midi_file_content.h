// A Standard MIDI File as the import takes it: the channel messages of every track in time
// order, the tempo map, the bar lines and their signatures, the names. formats/midi_file_reader.h
// fills it; formats/midi_to_song.h makes a song of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace midi_file {

struct MidiFileEvent {
  int64_t time_us = 0;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

struct MidiTempoChange {
  int64_t time_us = 0;
  int usPerQuarter = 500000;
};

// A run of bars of one length, from the signature that started it.
struct MidiTimeSignature {
  int64_t time_us = 0;
  int numerator = 4;
  int denominator = 4;
  size_t firstBar = 0;  // its first bar line in MidiFileContent::barLines_us
};

struct MidiFileContent {
  std::vector<MidiFileEvent> events;   // channel messages, in time order (ties in file order)
  std::vector<MidiTempoChange> tempi;  // the first at time 0
  std::vector<int64_t> barLines_us;    // bar starts by the time signatures (none for SMPTE)
  std::vector<MidiTimeSignature> timeSignatures;  // the runs of the bar lines, the first at 0
  int64_t length_us = 0;                          // to the last end of track
  std::string name;                     // sequence name, else the first track name (raw bytes)
  std::vector<std::string> trackNames;  // each track's first name (raw bytes), "" for none
  std::string cut;  // what a file that ends early lost; empty when it is whole
};

}  // namespace midi_file
