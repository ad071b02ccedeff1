// One iconv conversion direction, opened once (opening a converter costs far more than
// converting a name or a title). Shared by the machine's DOS names and shift_jis_text's titles.
#pragma once

#include <iconv.h>

#include <string>
#include <utility>

class TextConverter {
 public:
  TextConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~TextConverter() {
    if (Usable()) iconv_close(cd_);
  }
  TextConverter(const TextConverter&) = delete;
  TextConverter& operator=(const TextConverter&) = delete;

  bool Usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The whole of `in` converted; false when iconv cannot take all of it.
  bool Convert(const std::string& in, std::string& out) {
    bool ascii = true;
    for (char c : in) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {  // the same bytes in both encodings
      out = in;
      return true;
    }
    if (!Usable()) return false;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string result(in.size() * 4 + 8, '\0');
    char* source = const_cast<char*>(in.data());
    size_t sourceLeft = in.size();
    char* target = result.data();
    size_t targetLeft = result.size();
    size_t rc = iconv(cd_, &source, &sourceLeft, &target, &targetLeft);
    if (rc == static_cast<size_t>(-1) || sourceLeft != 0) return false;
    result.resize(result.size() - targetLeft);
    out = std::move(result);
    return true;
  }

 private:
  iconv_t cd_;
};
