// Key scripts: timed input for a run, acted on at the machine time reached.
//
//   wait MS          machine time passes
//   key K [K ...]    press and let go, one key-buffer entry each
//   down K / up K    hold / let go (the keyboard BIOS repeats a held key)
//   down POINTER X Y the window's pointer pressed on screen pixel (X, Y), or moved there while
//                    it is held; "up POINTER" lets it go (the program reads it on the progress bar)
//   type TEXT        one key per character (half-width katakana as their single-byte codes)
//   midi HEX ...     bytes arrive from the instrument (handed to the machine at the time reached)
//   screenshot FILE  the visible screen as PNG now
//
// Key names: ESC RET SPACE BS DEL ROLLUP ROLLDOWN UP DOWN LEFT RIGHT F1..F10 SHIFT, or one
// printable character (pc98_keys.h). "#" starts a comment. Reading a script from a file is the
// command's (host/commands/key_script_file.h).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "host/input/pc98_keys.h"
#include "machine/host_interfaces.h"

struct ScriptAction {
  enum class Type { kPress, kDown, kUp, kMidi, kScreenshot } type = Type::kPress;
  uint64_t at_us = 0;
  KeyCodes key;
  int16_t x = 0, y = 0;        // the pointer's screen pixel (kDown of POINTER)
  std::vector<uint8_t> bytes;  // kMidi
  std::string file;            // kScreenshot
  int line = 0;
};

class KeyScript : public InputSource {
 public:
  // Parses the whole script. On a bad line returns false with error naming the line number and
  // its text (one line, no line end).
  bool Parse(const std::string& text, std::string& error);

  void Poll(uint64_t now_us, InputSink& machine) override;
  uint64_t NextDue_us() const override;
  bool Live() const override { return !actions_.empty(); }

  const std::deque<ScriptAction>& actions() const { return actions_; }

 private:
  std::deque<ScriptAction> actions_;  // in time order
};
