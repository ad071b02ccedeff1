// The import's reading of a MIDI file, over any bytes: the reader behind ReadMidiFile, then the song
// made of it. A file is either refused with a reason or becomes a song that the host's own reader
// and the program's song check both accept, whose events keep the file's order of notes and
// whose times never run backwards.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "formats/midi_file_reader.h"
#include "formats/midi_to_song.h"
#include "formats/song_file.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

size_t NoteOnsOf(const std::vector<midi_file::MidiFileEvent>& events, bool drums) {
  size_t count = 0;
  for (const midi_file::MidiFileEvent& e : events)
    if ((e.status & 0xF0) == 0x90 && e.data2 > 0 && e.data1 >= 21 && e.data1 <= 108 &&
        (drums || (e.status & 0x0F) != 9))
      ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  midi_file::MidiFileContent content;
  std::string reason;
  if (!midi_file::ReadMidiFile(bytes, content, reason)) {
    FUZZ_CHECK(!reason.empty());
    return 0;
  }
  for (size_t i = 1; i < content.events.size(); ++i)
    FUZZ_CHECK(content.events[i - 1].time_us <= content.events[i].time_us);

  ImportChoices choices;
  choices.drums = size > 0 && (data[size - 1] & 1);
  song_file::Score score;
  if (!ScoreOfMidiFile(content, choices, score, reason)) {
    // Refused only for having nothing to play, or for lasting longer than a song can.
    FUZZ_CHECK(NoteOnsOf(content.events, choices.drums) == 0 || content.length_us > int64_t{32767} * 1'000'000);
    return 0;
  }
  std::vector<uint8_t> song = song_file::BuildSongFile(score, "PIANO001.FIL");
  song_file::Score read;
  FUZZ_CHECK(song_file::ReadSongFile(song, read, reason));
  size_t noteOns = 0;
  int32_t last_ms = 0;
  for (const song_file::ScoreEvent& e : read.events) {
    FUZZ_CHECK(e.time_ms >= last_ms);
    last_ms = e.time_ms;
    if (e.kind == song_file::ScoreEvent::kMessage && (e.status & 0xF0) == 0x90 && e.data2 > 0) ++noteOns;
  }
  FUZZ_CHECK(noteOns == NoteOnsOf(content.events, choices.drums));
  if (song.size() > song_file::kDefaultSongBufferSize) return 0;  // refused by the import

  fuzz::FuzzMachine fm;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[song.size()]);
  std::memcpy(buffer.get(), song.data(), song.size());
  AppState.songBuffer = buffer.get();
  AppState.songBufferSize = static_cast<uint32_t>(song.size());
  AppState.loadedSize = static_cast<uint32_t>(song.size());
  FUZZ_CHECK(fuzz::ScanAsCheckSong() >= 0);
  return 0;
}
