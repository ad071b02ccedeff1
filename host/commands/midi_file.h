// Standard MIDI Files read for the import command, through libsmf, into the content the import
// takes (formats/midi_file_content.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/midi_file_content.h"

// Reads the file; false with `reason` set (one phrase, no file name) when it is not a Standard
// MIDI File, is cut short or is damaged.
bool ReadMidiFile(const std::vector<uint8_t>& bytes, MidiFileContent& content, std::string& reason);
