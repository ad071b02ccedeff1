// --render-wav: the program's bytes, through the board of a headless machine, rendered by the
// synth into a WAV file at the samples of their machine time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "app/app_state.h"
#include "host/instrument/fluid_synth.h"
#include "host/instrument/soundfont_lookup.h"
#include "host/commands/midi_setup.h"
#include "midi/midi_port.h"
#include "tests/support/headless_machine.h"
#include "tests/support/song_builder.h"

namespace {

struct Wav {
  uint32_t sampleRate = 0;
  uint16_t channels = 0, bits = 0;
  std::vector<int16_t> samples;  // interleaved
};

Wav ReadWav(const std::vector<uint8_t>& file) {
  Wav wav;
  auto u32 = [&](size_t at) {
    return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
           uint32_t(file[at + 3]) << 24;
  };
  auto u16 = [&](size_t at) { return uint16_t(file[at] | file[at + 1] << 8); };
  if (file.size() < 44 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVEfmt ", 8) != 0 || std::memcmp(file.data() + 36, "data", 4) != 0)
    return wav;
  wav.channels = u16(22);
  wav.sampleRate = u32(24);
  wav.bits = u16(34);
  uint32_t dataBytes = u32(40);
  if (u32(4) != 36 + dataBytes || 44 + size_t{dataBytes} != file.size()) return {};
  wav.samples.resize(dataBytes / 2);
  std::memcpy(wav.samples.data(), file.data() + 44, dataBytes);
  return wav;
}

int Peak(const Wav& wav, size_t fromFrame, size_t toFrame) {
  int peak = 0;
  for (size_t i = fromFrame * 2; i < std::min(toFrame * 2, wav.samples.size()); ++i)
    peak = std::max(peak, std::abs(int{wav.samples[i]}));
  return peak;
}

TEST(RenderWav, AForteChordSoundsAtItsMachineTimeAtAHealthyLevel) {
  if (DefaultSoundfont().empty()) GTEST_SKIP() << "no General MIDI sound font installed";
  TempFolder folder;
  MidiHostOptions options;
  options.renderWav = (folder.path() / "out.wav").string();
  std::string error;
  auto host = OpenMidiHost(options, error);
  ASSERT_TRUE(host) << error;

  MachineConfig config;
  config.midiOut = host->sink();
  HeadlessMachine headless(config);
  ResetProgramState();
  ASSERT_EQ(OpenMidiPort(0), 0);
  headless.Run_us(500'000 - headless.machine().Now_us());
  uint64_t noteOn_us = headless.machine().Now_us();
  SendMidiByte(0xC0);
  SendMidiByte(0x00);  // grand piano
  for (uint8_t note : {48, 55, 60, 64, 67, 72}) {
    SendMidiByte(0x90);
    SendMidiByte(note);
    SendMidiByte(110);
  }
  headless.Run_us(1'000'000);
  for (uint8_t note : {48, 55, 60, 64, 67, 72}) {
    SendMidiByte(0x80);
    SendMidiByte(note);
    SendMidiByte(0);
  }
  uint64_t end_us = headless.machine().Now_us();
  host->Close(end_us);

  Wav wav = ReadWav(folder.Read("out.wav"));
  ASSERT_EQ(wav.sampleRate, 44100u);
  ASSERT_EQ(wav.channels, 2);
  ASSERT_EQ(wav.bits, 16);
  size_t frames = wav.samples.size() / 2;
  size_t expectedFrames = (end_us + 2'000'000) * 44100 / 1'000'000;
  EXPECT_NEAR(double(frames), double(expectedFrames), 2.0) << "the run plus a 2 s tail";

  size_t noteFrame = noteOn_us * 44100 / 1'000'000;
  EXPECT_LE(Peak(wav, 0, noteFrame), 2) << "silence (the synth's dither) until the chord's sample";
  EXPECT_GT(Peak(wav, noteFrame, noteFrame + 441), 0) << "sound within 10 ms of it";
  int peak = Peak(wav, 0, frames);
  std::printf("peak %d (%.1f dBFS)\n", peak, 20 * std::log10(peak / 32768.0));
  EXPECT_GT(peak, 32768 / 4) << "louder than -12 dBFS";
  EXPECT_LT(peak, 32767) << "not clipped";
  EXPECT_LT(Peak(wav, frames - 4410, frames), peak / 20) << "the tail dies away";
}

}  // namespace

namespace {

TEST(RenderWav, TheBinaryRendersADemoSongInVirtualTime) {
  if (DefaultSoundfont().empty()) GTEST_SKIP() << "no General MIDI sound font installed";
  TempFolder folder;
  std::string wavPath = (folder.path() / "song.wav").string();
  std::string logPath = (folder.path() / "midi.log").string();
  CommandResult result = RunTavik({"--headless", "--render-wav", wavPath, "--midi-log", logPath,
                                   std::string(TAVIK_SOURCE_DIR) + "/demo/PIANO001.FIL"});
  ASSERT_EQ(result.exitCode, 0) << result.err;

  std::vector<uint8_t> logBytes = folder.Read("midi.log");
  std::string log(logBytes.begin(), logBytes.end());
  unsigned long long firstNote_us = 0, last_us = 0;
  ASSERT_EQ(std::sscanf(log.c_str(), "%llu", &firstNote_us), 1) << log;
  size_t lastLine = log.rfind('\n', log.size() - 2);
  ASSERT_EQ(std::sscanf(log.c_str() + lastLine + 1, "%llu", &last_us), 1);

  Wav wav = ReadWav(folder.Read("song.wav"));
  size_t frames = wav.samples.size() / 2;
  ASSERT_GT(frames, 0u);
  EXPECT_GE(frames, (last_us + 2'000'000) * 44100 / 1'000'000) << "the whole song and the tail";
  size_t firstFrame = firstNote_us * 44100 / 1'000'000;
  EXPECT_LE(Peak(wav, 0, firstFrame), 2);
  EXPECT_GT(Peak(wav, firstFrame, frames), 32768 / 16) << "louder than -24 dBFS";
}

}  // namespace

namespace {

// The densest songs: chords of 40 keys at full velocity with the damper down, one after another.
// Rendered, they used to reach full scale and clip; the limiter keeps every sample below it,
// in the render as in the live synth.
TEST(RenderWav, TheDensestSongsStayBelowFullScale) {
  if (DefaultSoundfont().empty()) GTEST_SKIP() << "no General MIDI sound font installed";
  TempFolder folder;
  SongBuilder song;
  song.Control(0, 64, 127);
  for (int chord = 0; chord < 8; ++chord) {
    for (int key = 0; key < 40; ++key) song.NoteOn(0, 28 + key * 2, 127);
    song.Delta(TicksFor(400));
  }
  song.Control(0, 64, 0).Delta(TicksFor(500)).End();
  std::filesystem::path file = folder.Write("DENSE.FIL", song.Build(4096));
  std::string wavPath = (folder.path() / "dense.wav").string();
  CommandResult result = RunTavik({"--headless", "--render-wav", wavPath, file.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  Wav wav = ReadWav(folder.Read("dense.wav"));
  ASSERT_GT(wav.samples.size(), 44100u);
  int peak = Peak(wav, 0, wav.samples.size() / 2);
  EXPECT_LE(peak, static_cast<int>(PeakLimiter::kCeiling * 32768) + 1) << "below -1 dBFS";
  EXPECT_GT(peak, 32767 / 2) << "and still loud";
}

}  // namespace
