#include "host/capture/smf_writer.h"

#include <cerrno>
#include <cstring>

#include "host/capture/output_files.h"

namespace {

void PutVariableLength(std::vector<uint8_t>& out, uint64_t value) {
  uint8_t groups[10];
  int count = 0;
  do {
    groups[count++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0 && count < 4);  // a delta never needs more than the format's four bytes
  while (count > 0) {
    --count;
    out.push_back(static_cast<uint8_t>(groups[count] | (count > 0 ? 0x80 : 0)));
  }
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

constexpr uint64_t kMaxDelta = 0x0FFFFFFF;  // the largest four-byte variable-length number

}  // namespace

std::unique_ptr<SmfWriter> SmfWriter::Create(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot create the MIDI file " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<SmfWriter> writer(new SmfWriter(file, path));
  // Tempo, so that every reader agrees on 100 µs a tick.
  writer->track_ = {0x00, 0xFF, 0x51, 0x03};
  PutBigEndian(writer->track_, kTempo_us, 3);
  return writer;
}

SmfWriter::~SmfWriter() { Finish(lastTick_ * kTick_us); }

void SmfWriter::Delta(uint64_t time_us) {
  uint64_t tick = time_us / kTick_us;
  if (tick < lastTick_) tick = lastTick_;
  uint64_t delta = tick - lastTick_;
  // Gaps longer than one delta can hold (7.4 hours) are bridged with empty text events.
  while (delta > kMaxDelta) {
    PutVariableLength(track_, kMaxDelta);
    track_.insert(track_.end(), {0xFF, 0x01, 0x00});
    delta -= kMaxDelta;
  }
  PutVariableLength(track_, delta);
  lastTick_ = tick;
}

void SmfWriter::Message(uint64_t time_us, const MidiMessage& message) {
  if (file_ == nullptr) return;
  if (message.IsChannel()) {
    Delta(time_us);
    std::vector<uint8_t> full = message.Full();
    track_.insert(track_.end(), full.begin(), full.end());
  } else if (message.status == 0xF0 && message.sent.size() >= 2) {
    Delta(time_us);
    track_.push_back(0xF0);
    PutVariableLength(track_, message.sent.size() - 1);
    track_.insert(track_.end(), message.sent.begin() + 1, message.sent.end());
  }
  // System common and real-time messages have no place in a file track.
}

void SmfWriter::Finish(uint64_t time_us) {
  if (file_ == nullptr) return;
  Delta(time_us);
  track_.insert(track_.end(), {0xFF, 0x2F, 0x00});

  std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
  PutBigEndian(file, 6, 4);
  PutBigEndian(file, 0, 2);  // format 0
  PutBigEndian(file, 1, 2);  // one track
  PutBigEndian(file, kTicksPerQuarter, 2);
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  PutBigEndian(file, static_cast<uint32_t>(track_.size()), 4);
  file.insert(file.end(), track_.begin(), track_.end());

  int errorNumber = 0;
  if (std::fwrite(file.data(), 1, file.size(), file_) != file.size()) errorNumber = errno;
  if (std::fclose(file_) != 0 && errorNumber == 0) errorNumber = errno;
  bool bad = errorNumber != 0;
  file_ = nullptr;
  if (bad) {
    failed_ = true;
    std::fprintf(stderr, "tavik: %s\n", DiscardHalfOutput(path_, "the MIDI file", errorNumber).c_str());
  }
}
