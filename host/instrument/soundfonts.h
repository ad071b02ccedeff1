// Which sound font the synth plays: found without FluidSynth, so the export can check it before
// it starts its renders without loading the synth's libraries.
#pragma once

#include <string>

// The first General MIDI sound font installed, or "" when there is none.
std::string DefaultSoundfont();
// What --soundfont asks for, else the default; "" with error set when there is none.
std::string ChooseSoundfont(const std::string& asked, std::string& error);
