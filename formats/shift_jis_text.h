// Shift-JIS (code page 932), the encoding of song titles, DOS names and the program's texts: the
// one lead-byte test that the program, the machine and both edges use, and titles between this
// computer's UTF-8 and Shift-JIS.
#pragma once

#include <cstddef>
#include <string>

// True for the first byte of a Shift-JIS double-byte character.
constexpr bool IsShiftJisLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// UTF-8 text (bytes that are not UTF-8 are taken as Latin-1) as Shift-JIS of at most maxBytes
// bytes, never cutting a double-byte character; a character Shift-JIS lacks becomes "?".
std::string ShiftJisOf(const std::string& text, size_t maxBytes);
// Shift-JIS text as UTF-8; a byte that is no character becomes U+FFFD.
std::string Utf8OfShiftJis(const std::string& sjis);
