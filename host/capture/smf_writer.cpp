/*
 * Collects the sent messages as track events in memory and writes the whole MIDI file in one go at
 * Finish. Create opens the file and puts the tempo at tick 0, and Message appends events at their
 * machine time. Finish sets file_ to null, after which further calls to Message or Finish do
 * nothing.
 */
#include "host/capture/smf_writer.h"

#include <cerrno>
#include <cstring>

#include "host/capture/output_files.h"

std::unique_ptr<SmfWriter> SmfWriter::Create(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot create the MIDI file " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<SmfWriter> writer(new SmfWriter(file, path));
  // Tempo, so that every reader agrees on 100 µs a tick.
  writer->track_.At(0);
  writer->track_.Tempo(kTempo_us);
  return writer;
}

// Without an earlier Finish the track ends at its last event's tick; after one this does nothing.
SmfWriter::~SmfWriter() { Finish(track_.lastTick() * kTick_us); }

// Rounds down to a whole tick: 1234 µs becomes tick 12.
void SmfWriter::Delta(uint64_t time_us) { track_.At(time_us / kTick_us); }

void SmfWriter::Message(uint64_t time_us, const MidiMessage& message) {
  if (file_ == nullptr) return;
  if (message.IsChannel()) {
    Delta(time_us);
    track_.Message(message.Full());
  } else if (message.status == 0xF0 && message.sent.size() >= 2) {
    Delta(time_us);
    // The leading F0 is left out of the data handed over.
    track_.SystemExclusive(std::vector<uint8_t>(message.sent.begin() + 1, message.sent.end()));
  }
  // System common and real-time messages have no place in a file track.
}

void SmfWriter::Finish(uint64_t time_us) {
  if (file_ == nullptr) return;
  Delta(time_us);
  track_.EndOfTrack();
  const std::vector<uint8_t> file = midi_file::FormatZeroFile(kTicksPerQuarter, track_.bytes());

  int errorNumber = 0;
  if (std::fwrite(file.data(), 1, file.size(), file_) != file.size()) errorNumber = errno;
  // Closes even after a short write, but keeps the earlier errno as the cause.
  if (std::fclose(file_) != 0 && errorNumber == 0) errorNumber = errno;
  bool bad = errorNumber != 0;
  file_ = nullptr;
  if (bad) {
    failed_ = true;
    std::fprintf(stderr, "tavik: %s\n", DiscardHalfOutput(path_, "the MIDI file", errorNumber).c_str());
  }
}
