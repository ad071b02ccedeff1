// The three settings files, in the user's settings folder or beside the executable, read as DOS
// text files line by line.
#include "app/settings_files.h"

#include <cstring>

#include "app/app_state.h"
#include "app/texts.h"
#include "machine/services.h"
#include "midi/midi_port.h"
#include "screen/graphics_library.h"

namespace {

// One line read takes at most 77 characters: the line buffer holds 78 bytes with the NUL.
constexpr int kLineBufferSize = 78;

// A settings file is read up to its first 64 KB, far more than any of the three can use (131
// lines of 77 characters, 16 colours, 256 set-up bytes), so a huge or sparse file cannot hold up
// start-up or a change of folder.
constexpr uint32_t kSettingsFileLimit = 65536;

// A file opened for reading as text: CR LF reads as one line end and Ctrl-Z ends the file.
struct TextFile {
  int16_t handle = -1;
  uint8_t block[512] = {};
  uint16_t blockLength = 0;
  uint16_t blockPosition = 0;
  uint32_t bytesRead = 0;
  bool ended = false;
};

TextFile settingsFile;

bool OpenTextFile(TextFile& file, const char* name) {
  file = TextFile{};
  return DosOpen(name, 0, file.handle) == 0;
}

void CloseTextFile(TextFile& file) {
  if (file.handle >= 0) DosClose(file.handle);
  file.handle = -1;
}

// The next raw byte of the file, or -1 at its end (a read error counts as the end).
int PeekRawByte(TextFile& file) {
  if (file.ended) return -1;
  if (file.blockPosition == file.blockLength) {
    uint16_t bytesRead = 0;
    if (file.bytesRead >= kSettingsFileLimit ||
        DosRead(file.handle, file.block, sizeof file.block, bytesRead) != 0 || bytesRead == 0) {
      file.ended = true;
      return -1;
    }
    file.bytesRead += bytesRead;
    file.blockLength = bytesRead;
    file.blockPosition = 0;
  }
  return file.block[file.blockPosition];
}

// The next character as text: CR LF gives LF, Ctrl-Z ends the file; -1 at the end.
int ReadTextChar(TextFile& file) {
  int c = PeekRawByte(file);
  if (c == -1) return -1;
  if (c == 0x1A) {
    file.ended = true;
    return -1;
  }
  ++file.blockPosition;
  if (c == '\r' && PeekRawByte(file) == '\n') {
    ++file.blockPosition;
    return '\n';
  }
  return c;
}

// Reads up to size - 1 characters, stopping after a line end (kept in the text); false when the
// file has ended before any character.
bool ReadTextLine(TextFile& file, char* line, int size) {
  int length = 0;
  while (length < size - 1) {
    int c = ReadTextChar(file);
    if (c == -1) break;
    line[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  line[length] = 0;
  return length > 0;
}

// The value 0..15 of a hexadecimal digit, or -1 for any other byte.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The executable's path with its extension replaced by extension (".TNF" ...). A path without
// an extension in its last part (a Linux executable) gets it appended.
void SettingsFileName(char* name, size_t size, const char* programPath, const char* extension) {
  size_t length = std::strlen(programPath);
  size_t cut = length;
  for (size_t i = length; i > 0; --i) {
    char c = programPath[i - 1];
    if (c == '\\' || c == ':' || c == '/') break;
    if (c == '.') {
      cut = i - 1;
      break;
    }
  }
  size_t extensionLength = std::strlen(extension);
  if (cut + extensionLength + 1 > size) {
    name[0] = 0;
    return;
  }
  std::memcpy(name, programPath, cut);
  std::memcpy(name + cut, extension, extensionLength + 1);
}

// The same name in the user's own settings folder: its DOS path (a drive root or a folder, with
// or without the closing backslash) followed by the executable's file name.
void UserSettingsFileName(char* name, size_t size, const char* folder, const char* programPath,
                          const char* extension) {
  const char* fileName = programPath;
  for (const char* p = programPath; *p != 0; ++p) {
    if (*p == '\\' || *p == ':' || *p == '/') fileName = p + 1;
  }
  char path[160];
  size_t folderLength = std::strlen(folder);
  bool closed = folderLength > 0 && (folder[folderLength - 1] == '\\' || folder[folderLength - 1] == ':');
  if (folderLength + 1 + std::strlen(fileName) + 1 > sizeof path) {
    name[0] = 0;
    return;
  }
  std::strcpy(path, folder);
  if (!closed) std::strcat(path, "\\");
  std::strcat(path, fileName);
  SettingsFileName(name, size, path, extension);
}

// The user's settings folder (named by the environment's TAVIKCFG) first, then beside the
// executable: a file of one's own wins, file by file, over the one an installation brings.
bool OpenSettingsFile(const char* programPath, const char* extension) {
  char name[160];
  const char* userFolder = DosGetEnvironment("TAVIKCFG");
  if (userFolder != nullptr && userFolder[0] != 0) {
    UserSettingsFileName(name, sizeof name, userFolder, programPath, extension);
    if (name[0] != 0 && OpenTextFile(settingsFile, name)) return true;
  }
  SettingsFileName(name, sizeof name, programPath, extension);
  if (name[0] == 0) return false;
  return OpenTextFile(settingsFile, name);
}

}  // namespace

void ReadToneNames(const char* programPath) {
  if (OpenSettingsFile(programPath, ".TNF")) {
    char line[kLineBufferSize];
    // Lines 1 to 3 are a heading; lines 4 to 131 name sounds 1 to 128.
    for (int lineNumber = 1; lineNumber <= 131 && ReadTextLine(settingsFile, line, sizeof line);
         ++lineNumber) {
      if (lineNumber <= 3) continue;
      char* entry = ToneNameTable[lineNumber - 3];
      std::memset(entry, 0, sizeof ToneNameTable[0]);
      for (int i = 0; i < 10 && line[i] != 0; ++i) entry[i] = line[i];
    }
    CloseTextFile(settingsFile);
  } else {
    // Without a tone-name file the numbers are General MIDI's, so the field still says what a
    // number plays.
    for (int sound = 1; sound <= 128; ++sound) {
      std::strncpy(ToneNameTable[sound], Texts->soundNames[sound - 1], sizeof ToneNameTable[0] - 1);
    }
  }
  std::strcpy(ToneNameTable[0], " -------- ");
}

int ReadPalette(const char* programPath) {
  if (!OpenSettingsFile(programPath, ".PAL")) return -1;
  uint32_t colours[16] = {};
  uint16_t mask = 0;
  char line[kLineBufferSize];
  while (ReadTextLine(settingsFile, line, sizeof line)) {
    int index = HexDigitValue(line[0]);
    if (index < 0 || line[1] != ':') continue;
    int digits[3];
    const char* p = line + 2;
    bool faulty = false;
    for (int& digit : digits) {
      while (*p == ' ' || *p == '\t') ++p;
      digit = HexDigitValue(*p);
      if (digit < 0) {
        faulty = true;
        break;
      }
      ++p;
    }
    if (faulty) break;
    // The file gives blue, red, green in that order.
    colours[index] = static_cast<uint32_t>(digits[0]) * 65536 + static_cast<uint32_t>(digits[2]) * 256 +
                     static_cast<uint32_t>(digits[1]);
    mask = static_cast<uint16_t>(mask | (1u << index));
  }
  CloseTextFile(settingsFile);
  if (mask != 0xFFFF) return -1;
  uint8_t entries[64];
  for (int i = 0; i < 16; ++i) {
    entries[i * 4 + 0] = static_cast<uint8_t>(colours[i] & 0xFF);          // red
    entries[i * 4 + 1] = static_cast<uint8_t>((colours[i] >> 8) & 0xFF);   // green
    entries[i * 4 + 2] = static_cast<uint8_t>((colours[i] >> 16) & 0xFF);  // blue
    entries[i * 4 + 3] = 0;
  }
  RemapAllPalette(entries);
  return 0;
}

int SendMidiSetupFile(const char* programPath) {
  if (!OpenSettingsFile(programPath, ".INI")) return -1;
  static uint8_t setupBytes[256];
  int count = 0;
  char line[kLineBufferSize];
  while (count < 256 && ReadTextLine(settingsFile, line, sizeof line)) {
    if (line[0] == ';') continue;  // a comment
    const char* p = line;
    while (count < 256) {
      while (*p == ' ' || *p == '\t') ++p;
      if (*p == 0) break;
      int high = HexDigitValue(p[0]);
      if (high < 0) break;
      int low = HexDigitValue(p[1]);
      if (low < 0) break;
      setupBytes[count++] = static_cast<uint8_t>(high * 16 + low);
      p += 2;
      if (*p != 0) ++p;  // the separator after a byte, whatever it is
    }
  }
  CloseTextFile(settingsFile);
  for (int i = 0; i < count; ++i) SendMidiByte(setupBytes[i]);
  return count;
}

void ResetSettingsFilesState() {
  settingsFile = TextFile{};
}
