// Inputs that the fuzz targets found faults with, kept as cases once the faults were mended.
#include <gtest/gtest.h>

#include <string>

#include "host/key_script.h"

namespace {

// A bad script line is reported on one line: its control bytes (a lone CR, ESC, a tab kept from
// the middle of the line) are shown as \xNN instead of breaking or repainting that line.
TEST(KeyScriptFindings, ABadLineIsReportedOnOneLine) {
  struct Case {
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      {"key F1 Fk\r# DOWN\n", "line 1: unknown key 'Fk': key F1 Fk\\x0D# DOWN"},
      {"wait 1\nfoo\x1b[2J\n", "line 2: unknown command 'foo\\x1B[2J': foo\\x1B[2J"},
      {"midi 9\x7f\n", "line 1: bad hex bytes '9\\x7F': midi 9\\x7F"},
  };
  for (const Case& c : cases) {
    KeyScript script;
    std::string error;
    EXPECT_FALSE(script.Parse(c.script, error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(error.find_first_of("\r\n\x1b\x7f"), std::string::npos);
  }
}

// A bad line of any length is reported in a line of its own size: the word and the line are
// cut after 60 bytes, at the start of a character, never inside one.
TEST(KeyScriptFindings, ALongBadLineIsCut) {
  KeyScript script;
  std::string error;
  EXPECT_FALSE(script.Parse(std::string(100000, 'x') + "\n", error));
  EXPECT_EQ(error, "line 1: unknown command '" + std::string(60, 'x') + "...': " + std::string(60, 'x') + "...");
  // 59 ASCII bytes, then a three-byte character that begins inside the limit: kept whole.
  EXPECT_FALSE(script.Parse("key " + std::string(55, 'a') + "\xe3\x81\x82" + std::string(10, 'b') + "\n", error));
  EXPECT_NE(error.find(std::string(55, 'a') + "\xe3\x81\x82..."), std::string::npos) << error;
}

}  // namespace
