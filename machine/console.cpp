#include "machine/console.h"

#include <cstdlib>

#include "formats/shift_jis_text.h"
#include "formats/text_converter.h"
#include "machine/text_layer.h"

namespace {

constexpr char kEsc = 0x1B;
constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Parses "r;c" (either may be missing) as 1-based row and column.
void ParseRowColumn(const std::string& body, int& row, int& column) {
  row = column = 1;
  size_t semicolon = body.find(';');
  std::string first = body.substr(0, semicolon);
  std::string second = semicolon == std::string::npos ? "" : body.substr(semicolon + 1);
  if (!first.empty()) row = std::atoi(first.c_str());
  if (!second.empty()) column = std::atoi(second.c_str());
  if (row < 1) row = 1;
  if (column < 1) column = 1;
}

}  // namespace

Console::Console(TextLayer& textLayer) : textLayer_(textLayer) {}

void Console::Reset(std::function<void(const std::string&)> out) {
  out_ = std::move(out);
  hostAtLineStart_ = true;
  graphicsUp_ = false;
  row_ = column_ = 0;
  held_.clear();
}

std::string Console::ToUtf8(const std::string& sjis) {
  thread_local TextConverter converter("UTF-8", "CP932");
  std::string utf8;
  for (size_t i = 0; i < sjis.size();) {
    // A lead byte with its trail, else one byte. A code that is no character (or a lead byte at
    // the end) is one U+FFFD for its first byte, and the text goes on from the next one.
    const size_t length = IsShiftJisLeadByte(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size() ? 2 : 1;
    std::string converted;
    if (converter.Convert(sjis.substr(i, length), converted)) {
      utf8 += converted;
      i += length;
    } else {
      utf8 += kReplacement;
      ++i;
    }
  }
  return utf8;
}

uint16_t Console::SjisToJis(uint8_t lead, uint8_t trail) {
  int row = lead <= 0x9F ? (lead - 0x81) * 2 + 0x21 : (lead - 0xC1) * 2 + 0x21;
  int cell;
  if (trail >= 0x9F) {
    ++row;
    cell = trail - 0x7E;
  } else {
    cell = trail - 0x1F - (trail >= 0x80 ? 1 : 0);
  }
  return static_cast<uint16_t>(row << 8 | cell);
}

void Console::Write(const char* sjis) {
  held_ += sjis;
  std::string toHost;  // UTF-8 and passed-on sequences, in order
  std::string text;    // the Shift-JIS run not yet converted
  auto flushText = [&] {
    if (!text.empty()) toHost += ToUtf8(text);
    text.clear();
  };

  size_t i = 0;
  const size_t n = held_.size();
  while (i < n) {
    uint8_t byte = static_cast<uint8_t>(held_[i]);
    if (byte == kEsc) {
      if (i + 1 >= n) break;  // the rest comes with the next write
      if (held_[i + 1] != '[') {
        i += 2;  // a two-byte escape this console does not know: dropped
        continue;
      }
      size_t end = i + 2;
      while (end < n && !(held_[end] >= 0x40 && held_[end] <= 0x7E)) ++end;
      if (end >= n) break;
      flushText();
      Sequence(held_.substr(i + 2, end - i - 2), held_[end], toHost);
      i = end + 1;
      continue;
    }
    if (IsShiftJisLeadByte(byte)) {
      if (i + 1 >= n) break;
      uint8_t trail = static_cast<uint8_t>(held_[i + 1]);
      text += held_.substr(i, 2);
      if (trail >= 0x40 && trail <= 0xFC && trail != 0x7F) {
        PutWide(SjisToJis(byte, trail));
        i += 2;
      } else {
        text.pop_back();  // not a pair: the lead byte alone, the next byte on its own
        PutCharacter(byte);
        ++i;
      }
      continue;
    }
    text += static_cast<char>(byte);
    PutCharacter(byte);
    ++i;
  }
  held_.erase(0, i);
  flushText();
  if (toHost.empty()) return;
  hostAtLineStart_ = toHost.back() == '\n';
  if (out_) out_(toHost);
}

bool Console::HostAtLineStart(const std::string& toHost) const {
  return toHost.empty() ? hostAtLineStart_ : toHost.back() == '\n';
}

void Console::BreakHostLine(std::string& toHost) const {
  if (!HostAtLineStart(toHost)) toHost += '\n';
}

void Console::Sequence(const std::string& body, char final, std::string& toHost) {
  if (final == 'J' && body == "2") {
    if (graphicsUp_) textLayer_.Clear();
    row_ = column_ = 0;
    BreakHostLine(toHost);
    return;
  }
  if ((final == 'H' || final == 'f') && (body.empty() || body[0] != '>')) {
    int row, column;
    ParseRowColumn(body, row, column);
    if (row > TextLayer::kRows) row = TextLayer::kRows;
    if (column > TextLayer::kColumns) column = TextLayer::kColumns;
    // The host's terminal keeps its history: a move to another row starts a new line there, a
    // move along the row leaves a blank, so a message placed in parts still reads as one.
    if (row - 1 != row_) {
      BreakHostLine(toHost);
    } else if (column - 1 > column_ && !HostAtLineStart(toHost)) {
      toHost += ' ';
    }
    row_ = row - 1;
    column_ = column - 1;
    return;
  }
  // ESC[>5h / ESC[>5l (the cursor), ESC[>1h / ESC[>1l (the function-key line) and anything
  // else: nothing to show here.
}

void Console::NewLine() {
  column_ = 0;
  if (++row_ >= TextLayer::kRows) {
    row_ = TextLayer::kRows - 1;
    if (graphicsUp_) textLayer_.ScrollUp();
  }
}

void Console::PutCharacter(uint8_t byte) {
  switch (byte) {
    case '\n':
      NewLine();
      return;
    case '\r':
      column_ = 0;
      return;
    case '\b':
      if (column_ > 0) --column_;
      return;
    case '\t':
      column_ = (column_ / 8 + 1) * 8;
      if (column_ >= TextLayer::kColumns) NewLine();
      return;
    default:
      break;
  }
  if (byte < 0x20 || byte == 0x7F) return;
  if (graphicsUp_) textLayer_.Put(row_, column_, IsShiftJisLeadByte(byte) ? ' ' : byte);
  if (++column_ >= TextLayer::kColumns) NewLine();
}

void Console::PutWide(uint16_t jis) {
  if (column_ + 1 >= TextLayer::kColumns) NewLine();
  if (graphicsUp_) textLayer_.Put(row_, column_, jis);
  column_ += 2;
  if (column_ >= TextLayer::kColumns) NewLine();
}
