// Playback of any song in virtual time: the fill step, seeks, pause, the keys while playing and
// the end. The first byte gives how many key actions follow (two bytes each: which key, and when
// in steps of 2 ms); the rest is the song. Each input plays at most about 0.6 s of machine time
// before ESC stops it; a run that does not stop by the machine's timeout is a hang. A song that
// passed the check is never found malformed while it plays, and at the end no piano key or
// pedal that was sent down may be left down on the instrument.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "machine/keyboard_bios.h"
#include "machine/services.h"
#include "sequencer/song_format.h"

namespace {

constexpr size_t kMaxSong = 65536;
constexpr uint64_t kStopAt_us = 600'000;

struct PlanKey {
  KeyEvent::Type type;
  uint8_t scan, chr;
};
// The keys playback acts on: seek, pause, stop, sound, muting, tempo and key changes.
constexpr PlanKey kPlanKeys[] = {
    {KeyEvent::Type::kPress, kScanRight, 0},  {KeyEvent::Type::kPress, kScanLeft, 0},
    {KeyEvent::Type::kDown, kScanRight, 0},   {KeyEvent::Type::kUp, kScanRight, 0},
    {KeyEvent::Type::kDown, kScanShift, 0},   {KeyEvent::Type::kUp, kScanShift, 0},
    {KeyEvent::Type::kPress, kScanSpace, ' '}, {KeyEvent::Type::kPress, kScanUp, 0},
    {KeyEvent::Type::kPress, kScanDown, 0},   {KeyEvent::Type::kPress, kScanReturn, 0x0D},
    {KeyEvent::Type::kPress, 0x01, '1'},      {KeyEvent::Type::kPress, 0x0A, '0'},
    {KeyEvent::Type::kPress, 0x1D, 'A'},      {KeyEvent::Type::kPress, kScanF1, 0},
    {KeyEvent::Type::kPress, kScanF2, 0}, {KeyEvent::Type::kPress, kScanF7, 0},
    {KeyEvent::Type::kPress, kScanF8, 0}, {KeyEvent::Type::kPress, kScanF3, 0},
    {KeyEvent::Type::kPress, kScanF4, 0}, {KeyEvent::Type::kPress, kScanF5, 0},
    {KeyEvent::Type::kPress, kScanF6, 0}, {KeyEvent::Type::kPress, kScanF9, 0},
    {KeyEvent::Type::kPress, kScanF10, 0}, {KeyEvent::Type::kPress, kScanRollUp, 0},
};

// Piano keys and pedals (on every channel) that the bytes sent leave down.
int HeldAtEnd(const std::vector<uint8_t>& bytes) {
  bool down[16][130] = {};
  for (size_t i = 0; i + 2 < bytes.size(); ++i) {
    uint8_t status = bytes[i];
    if (status < 0x80 || status >= 0xF0) continue;
    uint8_t kind = status & 0xF0, channel = status & 0x0F, d1 = bytes[i + 1], d2 = bytes[i + 2];
    if (d1 >= 0x80 || d2 >= 0x80) continue;
    if (kind == 0x90) down[channel][d1] = d2 > 0;
    if (kind == 0x80) down[channel][d1] = false;
    if (kind == 0xB0 && (d1 == 64 || d1 == 67)) down[channel][128 + (d1 == 67)] = d2 > 0;
    if (kind == 0xB0 && d1 == 123) {  // all notes off
      for (int n = 0; n < 128; ++n) down[channel][n] = false;
    }
  }
  int held = 0;
  for (auto& channel : down) {
    for (int n = 21; n <= 108; ++n) held += channel[n];
    held += channel[128] + channel[129];
  }
  return held;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t actions = data[0] & 0x07;
  size_t songAt = 1 + 2 * actions;
  if (size < songAt || size - songAt > kMaxSong) return 0;

  fuzz::FuzzMachine fm(20'000'000);
  for (size_t i = 0; i < actions; ++i) {
    const PlanKey& k = kPlanKeys[data[1 + 2 * i] % (sizeof kPlanKeys / sizeof kPlanKeys[0])];
    uint64_t at_us = static_cast<uint64_t>(data[2 + 2 * i]) * 2000;
    fm.keys.entries.push_back({at_us, {k.type, k.scan, k.chr}});
  }
  for (size_t i = 1; i < fm.keys.entries.size(); ++i) {  // in time order
    for (size_t j = i; j > 0 && fm.keys.entries[j].at_us < fm.keys.entries[j - 1].at_us; --j)
      std::swap(fm.keys.entries[j], fm.keys.entries[j - 1]);
  }
  fm.keys.entries.push_back({kStopAt_us, {KeyEvent::Type::kUp, kScanRight, 0}});
  fm.keys.entries.push_back({kStopAt_us, {KeyEvent::Type::kUp, kScanShift, 0}});
  fm.keys.entries.push_back({kStopAt_us, {KeyEvent::Type::kPress, kScanEsc, 0x1B}});

  // As the start-up leaves the machine for the sequencer.
  OutPort(0x77, 0x36);
  OutPort(0x71, 5205 & 0xFF);
  OutPort(0x71, 5205 >> 8);
  SetVector(0x08, ClockInterrupt);
  FUZZ_CHECK(OpenMidiPort(0) == 0);
  DisableIrq(0);

  size_t songSize = size - songAt;
  size_t allocated = songSize < kNewSongEvents ? kNewSongEvents : songSize;
  std::unique_ptr<uint8_t[]> song(new uint8_t[allocated]());
  if (songSize > 0) std::memcpy(song.get(), data + songAt, songSize);
  AppState.songBuffer = song.get();
  AppState.songBufferSize = static_cast<uint32_t>(allocated);
  AppState.loadedSize = static_cast<uint32_t>(songSize);

  // Malformed songs are the song check's target; here only songs that pass are played.
  if (fuzz::ScanAsCheckSong() < 0) return 0;
  int seconds = CheckSong();
  if (seconds < 0) return 0;
  AppState.songLength = static_cast<int16_t>(seconds);
  playMask = songChannels;
  fm.midi.bytes.clear();
  try {
    int result = PlaySong();
    // The song passed the check, so playback never finds it malformed.
    FUZZ_CHECK(result == 0x1B || result == 0x3600 || result == 0x3700);
  } catch (const RunEnded&) {
    fuzz::Fail("playback did not stop by the machine's timeout");
  }
  FUZZ_CHECK(queuedCount <= 32 && sendIndex < 32 && fillIndex < 32 && showIndex < 32);
  FUZZ_CHECK(HeldAtEnd(fm.midi.bytes) == 0);
  FUZZ_CHECK((InPort(0x02) & 0x01) != 0);  // the clock's line is off again
  return 0;
}
