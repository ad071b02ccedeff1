// A General MIDI sound font small enough to write in a test: one preset (bank 0, program 0) of
// one instrument playing one looped sine sample at its pitch across the keyboard. FluidSynth
// loads it and sounds it, so a test can stand it in for an installed font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The .sf2 file's bytes; name goes in the font's INAM and its preset's name.
std::vector<uint8_t> TinySoundfont(const std::string& name = "tiny");
