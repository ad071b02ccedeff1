#include "host/capture/midi_log.h"

#include <cerrno>
#include <cstring>

#include "host/capture/output_files.h"

std::unique_ptr<MidiLog> MidiLog::Create(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    error = "cannot create the MIDI log " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<MidiLog>(new MidiLog(file, path));
}

MidiLog::MidiLog(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}

MidiLog::~MidiLog() { Finish(); }

void MidiLog::Write(uint64_t time_us, const char* direction, const MidiMessage& message) {
  if (file_ == nullptr) return;
  bool bad = std::fprintf(file_, "%llu %s", static_cast<unsigned long long>(time_us), direction) < 0;
  for (uint8_t byte : message.sent) bad |= std::fprintf(file_, " %02x", byte) < 0;
  bad |= std::fputc('\n', file_) == EOF;
  if (bad && errorNumber_ == 0) errorNumber_ = errno;
}

void MidiLog::Finish() {
  if (file_ == nullptr) return;
  bool bad = std::ferror(file_) != 0;
  if (std::fclose(file_) != 0) {
    bad = true;
    if (errorNumber_ == 0) errorNumber_ = errno;
  }
  file_ = nullptr;
  if (bad && !failed_) {
    failed_ = true;
    std::fprintf(stderr, "tavik: %s\n", DiscardHalfOutput(path_, "the MIDI log", errorNumber_).c_str());
  }
}
