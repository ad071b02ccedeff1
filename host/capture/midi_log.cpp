#include "host/capture/midi_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "host/capture/output_files.h"

namespace {

// A pipe, a socket or a terminal: whoever reads it follows it line by line.
bool ReadLineByLine(std::FILE* file) {
  const int fd = fileno(file);
  struct stat status = {};
  if (fstat(fd, &status) != 0) return false;
  return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || isatty(fd) == 1;
}

}  // namespace

std::unique_ptr<MidiLog> MidiLog::Create(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    error = "cannot create the MIDI log " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  const bool lineByLine = ReadLineByLine(file);
  if (lineByLine) std::setvbuf(file, nullptr, _IOLBF, BUFSIZ);
  return std::unique_ptr<MidiLog>(new MidiLog(file, path, lineByLine));
}

MidiLog::MidiLog(std::FILE* file, std::string path, bool lineByLine)
    : file_(file), path_(std::move(path)) {
  if (!lineByLine) flusher_ = std::thread([this] { FlushWhilePending(); });
}

MidiLog::~MidiLog() { Finish(); }

void MidiLog::NoteError() {
  if (errorNumber_ == 0) errorNumber_ = errno;
}

void MidiLog::Write(uint64_t time_us, const char* direction, const MidiMessage& message) {
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ == nullptr) return;
    bool bad =
        std::fprintf(file_, "%llu %s", static_cast<unsigned long long>(time_us), direction) < 0;
    for (uint8_t byte : message.sent) bad |= std::fprintf(file_, " %02x", byte) < 0;
    bad |= std::fputc('\n', file_) == EOF;
    if (bad) NoteError();
    first = !pending_;
    pending_ = true;
  }
  // Once a flush: the flusher sleeps until a line comes (no system call while it is awake).
  if (first) flusherWake_.notify_one();
}

// Lines gather for kFlushAfter_ms (a virtual-time run writes thousands meanwhile, a real-time run a
// few), then go out at once; a line that comes after a long quiet is out kFlushAfter_ms later.
void MidiLog::FlushWhilePending() {
  const std::chrono::milliseconds gather(kFlushAfter_ms);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    flusherWake_.wait(lock, [this] { return pending_ || stopping_; });
    if (flusherWake_.wait_for(lock, gather, [this] { return stopping_; })) return;
    pending_ = false;
    if (std::fflush(file_) != 0) NoteError();
  }
}

void MidiLog::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  flusherWake_.notify_one();
  if (flusher_.joinable()) flusher_.join();
  if (file_ == nullptr) return;
  bool bad = std::ferror(file_) != 0;
  if (std::fclose(file_) != 0) {
    bad = true;
    NoteError();
  }
  file_ = nullptr;
  if (bad && !failed_) {
    failed_ = true;
    std::fprintf(stderr, "tavik: %s\n",
                 DiscardHalfOutput(path_, "the MIDI log", errorNumber_).c_str());
  }
}
