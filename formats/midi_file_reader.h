// Standard MIDI Files, read by a reader of our own in two layers: the file as it is (its header
// and every track's events at their absolute ticks), and the content a song is made of (the
// channel messages in microseconds, the tempo map, the bar lines, the names).
//
// What common writers do beyond the letter of the format is read as the other readers read it:
// running status carried across meta and system exclusive events, meta events of any length, a
// track without its end-of-track event, a file that ends early (what is whole is read, and what
// was cut is said). Every bound below is checked before it is reached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/midi_file_content.h"

namespace midi_file {

// The largest file read. A song the import makes holds at most 320 KB (the program's default song
// buffer), some 50,000 events; the largest MIDI files of real music (an opera, a karaoke file
// with every lyric) are a few megabytes. 16 MiB is over 80 times the largest file the tests read:
// anything larger is a data dump, not a song, and is refused.
constexpr size_t kMaxFileBytes = size_t{16} << 20;
// All events of all tracks: some 40 times what the largest song holds, and at most 48 MB of the
// reader's records of them.
constexpr size_t kMaxEvents = 2'000'000;
// The latest tick: twelve days of music at the finest division (32767 ticks a quarter at 120
// beats a minute), and low enough that a time in microseconds, ticks times the slowest tempo
// (2^24 us a quarter), stays exact in 64 bits.
constexpr int64_t kMaxTick = int64_t{1} << 36;

// Why a file larger than kMaxFileBytes is refused (a caller that reads files refuses one before
// reading it, in the same words).
std::string TooLargeReason();

// ---- The file as it is ---------------------------------------------------------------------

struct Division {
  int ticksPerQuarter = 0;  // 0 in a file timed in frames
  int framesPerSecond = 0;  // 24, 25, 29 (30 drop-frame, 29.97 a second) or 30; 0 in quarters
  int ticksPerFrame = 0;
};

constexpr uint8_t kSystemExclusive = 0xF0;
constexpr uint8_t kEscape = 0xF7;  // bytes sent as they are (or a system exclusive packet)
constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kMetaTrackName = 0x03;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;
constexpr uint8_t kMetaTimeSignature = 0x58;

struct TrackEvent {
  int64_t tick = 0;    // absolute, from the track's start
  uint8_t status = 0;  // 0x80..0xEF a channel message (the running status where it was left
                       // out), kSystemExclusive, kEscape or kMeta
  uint8_t data1 = 0;   // a channel message's data bytes (data2 0 where it has one)
  uint8_t data2 = 0;
  uint8_t metaType = 0;        // of a meta event
  bool runningStatus = false;  // the status byte was left out
  uint32_t payloadAt = 0;      // a meta or system exclusive event's bytes in File::payload
  uint32_t payloadLength = 0;
};

struct Track {
  std::vector<TrackEvent> events;  // the end-of-track event last, where there is one
  int64_t endTick = 0;             // of the end-of-track event, else of the last event
  bool endMissing = false;
};

struct File {
  int format = 0;
  int declaredTracks = 0;
  Division division;
  std::vector<Track> tracks;     // as many as were found, at most as many as declared
  std::vector<uint8_t> payload;  // the bytes of every meta and system exclusive event
  std::string cut;               // what a file that ends early lost; empty when it is whole

  std::span<const uint8_t> Payload(const TrackEvent& event) const {
    return {payload.data() + event.payloadAt, event.payloadLength};
  }
};

// Reads the file's structure. False with `reason` (one phrase, no file name) when it is not a
// Standard MIDI File, is damaged or passes a bound; a file cut short is read up to its last whole
// event, with `cut` set.
bool ParseMidiFile(std::span<const uint8_t> bytes, File& file, std::string& reason);

// ---- The content a song is made of (formats/midi_file_content.h) ----------------------------

// The content of a parsed file. Tracks of a format 2 file (independent patterns) follow one
// another, each from the end of the one before. False with `reason` for a tempo of 0.
bool ContentOfMidiFile(const File& file, MidiFileContent& content, std::string& reason);

// Both layers at once.
bool ReadMidiFile(const std::vector<uint8_t>& bytes, MidiFileContent& content, std::string& reason);

}  // namespace midi_file
