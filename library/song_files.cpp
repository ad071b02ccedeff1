#include "library/song_files.h"

int LoadFile(const char*, uint8_t*, uint32_t& size, uint32_t) { size = 0; return 2; }
int SaveFile(const char*, const uint8_t*, uint32_t) { return 5; }
int ChangeFolder(const char*, char* record) { record[0] = 0; return -1; }
int RestoreFolder(const char*) { return -1; }
void SongFileName(char* name, int) { name[0] = 0; }
