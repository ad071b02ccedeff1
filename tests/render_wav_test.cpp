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

// Renders songs to WAV files and measures the samples: one test drives the MIDI host and a
// headless machine in this process, the other three run the binary and read the files it leaves in
// a TempFolder. ReadWav turns a file into samples, Peak judges silence, level and tail, and
// RmsEnvelope with Correlation compares two recordings by loudness. A moment of machine time in
// microseconds becomes a frame as time * 44100 / 1000000. Each test skips when DefaultSoundfont
// names no font.
struct Wav {
  uint32_t sampleRate = 0;
  uint16_t channels = 0, bits = 0;
  std::vector<int16_t> samples;  // interleaved
};

// Accepts just the plain layout with a 44-byte header: "fmt " at byte 12 and "data" at byte 36.
// Anything else gives an empty Wav with rate 0, which the tests' assertions then reject.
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
  // Both sizes in the header must agree with the file's real length, so a header that was never
  // completed is refused. size_t keeps 44 + dataBytes from wrapping at 32 bits.
  if (u32(4) != 36 + dataBytes || 44 + size_t{dataBytes} != file.size()) return {};
  wav.samples.resize(dataBytes / 2);
  std::memcpy(wav.samples.data(), file.data() + 44, dataBytes);
  return wav;
}

// Takes a half-open range of stereo frames, hence the factor 2 into the interleaved samples. The
// end is cut to the samples there are, and an empty range gives 0. Widening to int first lets
// -32768 become 32768.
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
  // Run_us takes a span, not a moment, so the time that opening the port used is subtracted and
  // the chord starts at about 500000 µs.
  headless.Run_us(500'000 - headless.machine().Now_us());
  // Taken before the program change, so no note of the chord can sound earlier than this.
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
  // The same end time goes to Close and into the expected length below. Close must come before the
  // file is read.
  uint64_t end_us = headless.machine().Now_us();
  host->Close(end_us);

  Wav wav = ReadWav(folder.Read("out.wav"));
  ASSERT_EQ(wav.sampleRate, 44100u);
  ASSERT_EQ(wav.channels, 2);
  ASSERT_EQ(wav.bits, 16);
  size_t frames = wav.samples.size() / 2;
  // An end at 1500000 µs gives 3500000 * 44100 / 1000000 = 154350 frames.
  size_t expectedFrames = (end_us + 2'000'000) * 44100 / 1'000'000;
  EXPECT_NEAR(double(frames), double(expectedFrames), 2.0) << "the run plus a 2 s tail";

  size_t noteFrame = noteOn_us * 44100 / 1'000'000;
  EXPECT_LE(Peak(wav, 0, noteFrame), 2) << "silence (the synth's dither) until the chord's sample";
  // 441 frames are 10 ms at 44100 Hz.
  EXPECT_GT(Peak(wav, noteFrame, noteFrame + 441), 0) << "sound within 10 ms of it";
  int peak = Peak(wav, 0, frames);
  std::printf("peak %d (%.1f dBFS)\n", peak, 20 * std::log10(peak / 32768.0));
  // A quarter of full scale is 8192, and 20 * log10(1/4) is about -12 dB.
  EXPECT_GT(peak, 32768 / 4) << "louder than -12 dBFS";
  EXPECT_LT(peak, 32767) << "not clipped";
  // The last 4410 frames are 100 ms, and a twentieth of the peak is about 26 dB below it.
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
  // The search starts before the log's final line end, so it finds the one ahead of the last line.
  // With a single line rfind gives npos, and npos + 1 wraps to 0, the start of the log.
  size_t lastLine = log.rfind('\n', log.size() - 2);
  ASSERT_EQ(std::sscanf(log.c_str() + lastLine + 1, "%llu", &last_us), 1);

  Wav wav = ReadWav(folder.Read("song.wav"));
  size_t frames = wav.samples.size() / 2;
  ASSERT_GT(frames, 0u);
  // A lower bound only, since the run may last longer than the last logged byte.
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
    // Keys 28, 30 and so on up to 106. No note is ever released and the damper stays down, so the
    // chords pile up on each other.
    for (int key = 0; key < 40; ++key) song.NoteOn(0, 28 + key * 2, 127);
    song.Delta(TicksFor(400));
  }
  song.Control(0, 64, 0).Delta(TicksFor(500)).End();
  std::filesystem::path file = folder.Write("DENSE.FIL", song.Build(4096));
  std::string wavPath = (folder.path() / "dense.wav").string();
  CommandResult result = RunTavik({"--headless", "--render-wav", wavPath, file.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  Wav wav = ReadWav(folder.Read("dense.wav"));
  // The count covers both channels, so this asks for more than half a second of sound.
  ASSERT_GT(wav.samples.size(), 44100u);
  int peak = Peak(wav, 0, wav.samples.size() / 2);
  // The cast drops the fraction of the scaled ceiling, and the 1 added allows for rounding in the
  // samples.
  EXPECT_LE(peak, static_cast<int>(PeakLimiter::kCeiling * 32768) + 1) << "below -1 dBFS";
  EXPECT_GT(peak, 32767 / 2) << "and still loud";
}

}  // namespace

namespace {

// The loudness of each 100 ms of a stereo file (both channels), as an envelope.
std::vector<double> RmsEnvelope(const Wav& wav) {
  // 4410 frames at 44100 Hz. The rate must be at least 10, or the window is 0 and start never
  // moves on, so the test asserts both rates before it calls this.
  const size_t window = wav.sampleRate / 10;
  std::vector<double> envelope;
  // A last window that is not full is left out, as its shorter sum would read as a drop in
  // loudness.
  for (size_t start = 0; (start + window) * 2 <= wav.samples.size(); start += window) {
    double sum = 0;
    for (size_t i = start * 2; i < (start + window) * 2; ++i) sum += double(wav.samples[i]) * wav.samples[i];
    envelope.push_back(std::sqrt(sum / (2 * window)));
  }
  return envelope;
}

// Pearson's correlation over the shorter length. A constant gain does not change it: {1, 2, 3}
// against {2, 4, 6} gives 4 / sqrt(2 * 8) = 1. Empty or constant input gives 0 / 0, a NaN, which
// fails the test's comparison.
double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  double meanA = 0, meanB = 0;
  for (size_t i = 0; i < n; ++i) meanA += a[i] / n, meanB += b[i] / n;
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    ab += (a[i] - meanA) * (b[i] - meanB);
    aa += (a[i] - meanA) * (a[i] - meanA);
    bb += (b[i] - meanB) * (b[i] - meanB);
  }
  return ab / std::sqrt(aa * bb);
}

// The end of a MIDI file's one track, in seconds, as midicsv reads it (tempo 500000 µs a beat).
double SmfEnd_s(const std::string& path) {
  // The single quotes let the path hold blanks, but it must not hold a single quote itself.
  std::string command = "midicsv '" + path + "' 2>/dev/null";
  std::FILE* csv = popen(command.c_str(), "r");
  if (csv == nullptr) return -1;
  char line[256];
  double division = 0, endTicks = -1;
  while (std::fgets(line, sizeof line, csv) != nullptr) {
    int track = 0, format = 0, tracks = 0, ticks = 0, value = 0;
    // The third number of the header line is the ticks in a beat.
    if (std::sscanf(line, "0, 0, Header, %d, %d, %d", &format, &tracks, &value) == 3) division = value;
    if (std::strstr(line, "End_track") != nullptr && std::sscanf(line, "%d, %d", &track, &ticks) == 2)
      endTicks = std::max(endTicks, double(ticks));
  }
  pclose(csv);
  // At 500000 µs a beat lasts 0.5 s, so 9600 ticks at 480 a beat are 20 beats or 10 s. Failures
  // give a negative number, which the caller's check for more than 10 s catches.
  return division > 0 ? endTicks / division * 0.5 : -1;
}

// The demo as it plays, through the font chosen for this computer, against FluidSynth's own
// player given the same notes as a MIDI file and the same font: the two sound alike from the
// first note to the last (their loudness in 100 ms windows rises and falls together) and end
// within the release tail of each other.
TEST(RenderWav, TheDemoSoundsAsFluidSynthPlaysItsMidiFileInTheChosenFont) {
  const std::string font = DefaultSoundfont();
  if (font.empty()) GTEST_SKIP() << "no General MIDI sound font installed";
  if (std::system("command -v fluidsynth >/dev/null && command -v midicsv >/dev/null") != 0)
    GTEST_SKIP() << "fluidsynth or midicsv is not installed";
  TempFolder folder;
  const std::string ours = (folder.path() / "ours.wav").string(), smf = (folder.path() / "song.mid").string();
  const std::string theirs = (folder.path() / "theirs.wav").string();
  // One run writes both the sound and the MIDI file, so both sides play the same notes.
  CommandResult result = RunTavik({"--headless", "--render-wav", ours, "--record-smf", smf,
                                   std::string(TAVIK_SOURCE_DIR) + "/demo/PIANO002.FIL"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The rate is set to 44100 so that windows with the same index cover the same time in both
  // files.
  const std::string reference = "fluidsynth -ni -F '" + theirs + "' -r 44100 '" + font + "' '" + smf + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(reference.c_str()), 0) << reference;

  Wav a = ReadWav(folder.Read("ours.wav")), b = ReadWav(folder.Read("theirs.wav"));
  ASSERT_EQ(a.sampleRate, 44100u);
  ASSERT_EQ(b.sampleRate, 44100u);
  ASSERT_EQ(b.channels, 2);
  const double end_s = SmfEnd_s(smf);
  const double ours_s = a.samples.size() / 2 / 44100.0, theirs_s = b.samples.size() / 2 / 44100.0;
  // Windows are paired by index with no search for an offset, so a late start or a drifting tempo
  // lowers the result as well as wrong notes do.
  const double correlation = Correlation(RmsEnvelope(a), RmsEnvelope(b));
  std::printf("font %s\nsong end %.2f s; tavik %.2f s, fluidsynth -F %.2f s; envelope correlation %.4f\n",
              font.c_str(), end_s, ours_s, theirs_s, correlation);
  ASSERT_GT(end_s, 10) << "the demo song plays for longer than that";
  EXPECT_NEAR(ours_s, end_s + 2, 0.01) << "the song and the two seconds of its tail";
  EXPECT_GE(theirs_s, end_s);
  EXPECT_NEAR(ours_s, theirs_s, 2.5) << "within the release tail";
  EXPECT_GT(correlation, 0.97);
}

}  // namespace
