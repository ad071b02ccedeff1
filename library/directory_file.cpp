// The directory file PIANODIR.FIL: its image in far memory, the CurrentEntry on show, and the
// conversions between the blank-padded fields of the disk formats and the program's texts.
#include "library/directory_file.h"

#include "app/app_state.h"
#include "formats/directory_layout.h"
#include "formats/song_layout.h"
#include "library/song_files.h"
#include "machine/services.h"

CurrentEntryRecord CurrentEntry;

namespace {

uint8_t* EntryAt(int n) { return AppState.directoryImage + DirectoryEntryOffset(n); }

uint32_t Get32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void Put32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

int LoadDirectory() {
  uint32_t size;
  if (LoadFile("PIANODIR.FIL", AppState.directoryImage, size, kDirectoryBytes) != 0) return -1;
  // A short file (or a read that failed part way) supplies only its first bytes; the rest must not
  // keep the entries of the folder read before, or they would be shown, played and saved here.
  for (uint32_t i = size; i < kDirectoryBytes; ++i) AppState.directoryImage[i] = 0;
  int count = 0;
  while (count < kDirectoryMaxEntries && EntryAt(count + 1)[0] != 0) ++count;
  return count;
}

void FillCurrentEntry(CurrentEntryRecord& entry, int n) {
  if (n == 0 || n > kDirectoryMaxEntries) {  // no entry past 60: those bytes are the summary fields
    entry.duration = 0;
    entry.seconds = 0;
    BlankText(entry.name, 12);
    BlankText(entry.title1, 16);
    BlankText(entry.title2, 16);
    return;
  }
  const uint8_t* source = n > 0 ? EntryAt(n) : AppState.songBuffer + kSongInfo;
  int k = 0;
  for (int i = 0; i < 8; ++i) {
    if (source[i] != ' ') entry.name[k++] = static_cast<char>(source[i]);
  }
  entry.name[k++] = '.';
  for (int i = 8; i < kEntryNameBytes; ++i) {
    if (source[i] != ' ') entry.name[k++] = static_cast<char>(source[i]);
  }
  entry.name[k] = '\0';
  entry.duration = Get32(source + kEntryDuration);
  entry.seconds = static_cast<uint16_t>(entry.duration / 750);
  FieldToText(entry.title1, source + kEntryTitle1, kEntryTitleBytes);
  FieldToText(entry.title2, source + kEntryTitle2, kEntryTitleBytes);
}

void FillSongHeader(const CurrentEntryRecord& entry) {
  uint8_t* header = AppState.songBuffer;
  NameToField(header + kSongInfo, entry.name);
  TextToField(header + kSongInfo + kEntryTitle1, entry.title1, kEntryTitleBytes);
  TextToField(header + kSongInfo + kEntryTitle2, entry.title2, kEntryTitleBytes);
}

int UpdateDirectory(CurrentEntryRecord& entry, int n, int count) {
  uint8_t* image = AppState.directoryImage;
  if (n > kDirectoryMaxEntries) return kDosAccessDenied;  // no room ahead of the summary fields
  if (n >= 1) {
    FillSongHeader(entry);
    CopyFarBytes(EntryAt(n), AppState.songBuffer + kSongInfo, kDirectoryEntryBytes);
    if (count > kDirectoryMaxEntries) count = kDirectoryMaxEntries;
    uint32_t total = 0;
    for (int i = 1; i <= count; ++i) total += Get32(EntryAt(i) + kEntryDuration);
    Put32(image + kDirectoryTotalDuration, total);
    image[kDirectoryCountPlusOne] = static_cast<uint8_t>(count + 1);
  }
  return SaveFile("PIANODIR.FIL", image, kDirectoryBytes);
}

namespace {

// Whether entry n names the file whose 11-byte name field is `field` (ASCII letters in either case).
bool EntryNames(int n, const uint8_t* field) {
  const uint8_t* name = EntryAt(n) + kEntryName;
  for (int i = 0; i < kEntryNameBytes; ++i) {
    uint8_t a = name[i], b = field[i];
    if (a >= 'a' && a <= 'z') a = static_cast<uint8_t>(a - 0x20);
    if (b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 0x20);
    if (a != b) return false;
  }
  return true;
}

// Free: no entry of the directory names it and nothing of that name is in the folder (a file that
// cannot be opened, a folder or a link counts as there).
bool SongNumberIsFree(int number, int count) {
  char name[13];
  SongFileName(name, number);
  uint8_t field[kEntryNameBytes];
  NameToField(field, name);
  for (int n = 1; n <= count; ++n) {
    if (EntryNames(n, field)) return false;
  }
  int16_t handle;
  int result = DosOpen(name, 0, handle);
  if (result == 0) DosClose(handle);
  return result == kDosFileNotFound;
}

}  // namespace

int FreeSongNumber(int count) {
  if (count < 0 || count >= kDirectoryMaxEntries) return 0;
  for (int number = count + 1; number <= kMaxSongFileNumber; ++number) {
    if (SongNumberIsFree(number, count)) return number;
  }
  for (int number = 1; number <= count; ++number) {
    if (SongNumberIsFree(number, count)) return number;
  }
  return 0;
}

void FieldToText(char* text, const uint8_t* field, int n) {
  for (int i = 0; i < n; ++i) {
    if (*field == 0) {
      text[i] = ' ';  // the field stays on its 0: every later position is blank too
    } else {
      text[i] = static_cast<char>(*field++);
    }
  }
  text[n] = '\0';
}

void TextToField(uint8_t* field, const char* text, int n) {
  for (int i = 0; i < n; ++i) {
    if (*text == '\0') {
      field[i] = ' ';
    } else {
      field[i] = static_cast<uint8_t>(*text++);
    }
  }
}

void NameToField(uint8_t* field, const char* name) {
  for (int i = 0; i < 8; ++i) {
    if (*name == '.' || *name == '\0') {
      field[i] = ' ';
    } else {
      field[i] = static_cast<uint8_t>(*name++);
    }
  }
  if (*name != '\0') ++name;  // the dot
  for (int i = 8; i < kEntryNameBytes; ++i) {
    if (*name == '\0') {
      field[i] = ' ';
    } else {
      field[i] = static_cast<uint8_t>(*name++);
    }
  }
}

void CopyFarBytes(uint8_t* destination, const uint8_t* source, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) destination[i] = source[i];
}

void BlankText(char* text, int n) {
  for (int i = 0; i < n; ++i) text[i] = ' ';
  text[n] = '\0';
}

void ResetDirectoryFileState() {
  CurrentEntry = CurrentEntryRecord{};
}
