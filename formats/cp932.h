// CP932, the program's Shift-JIS (JIS X 0208 with NEC's row 13, the IBM extensions and the
// user-defined rows), read and written as glibc's iconv does, from a table of our own: the page's
// iconv stops short of NEC's rows. The table is made by tools/make_cp932_table.py.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cp932 {

// The character of one code: a single byte (0x00..0xFF), or a lead byte times 256 plus a trail
// byte; nullopt when the code is no character.
std::optional<char32_t> Decode(uint16_t code);
// The code that writes a character; nullopt when CP932 has none.
std::optional<uint16_t> Encode(char32_t character);

// The whole text converted; false (out unchanged) when some code or character cannot be, or
// the text ends inside a double-byte code or a UTF-8 sequence.
bool ToUtf8(std::string_view cp932Text, std::string& utf8);
bool FromUtf8(std::string_view utf8, std::string& cp932Text);

}  // namespace cp932
