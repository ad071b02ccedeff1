// The DOS console: Shift-JIS text to the host's standard output as UTF-8 (escape sequences passed
// on only to a terminal) and, once the graphics screen is up, onto the text layer.
#pragma once

#include <functional>
#include <string>

class TextLayer;

class Console {
 public:
  explicit Console(TextLayer& textLayer);
  void Reset(std::function<void(const std::string&)> out, bool isTerminal);
  void Write(const char* sjis);
  // From the first graphics mode set on, text also lands on the text layer.
  void SetGraphicsUp(bool up) { graphicsUp_ = up; }

  // Shift-JIS (CP932) to UTF-8; invalid bytes become U+FFFD.
  static std::string ToUtf8(const std::string& sjis);

 private:
  TextLayer& textLayer_;
  std::function<void(const std::string&)> out_;
  bool isTerminal_ = false;
  bool graphicsUp_ = false;
  int row_ = 0, column_ = 0;
};
