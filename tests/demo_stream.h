// A walk over a demo song's event stream, by the song format's event lengths, for the tests of
// the demo folder and of the conversions.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/song_layout.h"

// What a song's event stream holds, walked by the song format's event lengths. Only the events
// the generator writes are expected; anything else is reported as unexpected.
struct StreamSummary {
  int notesOn = 0;
  int tempoChanges = 0;
  int damperDowns = 0;
  int softDowns = 0;
  uint16_t noteChannels = 0;
  bool ended = false;
  bool unexpected = false;
};

inline StreamSummary Summarise(const std::vector<uint8_t>& song) {
  StreamSummary summary;
  size_t at = kSongInfo + (song[kSongInfoLength] | song[kSongInfoLength + 1] << 8);
  while (at < song.size() && !summary.ended) {
    const uint8_t status = song[at];
    const uint8_t kind = status & 0xF0;
    if (kind == 0x90 && at + 2 < song.size()) {
      if (song[at + 2] != 0) {
        summary.notesOn++;
        summary.noteChannels |= static_cast<uint16_t>(1 << (status & 0x0F));
      }
      at += 3;
    } else if ((kind == 0x80 || kind == 0xB0) && at + 2 < song.size()) {
      if (kind == 0xB0 && song[at + 2] >= 64) {
        summary.damperDowns += song[at + 1] == 64;
        summary.softDowns += song[at + 1] == 67;
      }
      at += 3;
    } else if (status == 0xF1 || status == 0xF3) {
      at += 2;
    } else if (status == 0xF4) {
      at += 3;
    } else if (status == 0xFB) {
      summary.tempoChanges++;
      at += 3;
    } else if (status == 0xF2) {
      summary.ended = true;
    } else {
      summary.unexpected = true;
      break;
    }
  }
  return summary;
}
