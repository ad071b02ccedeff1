// Small text helpers of the command line and the file names: decimal values, upper case and the
// file-name part of a path, all aware of Shift-JIS double-byte characters.
#pragma once

#include "formats/shift_jis_text.h"

// Leading blanks and tabs skipped, an optional sign, digits up to the first non-digit; no digits
// give 0. Values beyond four decimal digits stay beyond the ranges of every caller (no wrap).
int ReadDecimalValue(const char* text);

// Turns a..z into A..Z in place; the bytes of a double-byte character stay as they are.
void UpperCaseText(char* text);

// The text after the last "\" of path; with none, after the last ":"; with neither, path itself.
// A "\" that is the second byte of a double-byte character does not count.
const char* FileNamePart(const char* path);
