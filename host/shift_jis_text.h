// Titles between this computer's UTF-8 and the Shift-JIS of song files (code page 932).
#pragma once

#include <string>

// UTF-8 text (bytes that are not UTF-8 are taken as Latin-1) as Shift-JIS of at most maxBytes
// bytes, never cutting a double-byte character; a character Shift-JIS lacks becomes "?".
std::string ShiftJisOf(const std::string& text, size_t maxBytes);
// Shift-JIS text as UTF-8; a byte that is no character becomes U+FFFD.
std::string Utf8OfShiftJis(const std::string& sjis);
