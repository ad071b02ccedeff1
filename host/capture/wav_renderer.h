// --render-wav FILE: what was sent, played by the synth into a 44.1 kHz stereo sound file, each
// message at the sample of its machine time. The file's name chooses its kind: .flac (FLAC),
// .ogg (Ogg Vorbis), anything else WAV of 16-bit samples; all written with libsndfile. Rendering
// runs as fast as the synth can, so a run in virtual time renders faster than real time.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/instrument/fluid_synth.h"
#include "formats/midi_messages.h"

// What a sound file says of itself (UTF-8; empty fields are left out), in the fields its format
// has: a WAV file's INFO list, the Vorbis comments of FLAC and Ogg.
struct SoundTags {
  std::string title;        // TITLE
  std::string comment;      // COMMENT
  std::string album;        // ALBUM
  std::string trackNumber;  // TRACKNUMBER
};

class WavRenderer : public MidiMessageSink {
 public:
  static constexpr uint32_t kTail_ms = 2000;  // let the last notes ring out after the run

  static std::unique_ptr<WavRenderer> Create(const std::string& path, const std::string& soundfont,
                                             const SoundTags& tags, std::string& error);
  ~WavRenderer() override;
  void Message(uint64_t time_us, const MidiMessage& message) override;
  void Finish(uint64_t time_us) override;
  uint64_t framesWritten() const { return frames_; }
  // A write failed: the file is not whole (and was removed at Finish).
  bool failed() const { return bad_; }

 private:
  WavRenderer() = default;
  void RenderTo(uint64_t frame);
  void Fail();  // a write failed: keeps the first errno

  std::unique_ptr<FluidSynth> synth_;
  SNDFILE* file_ = nullptr;
  std::string path_;
  uint64_t frames_ = 0;
  bool bad_ = false;
  int errorNumber_ = 0;
  std::vector<float> buffer_;
};

// The libsndfile format a sound file's name asks for (by its extension, case-insensitively).
int SoundFileFormatFor(const std::string& path);
