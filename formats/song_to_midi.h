// A song as a Standard MIDI File score: 384 ticks a beat, the tempi playback uses, the notes and
// pedals on the song's own channels, title 1 as the track name, bars from the song's bar markers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/song_file.h"

// titleUtf8: the track name (title 1 converted to UTF-8), left out when empty.
std::vector<uint8_t> MidiFileOfSong(const song_file::Score& score, const std::string& titleUtf8);
