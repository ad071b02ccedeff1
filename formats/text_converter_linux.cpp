/*
 * Converts through one iconv descriptor, opened in the constructor, tested by Usable before use
 * and closed in the destructor.
 */
#include "formats/text_converter.h"

#include <iconv.h>

#include <utility>

struct TextConverter::Backend {
  iconv_t cd;
};

TextConverter::TextConverter(const char* to, const char* from)
    : backend_(std::make_unique<Backend>(Backend{iconv_open(to, from)})) {}

TextConverter::~TextConverter() {
  if (Usable()) iconv_close(backend_->cd);
}

bool TextConverter::Usable() const { return backend_->cd != reinterpret_cast<iconv_t>(-1); }

bool TextConverter::ConvertText(const std::string& in, std::string& out) {
  // Puts the reused descriptor back in its initial state, so a conversion that stopped midway
  // cannot affect this one.
  iconv(backend_->cd, nullptr, nullptr, nullptr, nullptr);
  // Room for the worst growth: a one-byte half-width katakana becomes three UTF-8 bytes.
  std::string result(in.size() * 4 + 8, '\0');
  char* source = const_cast<char*>(in.data());
  size_t sourceLeft = in.size();
  char* target = result.data();
  size_t targetLeft = result.size();
  size_t rc = iconv(backend_->cd, &source, &sourceLeft, &target, &targetLeft);
  if (rc == static_cast<size_t>(-1) || sourceLeft != 0) return false;
  result.resize(result.size() - targetLeft);
  out = std::move(result);
  return true;
}
