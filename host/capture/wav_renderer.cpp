/*
 * Turns timed MIDI messages into sound by rendering the synth up to each message's time before
 * applying it. Create loads the sound font before it opens the file, so a bad font is found before
 * any file is made. Message and Finish both advance through RenderTo, which keeps the position in
 * frames_. The first failed write sets bad_, which stops further rendering; Finish closes the file
 * and then has it discarded and reported.
 */
#include "host/capture/wav_renderer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "host/capture/output_files.h"

namespace {

constexpr int kChannels = 2;
constexpr int kChunkFrames = 4096;
// Four bytes a frame after a 44-byte header gives 1073741812 frames, over six hours at 44.1 kHz;
// the cap holds for the other formats too.
constexpr uint64_t kMaxFrames = (0xFFFFFFFFull - 44) / (kChannels * 2);  // a WAV file's size limit

// Multiplies before dividing to keep the precision, then rounds down: at 44.1 kHz, 100 µs is frame
// 4.
uint64_t FrameAt(uint64_t time_us) { return time_us * FluidSynth::kSampleRate / 1'000'000; }

// Only text is lowered, in its own copy, so end must be given in lower case.
bool EndsWith(std::string text, const std::string& end) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Each tag the format has a field for; before the first sample, as FLAC and Ogg write them in
// the stream's header.
void PutTags(SNDFILE* file, const SoundTags& tags) {
  const std::pair<int, const std::string*> fields[] = {{SF_STR_TITLE, &tags.title},
                                                       {SF_STR_COMMENT, &tags.comment},
                                                       {SF_STR_ALBUM, &tags.album},
                                                       {SF_STR_TRACKNUMBER, &tags.trackNumber}};
  for (const auto& [field, text] : fields)
    if (!text->empty()) sf_set_string(file, field, text->c_str());  // a field the format lacks: left out
}

}  // namespace

int SoundFileFormatFor(const std::string& path) {
  if (EndsWith(path, ".flac")) return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  if (EndsWith(path, ".ogg")) return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}

std::unique_ptr<WavRenderer> WavRenderer::Create(const std::string& path,
                                                 const std::string& soundfont,
                                                 const SoundTags& tags, std::string& error) {
  std::unique_ptr<WavRenderer> renderer(new WavRenderer());
  renderer->synth_ = FluidSynth::Create(soundfont, error);
  if (!renderer->synth_) return nullptr;
  SF_INFO info = {};
  info.samplerate = FluidSynth::kSampleRate;
  info.channels = kChannels;
  info.format = SoundFileFormatFor(path);
  renderer->file_ = sf_open(path.c_str(), SFM_WRITE, &info);
  if (renderer->file_ == nullptr) {
    error = "cannot create the sound file " + path + ": " + sf_strerror(nullptr);
    return nullptr;
  }
  PutTags(renderer->file_, tags);
  // The limiter keeps samples below full scale; should one pass it, it is clipped, not wrapped.
  sf_command(renderer->file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  renderer->path_ = path;
  renderer->buffer_.resize(kChunkFrames * kChannels);
  return renderer;
}

// Passes the present position as a time, so only the tail is added; does nothing after an earlier
// Finish or a failed Create.
WavRenderer::~WavRenderer() { Finish(frames_ * 1'000'000 / FluidSynth::kSampleRate); }

// Renders up to an absolute frame, not a number of frames; a target already passed renders
// nothing. From 0 to 10000 it goes in chunks of 4096, 4096 and 1808, as buffer_ holds one chunk.
void WavRenderer::RenderTo(uint64_t frame) {
  if (frame > kMaxFrames) frame = kMaxFrames;
  while (frames_ < frame && !bad_) {
    int count = static_cast<int>(std::min<uint64_t>(frame - frames_, kChunkFrames));
    synth_->Render(buffer_.data(), count);
    if (sf_writef_float(file_, buffer_.data(), count) != count) Fail();
    frames_ += count;
  }
}

void WavRenderer::Message(uint64_t time_us, const MidiMessage& message) {
  if (file_ == nullptr) return;
  // The sound before this message must be rendered first, or the message would be heard too early.
  RenderTo(FrameAt(time_us));
  synth_->Apply(message);
}

void WavRenderer::Finish(uint64_t time_us) {
  if (file_ == nullptr) return;
  // The tail starts at the later of the end time and what is already rendered, and adds 88200
  // frames at 44.1 kHz.
  RenderTo(std::max(FrameAt(time_us), frames_) + FrameAt(uint64_t{kTail_ms} * 1000));
  if (sf_close(file_) != 0) Fail();
  file_ = nullptr;
  if (bad_)
    std::fprintf(stderr, "tavik: %s\n", DiscardHalfOutput(path_, "the sound file", errorNumber_).c_str());
}

void WavRenderer::Fail() {
  // Later failures leave the first errno in place, as that one names the cause.
  if (!bad_) errorNumber_ = errno;
  bad_ = true;
}
