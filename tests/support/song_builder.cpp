/*
 * Grows a song file in one byte vector. The constructor lays down the header; the header setters
 * overwrite bytes at fixed offsets, so they can be called at any time, while the event methods
 * append through Raw, so their call order is the file order. TestSongBuffer lends its own bytes to
 * the global AppState for the code under test.
 */
#include "tests/support/song_builder.h"

#include <algorithm>
#include <iterator>

#include "app/app_state.h"
#include "sequencer/song_format.h"

SongBuilder::SongBuilder() : bytes_(std::begin(NewSongTemplate), std::end(NewSongTemplate)) {
  // Cuts or zero-pads the template so that the first event lands exactly at kNewSongEvents.
  bytes_.resize(kNewSongEvents, 0);
  Tempo(117);
}

SongBuilder& SongBuilder::Instrument(uint8_t byte) {
  bytes_[kSongInstrument] = byte;
  return *this;
}

SongBuilder& SongBuilder::Tempo(int tempo) {
  bytes_[kSongPianoTempo] = static_cast<uint8_t>(tempo - kTempoBias);
  bytes_[kSongOtherTempo] = static_cast<uint8_t>(tempo - kTempoBias);
  return *this;
}

SongBuilder& SongBuilder::Title(int line, const std::string& text) {
  size_t at = line == 1 ? kSongTitle1 : kSongTitle2;
  for (size_t i = 0; i < kEntryTitleBytes; ++i) bytes_[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
  return *this;
}

SongBuilder& SongBuilder::InfoLength(int16_t n) {
  // Low byte first; -2 is stored as FE FF.
  bytes_[kSongInfoLength] = static_cast<uint8_t>(n);
  bytes_[kSongInfoLength + 1] = static_cast<uint8_t>(static_cast<uint16_t>(n) >> 8);
  return *this;
}

SongBuilder& SongBuilder::NoteOn(int channel, int note, int velocity) {
  return Raw({static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)});
}

SongBuilder& SongBuilder::NoteOff(int channel, int note, int velocity) {
  return Raw({static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)});
}

SongBuilder& SongBuilder::Control(int channel, int controller, int value) {
  return Raw({static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(controller), static_cast<uint8_t>(value)});
}

SongBuilder& SongBuilder::Program(int channel, int program) {
  return Raw({static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(program)});
}

SongBuilder& SongBuilder::Delta(int32_t ticks) {
  while (ticks > 0) {
    // The low 7 bits and the 8 above them hold at most 32767, so 40000 ticks become 7F FF and then
    // 41 38 for the remaining 7233. Zero or negative ticks add nothing.
    int32_t d = std::min<int32_t>(ticks, 32767);
    Raw({0xF4, static_cast<uint8_t>(d & 0x7F), static_cast<uint8_t>(d >> 7)});
    ticks -= d;
  }
  return *this;
}

SongBuilder& SongBuilder::DeltaByte(int ticks) { return Raw({0xF3, static_cast<uint8_t>(ticks)}); }

SongBuilder& SongBuilder::TempoFactor(int factor) {
  return Raw({0xFB, static_cast<uint8_t>(factor & 0x7F), static_cast<uint8_t>(factor >> 7)});
}

SongBuilder& SongBuilder::BarMarker(int number) {
  return Raw({0xF9, static_cast<uint8_t>(number & 0x7F), static_cast<uint8_t>((number >> 7) & 0x7F)});
}

SongBuilder& SongBuilder::End() { return Raw({0xF2}); }

SongBuilder& SongBuilder::Raw(std::vector<uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

std::vector<uint8_t> SongBuilder::Build(size_t fillTo) const {
  std::vector<uint8_t> out = bytes_;
  if (out.size() < fillTo) out.resize(fillTo, 0);
  return out;
}

int32_t TimeOf(int32_t ticks, int tempo) { return ticks * 625 / 4 / tempo; }

int32_t TicksFor(int32_t ms, int tempo) {
  // The division rounds down, so the loop steps up until TimeOf agrees: 10 ms at 117 starts at 7
  // ticks (9 ms) and ends at 8 (10 ms).
  int32_t ticks = static_cast<int32_t>((static_cast<int64_t>(ms) * 4 * tempo) / 625);
  while (TimeOf(ticks, tempo) < ms) ++ticks;
  return ticks;
}

TestSongBuffer::TestSongBuffer(uint32_t size) : bytes_(size, 0) {
  // AppState keeps a raw pointer into bytes_, so this object must outlive its use.
  AppState.songBuffer = bytes_.data();
  AppState.songBufferSize = size;
  AppState.loadedSize = 0;
}

void TestSongBuffer::Load(const std::vector<uint8_t>& song) {
  // Clears what a longer earlier song left behind; the new one must fit, as nothing here grows the
  // buffer.
  std::fill(bytes_.begin(), bytes_.end(), 0);
  std::copy(song.begin(), song.end(), bytes_.begin());
  AppState.songBuffer = bytes_.data();
  AppState.songBufferSize = static_cast<uint32_t>(bytes_.size());
  AppState.loadedSize = static_cast<uint32_t>(song.size());
}

std::vector<uint8_t> TestSongBuffer::Saved() const {
  // The length follows AppState, so a size changed since Load counts.
  return std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + AppState.loadedSize);
}
