// Key scripts: timed input for a run, acted on at the machine time reached.
//
//   wait MS          machine time passes
//   key K [K ...]    press and let go, one key-buffer entry each
//   down K / up K    hold / let go (the keyboard BIOS repeats a held key)
//   type TEXT        one key per character (half-width katakana as their single-byte codes)
//   midi HEX ...     bytes arrive from the instrument (handed to the machine at the time reached)
//   screenshot FILE  the visible screen as PNG now
//
// Key names: ESC RET SPACE BS ROLLUP ROLLDOWN UP DOWN LEFT RIGHT F1..F10 SHIFT, or one printable
// character. "#" starts a comment.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "machine/host_interfaces.h"

struct ScriptKey {
  uint8_t scanCode = 0;
  uint8_t charCode = 0;
};

// A key name of the script, or one character code (ASCII or a half-width katakana byte), as the
// PC-98 keyboard gives it.
std::optional<ScriptKey> KeyByName(const std::string& name);
std::optional<ScriptKey> KeyForCharacter(uint8_t code);

// UTF-8 text to the single-byte codes of the PC-98 keyboard (ASCII, and U+FF61..U+FF9F as
// 0xA1..0xDF). nullopt when a character has no key.
std::optional<std::vector<uint8_t>> KeyboardBytes(const std::string& utf8);

struct ScriptAction {
  enum class Type { kPress, kDown, kUp, kMidi, kScreenshot } type = Type::kPress;
  uint64_t at_us = 0;
  ScriptKey key;
  std::vector<uint8_t> bytes;  // kMidi
  std::string file;            // kScreenshot
  int line = 0;
};

class KeyScript : public InputSource {
 public:
  // Parses the whole script. On a bad line returns false with error naming the line number and
  // its text (one line, no line end).
  bool Parse(const std::string& text, std::string& error);
  // Reads a file ("-" = standard input) and parses it.
  bool Load(const std::string& path, std::string& error);

  void Poll(uint64_t now_us, InputSink& machine) override;
  uint64_t NextDue_us() const override;
  bool Live() const override { return !actions_.empty(); }

  const std::deque<ScriptAction>& actions() const { return actions_; }

 private:
  std::deque<ScriptAction> actions_;  // in time order
};
