// Standard MIDI Files written: one track's events with their delta times, and the file of that
// one track (format 0). Used by the recorder of what was sent (--record-smf) and by the export
// of a song as a score.
#pragma once

#include <cstdint>
#include <vector>

namespace midi_file {

// A variable-length number as the format writes it: seven bits a byte, the first ones first,
// each but the last with its top bit set.
void PutVariableLength(std::vector<uint8_t>& out, uint32_t value);

class TrackWriter {
 public:
  // The largest delta one variable-length number of four bytes holds.
  static constexpr uint64_t kMaxDelta = 0x0FFFFFFF;

  // The delta time of the next event, up to `tick` (never back: a tick before the last is the
  // last). A gap longer than one delta holds is bridged by empty text events.
  void At(uint64_t tick);
  // A channel message as it goes to an instrument, its status byte first.
  void Message(const std::vector<uint8_t>& message);
  // A system exclusive message: F0, the length of what follows, then what follows.
  void SystemExclusive(const std::vector<uint8_t>& afterStatus);
  // A meta event: FF, its type, the length of its data, its data.
  void Meta(uint8_t type, const std::vector<uint8_t>& data);
  void Tempo(uint32_t usPerQuarter);  // meta event 51, three bytes
  void EndOfTrack();                  // meta event 2F

  uint64_t lastTick() const { return lastTick_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t lastTick_ = 0;
};

// The whole file of one track: the header chunk (format 0, one track, ticks a quarter note)
// and the track chunk.
std::vector<uint8_t> FormatZeroFile(uint16_t ticksPerQuarter, const std::vector<uint8_t>& track);

}  // namespace midi_file
