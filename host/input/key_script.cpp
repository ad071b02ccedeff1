#include "host/input/key_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <sstream>

#include "machine/services.h"


namespace {

// PC-98 scan codes of the printable ASCII characters, unshifted and shifted on the same key.
struct CharacterKey {
  char code;
  uint8_t scan;
};
constexpr CharacterKey kAsciiKeys[] = {
    {'1', 0x01}, {'!', 0x01}, {'2', 0x02}, {'"', 0x02}, {'3', 0x03}, {'#', 0x03},
    {'4', 0x04}, {'$', 0x04}, {'5', 0x05}, {'%', 0x05}, {'6', 0x06}, {'&', 0x06},
    {'7', 0x07}, {'\'', 0x07}, {'8', 0x08}, {'(', 0x08}, {'9', 0x09}, {')', 0x09},
    {'0', 0x0A}, {'-', 0x0B}, {'=', 0x0B}, {'^', 0x0C}, {'`', 0x0C}, {'\\', 0x0D},
    {'|', 0x0D}, {'@', 0x1A}, {'~', 0x1A}, {'[', 0x1B}, {'{', 0x1B}, {';', 0x26},
    {'+', 0x26}, {':', 0x27}, {'*', 0x27}, {']', 0x28}, {'}', 0x28}, {',', 0x30},
    {'<', 0x30}, {'.', 0x31}, {'>', 0x31}, {'/', 0x32}, {'?', 0x32}, {'_', 0x33},
    {' ', 0x34},
};
// Letters by their place in the alphabet.
constexpr uint8_t kLetterScans[26] = {
    0x1D, 0x2D, 0x2B, 0x1F, 0x12, 0x20, 0x21, 0x22, 0x17, 0x23, 0x24, 0x25, 0x2F,  // A..M
    0x2E, 0x18, 0x19, 0x10, 0x13, 0x1E, 0x14, 0x16, 0x2C, 0x11, 0x2A, 0x15, 0x29,  // N..Z
};
// The kana keys for the half-width katakana 0xA1..0xDF (shifted small kana on the same key).
constexpr uint8_t kKanaScans[0xDF - 0xA1 + 1] = {
    0x31, 0x1B, 0x28, 0x30, 0x32, 0x0A, 0x03, 0x12, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,  // A1..AE
    0x29, 0x0D, 0x03, 0x12, 0x04, 0x05, 0x06, 0x14, 0x21, 0x22, 0x27, 0x2D, 0x2A, 0x1F,  // AF..BC
    0x13, 0x19, 0x2B, 0x10, 0x1D, 0x29, 0x11, 0x1E, 0x16, 0x17, 0x01, 0x30, 0x24, 0x20,  // BD..CA
    0x2C, 0x02, 0x0C, 0x0B, 0x23, 0x2E, 0x28, 0x32, 0x2F, 0x07, 0x08, 0x09, 0x18, 0x25,  // CB..D8
    0x31, 0x26, 0x33, 0x0A, 0x15, 0x1A, 0x1B,                                            // D9..DF
};

struct NamedKey {
  const char* name;
  ScriptKey key;
};
constexpr NamedKey kNamedKeys[] = {
    {"ESC", {kScanEsc, 0x1B}},      {"RET", {kScanReturn, 0x0D}},  {"SPACE", {kScanSpace, 0x20}},
    {"BS", {kScanBackspace, 0x08}}, {"ROLLUP", {kScanRollUp, 0}},  {"ROLLDOWN", {kScanRollDown, 0}},
    {"UP", {kScanUp, 0}},           {"DOWN", {kScanDown, 0}},      {"LEFT", {kScanLeft, 0}},
    {"RIGHT", {kScanRight, 0}},     {"SHIFT", {kScanShift, 0}},
};

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return text;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream stream(text);
  return {std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One script line without its comment: a "#" at the start of a word begins the comment.
std::string WithoutComment(const std::string& line) {
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
      return line.substr(0, i);
  return line;
}

std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Text for a one-line message: control bytes (a lone CR, ESC ...) written as \xNN, so a bad
// line cannot break or repaint the terminal line it is reported on, and a long line cut after
// shown bytes (at a character's start) with "...".
std::string Printable(const std::string& text, size_t shownBytes = 60) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (i >= shownBytes && (c & 0xC0) != 0x80) {
      shown += "...";
      break;
    }
    if (c < 0x20 || c == 0x7F) {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 0x0F];
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

}  // namespace

std::optional<ScriptKey> KeyForCharacter(uint8_t code) {
  if (code >= 'a' && code <= 'z') return ScriptKey{kLetterScans[code - 'a'], code};
  if (code >= 'A' && code <= 'Z') return ScriptKey{kLetterScans[code - 'A'], code};
  if (code >= 0xA1 && code <= 0xDF) return ScriptKey{kKanaScans[code - 0xA1], code};
  for (const CharacterKey& key : kAsciiKeys)
    if (static_cast<uint8_t>(key.code) == code) return ScriptKey{key.scan, code};
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> KeyboardBytes(const std::string& utf8) {
  std::vector<uint8_t> codes;
  for (size_t i = 0; i < utf8.size();) {
    uint8_t lead = static_cast<uint8_t>(utf8[i]);
    if (lead < 0x80) {
      codes.push_back(lead);
      ++i;
      continue;
    }
    // Half-width katakana U+FF61..U+FF9F are EF BD A1..BF and EF BE 80..9F in UTF-8.
    if (lead == 0xEF && i + 2 < utf8.size()) {
      uint8_t second = static_cast<uint8_t>(utf8[i + 1]);
      uint8_t third = static_cast<uint8_t>(utf8[i + 2]);
      uint32_t codePoint = 0xF000 | ((second & 0x3F) << 6) | (third & 0x3F);
      if ((second & 0xC0) == 0x80 && (third & 0xC0) == 0x80 && codePoint >= 0xFF61 &&
          codePoint <= 0xFF9F) {
        codes.push_back(static_cast<uint8_t>(codePoint - 0xFF61 + 0xA1));
        i += 3;
        continue;
      }
    }
    return std::nullopt;
  }
  for (uint8_t code : codes)
    if (!KeyForCharacter(code)) return std::nullopt;
  return codes;
}

std::optional<ScriptKey> KeyByName(const std::string& name) {
  std::string upper = Upper(name);
  for (const NamedKey& named : kNamedKeys)
    if (upper == named.name) return named.key;
  if (upper.size() >= 2 && upper[0] == 'F') {
    std::string digits = upper.substr(1);
    if (digits == "10") return ScriptKey{static_cast<uint8_t>(kScanF1 + 9), 0};
    if (digits.size() == 1 && digits[0] >= '1' && digits[0] <= '9')
      return ScriptKey{static_cast<uint8_t>(kScanF1 + digits[0] - '1'), 0};
  }
  std::optional<std::vector<uint8_t>> codes = KeyboardBytes(name);
  if (codes && codes->size() == 1) return KeyForCharacter((*codes)[0]);
  return std::nullopt;
}

bool KeyScript::Parse(const std::string& text, std::string& error) {
  std::deque<ScriptAction> actions;
  uint64_t at_us = 0;
  std::istringstream lines(text);
  std::string rawLine;
  for (int lineNumber = 1; std::getline(lines, rawLine); ++lineNumber) {
    std::string line = Trimmed(WithoutComment(rawLine));
    if (line.empty()) continue;
    auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(lineNumber) + ": " + Printable(what, what.size()) + ": " +
              Printable(Trimmed(rawLine));
      return false;
    };
    size_t split = line.find_first_of(" \t");
    std::string command = line.substr(0, split);
    std::string rest = split == std::string::npos ? std::string() : Trimmed(line.substr(split));
    std::vector<std::string> words = Words(rest);
    ScriptAction action;
    action.at_us = at_us;
    action.line = lineNumber;

    if (command == "wait") {
      if (words.size() != 1) return fail("wait takes one number of milliseconds");
      const std::string& ms = words[0];
      if (ms.empty() || ms.size() > 9 || ms.find_first_not_of("0123456789") != std::string::npos)
        return fail("wait takes a whole number of milliseconds");
      at_us += std::stoull(ms) * 1000;
    } else if (command == "key" || command == "down" || command == "up") {
      if (words.empty()) return fail(command + " needs a key name");
      for (const std::string& word : words) {
        std::optional<ScriptKey> key = KeyByName(word);
        if (!key) return fail("unknown key '" + Printable(word) + "'");
        action.key = *key;
        if (command == "down" || (command == "key" && key->scanCode == kScanShift)) {
          action.type = ScriptAction::Type::kDown;
          actions.push_back(action);
        }
        if (command == "up" || (command == "key" && key->scanCode == kScanShift)) {
          action.type = ScriptAction::Type::kUp;
          actions.push_back(action);
        }
        if (command == "key" && key->scanCode != kScanShift) {
          action.type = ScriptAction::Type::kPress;
          actions.push_back(action);
        }
      }
    } else if (command == "type") {
      if (rest.empty()) return fail("type needs text");
      std::optional<std::vector<uint8_t>> codes = KeyboardBytes(rest);
      if (!codes) return fail("type text has a character without a key");
      action.type = ScriptAction::Type::kPress;
      for (uint8_t code : *codes) {
        action.key = *KeyForCharacter(code);
        actions.push_back(action);
      }
    } else if (command == "midi") {
      if (words.empty()) return fail("midi needs bytes in hex");
      action.type = ScriptAction::Type::kMidi;
      for (const std::string& word : words) {
        if (word.size() % 2 != 0 && word.size() != 1) return fail("bad hex bytes '" + Printable(word) + "'");
        for (size_t i = 0; i < word.size(); i += 2) {
          int high = HexDigit(word[i]);
          int low = word.size() == 1 ? high : HexDigit(word[i + 1]);
          if (word.size() == 1) high = 0;
          if (high < 0 || low < 0) return fail("bad hex bytes '" + Printable(word) + "'");
          action.bytes.push_back(static_cast<uint8_t>(high * 16 + low));
        }
      }
      actions.push_back(action);
    } else if (command == "screenshot") {
      if (rest.empty()) return fail("screenshot needs a file name");
      action.type = ScriptAction::Type::kScreenshot;
      action.file = rest;
      actions.push_back(action);
    } else {
      return fail("unknown command '" + Printable(command) + "'");
    }
  }
  actions_ = std::move(actions);
  return true;
}

namespace {

// A key script is a page of text; anything bigger is surely not one (a disk image, /dev/zero).
constexpr size_t kMaxScriptBytes = 4 << 20;

// Reads all of fd, up to kMaxScriptBytes; "" when it was read whole, else what is wrong.
std::string ReadScriptText(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    if (text.size() + static_cast<size_t>(got) > kMaxScriptBytes)
      return "larger than " + std::to_string(kMaxScriptBytes >> 20) + " MB, not a key script";
    text.append(buffer, static_cast<size_t>(got));
  }
}

// What makes path no key script to read (a folder, a device), or "".
std::string NotAScript(int fd) {
  struct stat status = {};
  if (fstat(fd, &status) != 0) return std::strerror(errno);
  if (S_ISDIR(status.st_mode)) return "it is a folder";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "it is a device, not a file";
  if (S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) > kMaxScriptBytes)
    return "larger than " + std::to_string(kMaxScriptBytes >> 20) + " MB, not a key script";
  return {};
}

}  // namespace

bool KeyScript::Load(const std::string& path, std::string& error) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? std::string("(standard input)") : path;
  int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read key script " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  // Standard input may be a terminal or /dev/null: what it gives is read, up to the limit.
  std::string problem = standardInput ? std::string() : NotAScript(fd);
  if (problem.empty()) problem = ReadScriptText(fd, text);
  if (!standardInput) close(fd);
  if (!problem.empty()) {
    error = "cannot read key script " + name + ": " + problem;
    return false;
  }
  if (Parse(text, error)) return true;
  error = "key script " + name + " " + error;
  return false;
}

void KeyScript::Poll(uint64_t now_us, InputSink& machine) {
  while (!actions_.empty() && actions_.front().at_us <= now_us) {
    const ScriptAction& action = actions_.front();
    switch (action.type) {
      case ScriptAction::Type::kPress:
        // A press comes at its time while the 16-entry key buffer has room; only a full buffer
        // holds it (and the lines after it, so everything happens in script order) until the
        // program takes a key, so a long "type" loses nothing.
        if (machine.KeyBufferFull()) return;
        machine.Key({KeyEvent::Type::kPress, action.key.scanCode, action.key.charCode});
        break;
      case ScriptAction::Type::kDown:
        machine.Key({KeyEvent::Type::kDown, action.key.scanCode, action.key.charCode});
        break;
      case ScriptAction::Type::kUp:
        machine.Key({KeyEvent::Type::kUp, action.key.scanCode, 0});
        break;
      case ScriptAction::Type::kMidi:
        machine.MidiIn(now_us, action.bytes);
        break;
      case ScriptAction::Type::kScreenshot:
        machine.Screenshot(action.file);
        break;
    }
    actions_.pop_front();
  }
}

uint64_t KeyScript::NextDue_us() const {
  // A press that waits for room in the key buffer keeps its time, which has passed: it is
  // retried at every poll until the program has taken a key.
  return actions_.empty() ? UINT64_MAX : actions_.front().at_us;
}
