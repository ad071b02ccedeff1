/*
 * Converts with the cp932 functions, in a direction the constructor fixes from the two encoding
 * names.
 */
#include "formats/text_converter.h"

#include <string_view>

#include "formats/cp932.h"

struct TextConverter::Backend {
  enum class Way { kNone, kToUtf8, kFromUtf8 } way = Way::kNone;
};

TextConverter::TextConverter(const char* to, const char* from) : backend_(std::make_unique<Backend>()) {
  const std::string_view target(to), source(from);
  // The match is exact; any other pair stays kNone, and Convert then passes only ASCII.
  if (target == "UTF-8" && source == "CP932") backend_->way = Backend::Way::kToUtf8;
  if (target == "CP932" && source == "UTF-8") backend_->way = Backend::Way::kFromUtf8;
}

TextConverter::~TextConverter() = default;

bool TextConverter::Usable() const { return backend_->way != Backend::Way::kNone; }

bool TextConverter::ConvertText(const std::string& in, std::string& out) {
  // kNone would land in FromUtf8 here; Convert tests Usable first.
  return backend_->way == Backend::Way::kToUtf8 ? cp932::ToUtf8(in, out) : cp932::FromUtf8(in, out);
}
