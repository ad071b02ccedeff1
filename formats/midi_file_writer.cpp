/*
 * Builds a track's bytes event by event and wraps them in a file, all by appending to byte
 * vectors. An event in a track is a delta time followed by its body, so a caller calls At before
 * each Message, SystemExclusive, Meta or Tempo, and once more before the closing EndOfTrack. The
 * finished bytes() then go to FormatZeroFile, which puts the lengths in front.
 */
#include "formats/midi_file_writer.h"

namespace midi_file {
namespace {

constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kTextEvent = 0x01;
constexpr uint8_t kTempoEvent = 0x51;
constexpr uint8_t kEndOfTrackEvent = 0x2F;
constexpr uint8_t kSystemExclusive = 0xF0;

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

// Splits off the lowest seven bits first, then writes the groups in reverse: 200 becomes 0x48,
// 0x01 and goes out as 81 48. Zero still yields one byte, and five groups are enough for 32 bits.
void PutVariableLength(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t groups[5];
  int count = 0;
  do {
    groups[count++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 0) {
    --count;
    out.push_back(static_cast<uint8_t>(groups[count] | (count > 0 ? 0x80 : 0)));
  }
}

void TrackWriter::At(uint64_t tick) {
  // Without this the unsigned subtraction below would wrap to a huge gap.
  if (tick < lastTick_) tick = lastTick_;
  uint64_t delta = tick - lastTick_;
  // Each full delta needs an event to carry it: a gap of 0x10000000 becomes 0x0FFFFFFF, an empty
  // text event, then a delta of 1.
  while (delta > kMaxDelta) {
    PutVariableLength(bytes_, static_cast<uint32_t>(kMaxDelta));
    bytes_.insert(bytes_.end(), {kMeta, kTextEvent, 0x00});
    delta -= kMaxDelta;
  }
  PutVariableLength(bytes_, static_cast<uint32_t>(delta));
  lastTick_ = tick;
}

void TrackWriter::Message(const std::vector<uint8_t>& message) {
  bytes_.insert(bytes_.end(), message.begin(), message.end());
}

void TrackWriter::SystemExclusive(const std::vector<uint8_t>& afterStatus) {
  bytes_.push_back(kSystemExclusive);
  PutVariableLength(bytes_, static_cast<uint32_t>(afterStatus.size()));
  bytes_.insert(bytes_.end(), afterStatus.begin(), afterStatus.end());
}

void TrackWriter::Meta(uint8_t type, const std::vector<uint8_t>& data) {
  bytes_.push_back(kMeta);
  bytes_.push_back(type);
  PutVariableLength(bytes_, static_cast<uint32_t>(data.size()));
  bytes_.insert(bytes_.end(), data.begin(), data.end());
}

void TrackWriter::Tempo(uint32_t usPerQuarter) {
  std::vector<uint8_t> data;
  // Only the low 24 bits are written: 500000 goes out as 07 A1 20.
  PutBigEndian(data, usPerQuarter, 3);
  Meta(kTempoEvent, data);
}

void TrackWriter::EndOfTrack() { Meta(kEndOfTrackEvent, {}); }

std::vector<uint8_t> FormatZeroFile(uint16_t ticksPerQuarter, const std::vector<uint8_t>& track) {
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
  // The header's data length: three fields of two bytes.
  PutBigEndian(file, 6, 4);
  PutBigEndian(file, 0, 2);  // format 0
  PutBigEndian(file, 1, 2);  // one track
  PutBigEndian(file, ticksPerQuarter, 2);
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  PutBigEndian(file, static_cast<uint32_t>(track.size()), 4);
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

}  // namespace midi_file
