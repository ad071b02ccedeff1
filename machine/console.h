// The DOS console: Shift-JIS text to the host's standard output as UTF-8 and, once the graphics
// screen is up, onto the text layer.
//
// Sequences understood: ESC[2J clears the screen and homes the cursor, ESC[r;cH places it (1-based),
// ESC[>5h / ESC[>5l hide / show the cursor, ESC[>1h / ESC[>1l hide / show the function-key line.
// None reaches the host: the user's terminal is never cleared nor its cursor moved, so the banner,
// a message and the shell's history stay readable after the run. On the host's side a clear or a
// move to another row starts a new line (when the current one holds text) and a move along the
// row leaves one blank. A sequence or a double-byte character split across two writes is held
// until its end arrives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TextLayer;

class Console {
 public:
  explicit Console(TextLayer& textLayer);
  void Reset(std::function<void(const std::string&)> out);
  void Write(const char* sjis);
  // From the first graphics mode set on, text also lands on the text layer.
  void SetGraphicsUp(bool up) { graphicsUp_ = up; }

  int row() const { return row_; }
  int column() const { return column_; }

  // Shift-JIS (CP932) to UTF-8; invalid bytes become U+FFFD.
  static std::string ToUtf8(const std::string& sjis);
  // A Shift-JIS double-byte code (lead << 8 | trail) as its JIS X 0208 code.
  static uint16_t SjisToJis(uint8_t lead, uint8_t trail);

 private:
  // Handles the complete sequence ESC '[' body final; appends what a terminal should get.
  void Sequence(const std::string& body, char final, std::string& toHost);
  // The text layer's side of one character (a single byte, or a double-byte code).
  void PutCharacter(uint8_t byte);
  void PutWide(uint16_t jis);
  void NewLine();
  bool HostAtLineStart(const std::string& toHost) const;
  // Ends the host's current line unless it is empty (toHost: what this write adds so far).
  void BreakHostLine(std::string& toHost) const;

  TextLayer& textLayer_;
  std::function<void(const std::string&)> out_;
  bool hostAtLineStart_ = true;  // the host's output so far ends with a line end (or is empty)
  bool graphicsUp_ = false;
  int row_ = 0, column_ = 0;
  std::string held_;  // the unfinished end of the previous write
};
