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
// The entry's name and titles into the song header in the SongBuffer (bytes 39.., 87.., 103..),
// as UpdateDirectory puts them there before it copies the header into the entry.
void FillSongHeader(const CurrentEntryRecord& entry);

// The file number of a new song in the current folder, for its name PIANOnnn.FIL (SongFileName):
// the lowest number from count + 1 up to 99, else the lowest from 1 up to count, such that no
// entry 1..count of the directory names that file and nothing of that name is in the folder (a
// file, a folder, a link, or a file that cannot be opened all count as there). 0 when the
// directory is full (60 entries) or no number is free. So a new song never writes over a file,
// and two entries never name one file. Whatever else adds songs to a folder names them by this
// rule too, one song after another (count grows by one with each).
int FreeSongNumber(int count);
void FieldToText(char* text, const uint8_t* field, int n);
void TextToField(uint8_t* field, const char* text, int n);
void NameToField(uint8_t* field, const char* name);
void CopyFarBytes(uint8_t* destination, const uint8_t* source, uint32_t n);
void BlankText(char* text, int n);

// Puts this module's static state back as at load (part of ResetProgramState).
void ResetDirectoryFileState();
