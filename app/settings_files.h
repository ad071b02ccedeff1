// The three settings files beside the executable: tone names (.TNF), palette (.PAL) and MIDI
// set-up bytes (.INI).
#pragma once

void ReadToneNames(const char* programPath);
int ReadPalette(const char* programPath);     // 0 = a complete palette was read and set
int SendMidiSetupFile(const char* programPath);  // bytes sent, or -1 when there is no file

// Puts this module's static state back as at load (part of ResetProgramState).
void ResetSettingsFilesState();
