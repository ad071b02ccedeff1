// The directory file PIANODIR.FIL and the CurrentEntry record.
#pragma once

#include <cstdint>

struct CurrentEntryRecord {
  char name[13];
  char title1[17];
  char title2[17];
  uint16_t seconds;
  uint32_t duration;
};
extern CurrentEntryRecord CurrentEntry;

int LoadDirectory();
void FillCurrentEntry(CurrentEntryRecord& entry, int n);
int UpdateDirectory(CurrentEntryRecord& entry, int n, int count);
void FieldToText(char* text, const uint8_t* field, int n);
void TextToField(uint8_t* field, const char* text, int n);
void NameToField(uint8_t* field, const char* name);
void CopyFarBytes(uint8_t* destination, const uint8_t* source, uint32_t n);
void BlankText(char* text, int n);

// Puts this module's static state back as at load (part of ResetProgramState).
void ResetDirectoryFileState();
