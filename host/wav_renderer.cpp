/*
 * Renders the synth's output into a 16-bit stereo WAV file, driven by the times of the MIDI
 * messages and not by a clock. Each message first renders the sound up to its own time and is then
 * applied to the synth. frames_ counts what has been rendered and gives the sizes in the header,
 * which is written once as a placeholder and again by Finish. A failed write sets bad_, which
 * stops the rendering and is reported once the file is closed.
 */
#include "host/wav_renderer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr int kChannels = 2;
constexpr int kBytesPerFrame = kChannels * 2;
constexpr int kChunkFrames = 4096;
// The RIFF sizes are 32 bits wide. At 4 bytes a frame this gives 1,073,741,812 frames, or
// 4,294,967,248 data bytes, and the 36 header bytes added to that still fit.
constexpr uint64_t kMaxFrames = (0xFFFFFFFFull - 44) / kBytesPerFrame;  // the format's size limit

void PutLittleEndian(uint8_t*& at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) *at++ = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t FrameAt(uint64_t time_us) { return time_us * FluidSynth::kSampleRate / 1'000'000; }

}  // namespace

std::unique_ptr<WavRenderer> WavRenderer::Create(const std::string& path,
                                                 const std::string& soundfont, std::string& error) {
  std::unique_ptr<WavRenderer> renderer(new WavRenderer());
  renderer->synth_ = FluidSynth::Create(soundfont, error);
  if (!renderer->synth_) return nullptr;
  renderer->file_ = std::fopen(path.c_str(), "wb");
  if (renderer->file_ == nullptr) {
    error = "cannot create the WAV file " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  renderer->path_ = path;
  renderer->buffer_.resize(kChunkFrames * kChannels);
  renderer->WriteHeader();  // sizes filled in at the end
  return renderer;
}

// The division rounds down and may name a slightly earlier frame; Finish takes the larger of that
// and frames_, so only the tail is added. After an explicit Finish, file_ is null and this does
// nothing.
WavRenderer::~WavRenderer() { Finish(frames_ * 1'000'000 / FluidSynth::kSampleRate); }

void WavRenderer::WriteHeader() {
  uint8_t header[44];
  uint8_t* at = header;
  uint32_t dataBytes = static_cast<uint32_t>(frames_ * kBytesPerFrame);
  std::memcpy(at, "RIFF", 4);
  at += 4;
  PutLittleEndian(at, 36 + dataBytes, 4);
  std::memcpy(at, "WAVEfmt ", 8);
  at += 8;
  PutLittleEndian(at, 16, 4);  // format chunk size
  PutLittleEndian(at, 1, 2);   // PCM
  PutLittleEndian(at, kChannels, 2);
  PutLittleEndian(at, FluidSynth::kSampleRate, 4);
  PutLittleEndian(at, FluidSynth::kSampleRate * kBytesPerFrame, 4);
  PutLittleEndian(at, kBytesPerFrame, 2);
  PutLittleEndian(at, 16, 2);  // bits a sample
  std::memcpy(at, "data", 4);
  at += 4;
  PutLittleEndian(at, dataBytes, 4);
  // Writing from the start leaves the position just after the 44 bytes, where the first samples
  // go. In Finish this has to come after the last samples.
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, file_) != sizeof header) {
    bad_ = true;
  }
}

// Rendering only moves forward: a frame at or before frames_ adds nothing, so a message with an
// earlier time takes effect at the current position.
void WavRenderer::RenderTo(uint64_t frame) {
  if (frame > kMaxFrames) frame = kMaxFrames;
  while (frames_ < frame && !bad_) {
    int count = static_cast<int>(std::min<uint64_t>(frame - frames_, kChunkFrames));
    synth_->Render(buffer_.data(), count);
    // The file is little-endian, as this computer is.
    if (std::fwrite(buffer_.data(), kBytesPerFrame, count, file_) != static_cast<size_t>(count)) {
      bad_ = true;
    }
    frames_ += count;
  }
}

void WavRenderer::Message(uint64_t time_us, const MidiMessage& message) {
  if (file_ == nullptr) return;
  RenderTo(FrameAt(time_us));
  synth_->Apply(message);
}

void WavRenderer::Finish(uint64_t time_us) {
  if (file_ == nullptr) return;
  // The tail lets notes that are still sounding die away.
  RenderTo(std::max(FrameAt(time_us), frames_) + FrameAt(uint64_t{kTail_ms} * 1000));
  WriteHeader();
  // Closing flushes what stdio still buffers, so a write error may show only here.
  if (std::fclose(file_) != 0) bad_ = true;
  file_ = nullptr;
  if (bad_) std::fprintf(stderr, "tavik: warning: the WAV file %s could not be written completely\n",
                         path_.c_str());
}
