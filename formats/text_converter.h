// One conversion direction between the program's Shift-JIS (CP932) and UTF-8, opened once
// (opening a converter costs far more than converting a name or a title). Shared by the DOS
// names, the console and the titles (shift_jis_text.h). One backend a file, chosen by the build:
// glibc's iconv (text_converter_linux.cpp), or on the page, whose iconv stops short of CP932's
// NEC rows, the project's own CP932 table (text_converter_web.cpp, cp932.h).
#pragma once

#include <memory>
#include <string>

class TextConverter {
 public:
  // to, from: "CP932" and "UTF-8", one each way.
  TextConverter(const char* to, const char* from);
  ~TextConverter();
  TextConverter(const TextConverter&) = delete;
  TextConverter& operator=(const TextConverter&) = delete;

  bool Usable() const;

  // The whole of `in` converted; false when some of it cannot be.
  bool Convert(const std::string& in, std::string& out) {
    bool ascii = true;
    for (char c : in) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {  // the same bytes in both encodings
      out = in;
      return true;
    }
    return Usable() && ConvertText(in, out);
  }

 private:
  bool ConvertText(const std::string& in, std::string& out);

  struct Backend;
  std::unique_ptr<Backend> backend_;
};
