// The key-script parser over any text. A script that parses has its actions in time order with
// keys, bytes or a file each; a bad one gives one message of one line that names its line.
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/input/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  KeyScript script;
  std::string error;
  bool parsed = script.Parse(text, error);
  if (!parsed) {
    FUZZ_CHECK(!error.empty());
    FUZZ_CHECK(error.find('\n') == std::string::npos && error.find('\r') == std::string::npos);
    FUZZ_CHECK(error.find("line") != std::string::npos);
    return 0;
  }
  uint64_t last_us = 0;
  for (const ScriptAction& action : script.actions()) {
    FUZZ_CHECK(action.at_us >= last_us);
    last_us = action.at_us;
    FUZZ_CHECK(action.line >= 1);
    if (action.type == ScriptAction::Type::kMidi) FUZZ_CHECK(!action.bytes.empty());
    if (action.type == ScriptAction::Type::kScreenshot) FUZZ_CHECK(!action.file.empty());
  }
  // The text given to `type` and to single keys maps back to keys.
  if (auto bytes = KeyboardBytes(text)) {
    for (uint8_t b : *bytes) FUZZ_CHECK(KeyForCharacter(b).has_value());
  }
  return 0;
}
