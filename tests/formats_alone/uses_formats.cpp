// A program of formats/ alone (tests/formats_alone.sh links it with nothing else): a MIDI file's
// notes made into a song file, read back, written as a MIDI file, entered in a directory; a title
// through Shift-JIS and back; a byte stream assembled into messages. Exit code 0 when each came
// out as it went in.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/midi_messages.h"
#include "formats/midi_to_song.h"
#include "formats/shift_jis_text.h"
#include "formats/song_file.h"
#include "formats/song_to_midi.h"

namespace {

int failures = 0;

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "uses_formats: %s\n", what);
  ++failures;
}

}  // namespace

int main() {
  midi_file::MidiFileContent file;
  file.tempi = {midi_file::MidiTempoChange()};
  file.events = {{0, 0x90, 60, 100},
                 {500'000, 0x80, 60, 0},
                 {500'000, 0x90, 64, 90},
                 {1'000'000, 0x80, 64, 0}};
  file.length_us = 1'000'000;
  song_file::Score score;
  std::string reason;
  Check(ScoreOfMidiFile(file, ImportChoices(), score, reason), "the notes make no song");
  score.title1 = ShiftJisOf("Etude", kEntryTitleBytes);
  const std::vector<uint8_t> song = song_file::BuildSongFile(score, "PIANO001.FIL");
  song_file::Score read;
  Check(song_file::ReadSongFile(song, read, reason), "the song file does not read back");
  size_t notesOn = 0;
  for (const song_file::ScoreEvent& event : read.events)
    notesOn += (event.status & 0xF0) == 0x90 && event.data2 > 0;
  Check(notesOn == 2 && read.title1 == "Etude", "the song read back is not the one written");

  const std::vector<uint8_t> midi = MidiFileOfSong(read, "Etude");
  Check(midi.size() > 22 && std::memcmp(midi.data(), "MThd", 4) == 0 &&
            std::memcmp(midi.data() + 14, "MTrk", 4) == 0,
        "the MIDI file has no header and track");

  song_file::Directory directory;
  Check(
      directory.Append(song) && directory.Count() == 1 && directory.FileNameOf(1) == "PIANO001.FIL",
      "the directory does not name the song");

  const std::string kana = "\xEF\xBD\xB1\xEF\xBD\xB2";  // U+FF71 U+FF72, half-width katakana
  Check(ShiftJisOf(kana, 16) == "\xB1\xB2" && Utf8OfShiftJis("\xB1\xB2") == kana,
        "the kana do not pass Shift-JIS");
  Check(IsShiftJisLeadByte(0x81) && IsShiftJisLeadByte(0xFC) && !IsShiftJisLeadByte(0xA0),
        "the lead bytes");

  std::vector<MidiMessage> messages;
  MidiAssembler assembler;
  for (uint8_t byte : {0x90, 0x3C, 0x40, 0x3E, 0xF8, 0x40})
    assembler.Push(byte, [&](const MidiMessage& m) { messages.push_back(m); });
  Check(messages.size() == 3 && messages[1].status == 0xF8 && messages[2].runningStatus &&
            messages[2].Full() == std::vector<uint8_t>({0x90, 0x3E, 0x40}),
        "the byte stream does not assemble into its messages");
  return failures == 0 ? 0 : 1;
}
