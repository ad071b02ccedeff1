// A song as a Standard MIDI File score: 384 ticks a beat, the tempi playback uses, the notes and
// pedals on the song's own channels, title 1 as the track name, and a time signature wherever the
// bars the song's bar markers (F9 events) mark change length. A marker gives its bar's length
// only (the song format has no room for a signature), so a length that several signatures count
// is written in quarters where it is whole quarters (6/8 comes back as 3/4), else in eighths,
// else in sixteenths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/song_file.h"

// titleUtf8: the track name (title 1 converted to UTF-8), left out when empty.
std::vector<uint8_t> MidiFileOfSong(const song_file::Score& score, const std::string& titleUtf8);
