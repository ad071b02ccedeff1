#include "host/input/key_script.h"

#include <cctype>
#include <iterator>
#include <sstream>

#include "machine/services.h"


namespace {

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

namespace {

using Actions = std::deque<ScriptAction>;

// Each command of a line reads its words into actions; "" when the line was taken, else what is
// wrong with it.
std::string ParseWait(const std::vector<std::string>& words, uint64_t& at_us) {
  if (words.size() != 1) return "wait takes one number of milliseconds";
  const std::string& ms = words[0];
  if (ms.empty() || ms.size() > 9 || ms.find_first_not_of("0123456789") != std::string::npos)
    return "wait takes a whole number of milliseconds";
  at_us += std::stoull(ms) * 1000;
  return {};
}

bool IsPointer(const std::string& word) {
  static constexpr char kPointer[] = "POINTER";
  if (word.size() != sizeof kPointer - 1) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(word[i])) != kPointer[i]) return false;
  return true;
}

// A whole number of pixels below limit.
std::optional<int16_t> ScreenCoordinate(const std::string& word, int limit) {
  if (word.empty() || word.size() > 3 || word.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int value = std::stoi(word);
  if (value >= limit) return std::nullopt;
  return static_cast<int16_t>(value);
}

// The window's pointer, as the window gives it: "down POINTER X Y" presses it on a screen pixel
// or, while it is held, moves it there; "up POINTER" lets it go where it last was (a let-go
// elsewhere would move the song once more). i is on POINTER and is left on its last word.
std::string ParsePointer(const std::string& command, const std::vector<std::string>& words,
                         size_t& i, ScriptAction action, Actions& actions) {
  action.key = {kScanPointer, 0};
  if (command == "up") {
    for (auto last = actions.rbegin(); last != actions.rend(); ++last) {
      if (last->key.scanCode != kScanPointer) continue;
      action.x = last->x;
      action.y = last->y;
      break;
    }
    action.type = ScriptAction::Type::kUp;
    actions.push_back(action);
    return {};
  }
  if (command != "down") return "the pointer is held and let go: down POINTER X Y, up POINTER";
  std::optional<int16_t> x, y;
  if (i + 2 < words.size()) {
    x = ScreenCoordinate(words[i + 1], 640);
    y = ScreenCoordinate(words[i + 2], 400);
  }
  if (!x || !y) return "down POINTER takes a screen pixel: X 0..639, Y 0..399";
  action.type = ScriptAction::Type::kDown;
  action.x = *x;
  action.y = *y;
  actions.push_back(action);
  i += 2;
  return {};
}

// key presses and lets go (SHIFT is held and let go, as it gives no key-buffer entry); down and
// up hold and let go.
std::string ParseKeys(const std::string& command, const std::vector<std::string>& words,
                      ScriptAction action, Actions& actions) {
  if (words.empty()) return command + " needs a key name";
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (IsPointer(word)) {
      const std::string wrong = ParsePointer(command, words, i, action, actions);
      if (!wrong.empty()) return wrong;
      continue;
    }
    std::optional<KeyCodes> key = KeyByName(word);
    if (!key) return "unknown key '" + Printable(word) + "'";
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
  return {};
}

std::string ParseType(const std::string& text, ScriptAction action, Actions& actions) {
  if (text.empty()) return "type needs text";
  std::optional<std::vector<uint8_t>> codes = KeyboardBytes(text);
  if (!codes) return "type text has a character without a key";
  action.type = ScriptAction::Type::kPress;
  for (uint8_t code : *codes) {
    action.key = *KeyForCharacter(code);
    actions.push_back(action);
  }
  return {};
}

// Bytes in hex: pairs of digits, written together or apart; a lone digit is a byte of its own.
std::string ParseMidi(const std::vector<std::string>& words, ScriptAction action,
                      Actions& actions) {
  if (words.empty()) return "midi needs bytes in hex";
  action.type = ScriptAction::Type::kMidi;
  for (const std::string& word : words) {
    if (word.size() % 2 != 0 && word.size() != 1) return "bad hex bytes '" + Printable(word) + "'";
    for (size_t i = 0; i < word.size(); i += 2) {
      int high = HexDigit(word[i]);
      int low = word.size() == 1 ? high : HexDigit(word[i + 1]);
      if (word.size() == 1) high = 0;
      if (high < 0 || low < 0) return "bad hex bytes '" + Printable(word) + "'";
      action.bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
  }
  actions.push_back(action);
  return {};
}

// One line without its comment: its command, then what the command reads.
std::string ParseLine(const std::string& line, int lineNumber, uint64_t& at_us, Actions& actions) {
  size_t split = line.find_first_of(" \t");
  std::string command = line.substr(0, split);
  std::string rest = split == std::string::npos ? std::string() : Trimmed(line.substr(split));
  std::vector<std::string> words = Words(rest);
  ScriptAction action;
  action.at_us = at_us;
  action.line = lineNumber;
  if (command == "wait") return ParseWait(words, at_us);
  if (command == "key" || command == "down" || command == "up")
    return ParseKeys(command, words, action, actions);
  if (command == "type") return ParseType(rest, action, actions);
  if (command == "midi") return ParseMidi(words, action, actions);
  if (command == "screenshot") {
    if (rest.empty()) return "screenshot needs a file name";
    action.type = ScriptAction::Type::kScreenshot;
    action.file = rest;
    actions.push_back(action);
    return {};
  }
  return "unknown command '" + Printable(command) + "'";
}

}  // namespace

bool KeyScript::Parse(const std::string& text, std::string& error) {
  Actions actions;
  uint64_t at_us = 0;
  std::istringstream lines(text);
  std::string rawLine;
  for (int lineNumber = 1; std::getline(lines, rawLine); ++lineNumber) {
    std::string line = Trimmed(WithoutComment(rawLine));
    if (line.empty()) continue;
    const std::string wrong = ParseLine(line, lineNumber, at_us, actions);
    if (!wrong.empty()) {
      error = "line " + std::to_string(lineNumber) + ": " + Printable(wrong, wrong.size()) + ": " +
              Printable(Trimmed(rawLine));
      return false;
    }
  }
  actions_ = std::move(actions);
  return true;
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
        machine.Key({KeyEvent::Type::kDown, action.key.scanCode, action.key.charCode, action.x,
                     action.y});
        break;
      case ScriptAction::Type::kUp:
        machine.Key({KeyEvent::Type::kUp, action.key.scanCode, 0, action.x, action.y});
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
