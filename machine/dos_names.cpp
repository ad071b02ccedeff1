#include "machine/dos_names.h"

#include <cstdint>
#include <cstring>
#include <set>

#include "formats/shift_jis_text.h"
#include "formats/text_converter.h"

namespace dosnames {
namespace {

bool IsTrailByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// Single-byte characters DOS allows in a name: letters, digits, these marks, half-width katakana.
bool IsNameByte(unsigned char byte) {
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
    return true;
  }
  if (byte >= 0xA1 && byte <= 0xDF) return true;
  return std::strchr("!#$%&'()-@^_`{}~", byte) != nullptr && byte != 0;
}

// The first bytes of text, at most limit, never ending inside a double-byte character.
std::string CutBytes(const std::string& text, size_t limit) {
  size_t i = 0;
  while (i < text.size()) {
    size_t width = IsShiftJisLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    if (i + width > limit) break;
    i += width;
  }
  return text.substr(0, i);
}

// Keeps only the characters that may stand in a short name (drops blanks, dots, marks DOS
// refuses, broken double-byte characters).
std::string KeepNameCharacters(const std::string& text) {
  std::string kept;
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (IsShiftJisLeadByte(byte)) {
      if (i + 1 < text.size() && IsTrailByte(static_cast<unsigned char>(text[i + 1]))) {
        kept += text.substr(i, 2);
      }
      ++i;
    } else if (IsNameByte(byte)) {
      kept += static_cast<char>(byte);
    }
  }
  return kept;
}


}  // namespace

std::string UpperAscii(const std::string& text) {
  std::string upper = text;
  for (size_t i = 0; i < upper.size(); ++i) {
    auto byte = static_cast<unsigned char>(upper[i]);
    if (IsShiftJisLeadByte(byte)) {
      ++i;  // the trail byte may look like a lower-case letter; it is not one
    } else if (byte >= 'a' && byte <= 'z') {
      upper[i] = static_cast<char>(byte - 0x20);
    }
  }
  return upper;
}

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < path.size(); ++i) {
    auto byte = static_cast<unsigned char>(path[i]);
    if (IsShiftJisLeadByte(byte) && i + 1 < path.size()) {
      parts.back() += path.substr(i, 2);
      ++i;
    } else if (byte == '\\') {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(byte);
    }
  }
  return parts;
}

std::string CanonicalComponent(const std::string& component, bool allowWildcards) {
  if (component == "." || component == "..") return component;
  std::string name, extension;
  bool inExtension = false;
  for (size_t i = 0; i < component.size(); ++i) {
    auto byte = static_cast<unsigned char>(component[i]);
    std::string& field = inExtension ? extension : name;
    if (IsShiftJisLeadByte(byte)) {
      if (i + 1 >= component.size() || !IsTrailByte(static_cast<unsigned char>(component[i + 1]))) {
        return {};
      }
      field += component.substr(i, 2);
      ++i;
    } else if (byte == '.') {
      if (inExtension) return {};  // a second dot
      inExtension = true;
    } else if (IsNameByte(byte) || (allowWildcards && (byte == '*' || byte == '?'))) {
      field += static_cast<char>(byte);
    } else {
      return {};  // control bytes, blanks, separators and marks DOS refuses
    }
  }
  name = CutBytes(name, 8);
  extension = CutBytes(extension, 3);
  if (name.empty()) return {};
  return UpperAscii(extension.empty() ? name : name + "." + extension);
}

bool IsShortName(const std::string& sjisName) {
  if (sjisName == "." || sjisName == "..") return false;
  std::string canonical = CanonicalComponent(sjisName, false);
  return !canonical.empty() && canonical == UpperAscii(sjisName);
}

bool HostToSjis(const std::string& hostName, std::string& sjis) {
  thread_local TextConverter converter("CP932", "UTF-8");
  return converter.Convert(hostName, sjis);
}

bool SjisToHost(const std::string& sjis, std::string& hostName) {
  thread_local TextConverter converter("UTF-8", "CP932");
  return converter.Convert(sjis, hostName);
}

namespace {

// A short hash of a host name, chosen by the name alone: FNV-1a over its bytes and the attempt.
unsigned NameHash(const std::string& hostName, unsigned attempt) {
  uint32_t hash = 2166136261u;
  auto mix = [&hash](unsigned char byte) { hash = (hash ^ byte) * 16777619u; };
  for (char c : hostName) mix(static_cast<unsigned char>(c));
  for (int i = 0; i < 4; ++i) mix(static_cast<unsigned char>(attempt >> (8 * i)));
  return (hash ^ (hash >> 16)) & 0xFFFF;
}

}  // namespace

std::string ShortAlias(const std::string& hostName, unsigned attempt) {
  std::string sjis;
  if (!HostToSjis(hostName, sjis)) {
    // Keep what is plain ASCII; the rest has no Shift-JIS form.
    sjis.clear();
    for (char c : hostName) {
      if (static_cast<unsigned char>(c) < 0x80) sjis += c;
    }
  }
  size_t start = sjis.find_first_not_of('.');
  std::string text = start == std::string::npos ? std::string() : sjis.substr(start);
  size_t dot = text.rfind('.');
  std::string base = UpperAscii(KeepNameCharacters(text.substr(0, dot)));
  std::string extension =
      dot == std::string::npos ? std::string() : CutBytes(UpperAscii(KeepNameCharacters(text.substr(dot + 1))), 3);
  if (base.empty()) base = "_";
  static const char kHex[] = "0123456789ABCDEF";
  unsigned hash = NameHash(hostName, attempt);
  std::string suffix = "~";
  for (int shift = 12; shift >= 0; shift -= 4) suffix += kHex[(hash >> shift) & 0xF];
  std::string alias = CutBytes(base, 8 - suffix.size()) + suffix;
  return extension.empty() ? alias : alias + "." + extension;
}

std::vector<std::string> AssignShortNames(const std::vector<std::string>& hostNames) {
  std::vector<std::string> names(hostNames.size());
  std::set<std::string> used;
  // Valid 8.3 names first: they keep their own name (the first of two that differ only in case).
  for (size_t i = 0; i < hostNames.size(); ++i) {
    std::string sjis;
    if (HostToSjis(hostNames[i], sjis) && IsShortName(sjis)) {
      std::string upper = UpperAscii(sjis);
      if (used.insert(upper).second) names[i] = upper;
    }
  }
  // The others by their own hash; only where two hashes meet does the later name take its next.
  for (size_t i = 0; i < hostNames.size(); ++i) {
    for (unsigned attempt = 0; names[i].empty(); ++attempt) {
      std::string candidate = ShortAlias(hostNames[i], attempt);
      if (used.insert(candidate).second) names[i] = candidate;
    }
  }
  return names;
}

std::string FcbForm(const std::string& canonical) {
  if (canonical == "." || canonical == "..") return canonical + std::string(11 - canonical.size(), ' ');
  size_t dot = canonical.find('.');
  auto field = [](const std::string& part, size_t width) {
    std::string out;
    for (char c : part) {
      if (out.size() >= width) break;
      if (c == '*') {
        out.append(width - out.size(), '?');
        break;
      }
      out += c;
    }
    out.append(width - out.size(), ' ');
    return out;
  };
  std::string name = canonical.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : canonical.substr(dot + 1);
  return field(name, 8) + field(extension, 3);
}

bool MatchesPattern(const std::string& fcbPattern, const std::string& canonicalName) {
  std::string name = FcbForm(canonicalName);
  for (size_t i = 0; i < 11; ++i) {
    if (fcbPattern[i] != '?' && fcbPattern[i] != name[i]) return false;
  }
  return true;
}

}  // namespace dosnames
