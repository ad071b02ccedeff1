// A Standard MIDI File as the import takes it: the channel messages of every track in time
// order, the tempo map, the bar lines and the names. A reader fills it; formats/midi_to_song.h
// makes a song of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

struct MidiFileContent {
  std::vector<MidiFileEvent> events;       // channel messages, in time order (ties in file order)
  std::vector<MidiTempoChange> tempi;      // the first at time 0
  std::vector<int64_t> barLines_us;        // bar starts by the time signatures (none for SMPTE)
  int64_t length_us = 0;                   // to the last end of track
  std::string name;                        // sequence name, else the first track name (raw bytes)
};
