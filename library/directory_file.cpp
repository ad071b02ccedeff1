#include "library/directory_file.h"

CurrentEntryRecord CurrentEntry;

int LoadDirectory() { return -1; }
void FillCurrentEntry(CurrentEntryRecord&, int) {}
int UpdateDirectory(CurrentEntryRecord&, int, int) { return 5; }
void FieldToText(char* text, const uint8_t*, int) { text[0] = 0; }
void TextToField(uint8_t*, const char*, int) {}
void NameToField(uint8_t*, const char*) {}
void CopyFarBytes(uint8_t*, const uint8_t*, uint32_t) {}
void BlankText(char* text, int) { text[0] = 0; }
