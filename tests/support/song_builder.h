// Builds song files by the song format for tests: a header from the new-song template, then
// events, then (optionally) fill up to a size. The header tempo is 117 whatever the instrument
// (unlike the template, whose other tempo byte gives 258 for instruments other than the Piano).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SongBuilder {
 public:
  SongBuilder();

  // Header.
  SongBuilder& Instrument(uint8_t byte);  // the instrument byte: kInstrumentPiano ...
  SongBuilder& Tempo(int tempo);          // the header tempo, at both tempo bytes
  SongBuilder& Title(int line, const std::string& text);  // line 1 or 2, blank-padded
  SongBuilder& InfoLength(int16_t n);     // the events still follow at kNewSongEvents

  // Events.
  SongBuilder& NoteOn(int channel, int note, int velocity);
  SongBuilder& NoteOff(int channel, int note, int velocity);
  SongBuilder& Control(int channel, int controller, int value);
  SongBuilder& Program(int channel, int program);
  SongBuilder& Delta(int32_t ticks);      // F4 events of at most 32767 ticks each
  SongBuilder& DeltaByte(int ticks);      // one F3 event, 0..255
  SongBuilder& TempoFactor(int factor);   // FB, thousandths of the header tempo
  SongBuilder& BarMarker(int number);     // F9, the bar's number in two 7-bit bytes
  SongBuilder& End();                     // F2
  SongBuilder& Raw(std::vector<uint8_t> bytes);

  // Offset in the file where the next event will go.
  size_t Offset() const { return bytes_.size(); }
  // The file; zero-filled up to fillTo bytes when that is larger.
  std::vector<uint8_t> Build(size_t fillTo = 0) const;

 private:
  std::vector<uint8_t> bytes_;
};

// Ticks of `ms` milliseconds at `tempo` (the inverse of the timing rules, rounded up so the
// event time reaches at least ms).
int32_t TicksFor(int32_t ms, int tempo = 117);

// Song time of `ticks` at `tempo` by the timing rules.
int32_t TimeOf(int32_t ticks, int tempo = 117);

// A SongBuffer for tests: far-memory sized, with the song loaded at offset 0 and AppState's
// songBuffer, songBufferSize and loadedSize set to it.
class TestSongBuffer {
 public:
  explicit TestSongBuffer(uint32_t size = 327680);
  void Load(const std::vector<uint8_t>& song);
  uint8_t* data() { return bytes_.data(); }
  std::vector<uint8_t> Saved() const;  // the first AppState.loadedSize bytes

 private:
  std::vector<uint8_t> bytes_;
};
