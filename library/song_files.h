// Loading and saving whole files, and moving between drives and folders.
#pragma once

#include <cstdint>

int LoadFile(const char* name, uint8_t* buffer, uint32_t& size, uint32_t maximum);
int SaveFile(const char* name, const uint8_t* buffer, uint32_t length);
int ChangeFolder(const char* path, char* record);  // record: a FolderRecord of 68 bytes
int RestoreFolder(const char* record);
// "PIANO000.FIL" with the song number's two digits (buffer of 13 bytes): PIANO001 .. PIANO099.
void SongFileName(char* name, int songNumber);
constexpr int kMaxSongFileNumber = 99;
