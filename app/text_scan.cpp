/*
 * Reads option numbers and walks paths as Shift-JIS bytes; both path functions step over a
 * double-byte character whole, since its second byte can equal a letter or a backslash.
 */
#include "app/text_scan.h"

int ReadDecimalValue(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  int sign = 1;
  if (*text == '-' || *text == '+') {
    if (*text == '-') sign = -1;
    ++text;
  }
  int value = 0;
  // 1234567 gives 123456: once value reaches 100000, further digits are skipped.
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Saturate instead of wrapping, so a long row of digits can never come back into a range.
    if (value < 100000) value = value * 10 + (*text - '0');
  }
  return sign * value;
}

void UpperCaseText(char* text) {
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p != 0; ++p) {
    if (IsShiftJisLeadByte(*p)) {
      // A lead byte just before the terminator has no partner; stepping over it would carry the
      // loop past the end.
      if (p[1] == 0) break;
      ++p;  // the trail byte stays
    } else if (*p >= 'a' && *p <= 'z') {
      *p = static_cast<unsigned char>(*p - 0x20);
    }
  }
}

const char* FileNamePart(const char* path) {
  const char* afterBackslash = nullptr;
  const char* afterColon = nullptr;
  for (const char* p = path; *p != 0; ++p) {
    if (IsShiftJisLeadByte(static_cast<unsigned char>(*p))) {
      if (p[1] == 0) break;
      ++p;
    } else if (*p == '\\') {
      afterBackslash = p + 1;
    } else if (*p == ':') {
      afterColon = p + 1;
    }
  }
  if (afterBackslash != nullptr) return afterBackslash;
  if (afterColon != nullptr) return afterColon;
  return path;
}
