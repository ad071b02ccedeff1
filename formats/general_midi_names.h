// The General MIDI instrument names (the 128 programs and their 16 families), as sequencers
// name a track after its sound: such a name says what plays, not what the music is called.
#pragma once

#include <string>

// Whether a track or sequence name says nothing of the music: empty or blank, "untitled", or a
// General MIDI program or family name ("Acoustic Grand Piano", "Piano", "Flute"), in any case,
// with a number after it or not ("Piano 2", "Untitled-1").
bool IsPlaceholderTitle(const std::string& name);
