// The tables of texts: which one start-up picks, and that every table's texts fit where the
// Japanese ones are drawn and use only characters the machine's font has.
#include "app/texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/window/freetype_fonts.h"
#include "host/run/language.h"
#include "tests/support/headless_machine.h"

namespace {

const TextTable* const kTables[] = {&JapaneseTexts, &EnglishTexts};

// Screen columns of a Shift-JIS text: a double-byte character takes two.
int Columns(const char* text) { return static_cast<int>(std::strlen(text)); }

// Every byte is a printable half-width character (ASCII or katakana) or one half of a
// double-byte character; line ends, the bell and escape sequences only where allowed.
bool OnlyFontCharacters(const char* text, bool console) {
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  while (*s != 0) {
    uint8_t c = *s++;
    if (c >= 0x20 && c < 0x7F) continue;
    if (c >= 0xA1 && c <= 0xDF) continue;
    if (console && (c == '\n' || c == '\a' || c == 0x1B)) continue;
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF);
    if (!lead || *s < 0x40 || *s == 0x7F || *s > 0xFC) return false;
    ++s;
  }
  return true;
}

// A text drawn on the screen and the columns it may take: to the next thing on its line, with a
// column to spare, or up to its box's frame; a padded field must keep its width exactly.
struct ScreenText {
  const char* name;
  const char* text;
  int room;
  bool exact = false;
};

std::vector<ScreenText> ScreenTexts(const TextTable& t) {
  std::vector<ScreenText> texts = {
      {"channelLabel", t.channelLabel, 5},
      {"tempoLabel", t.tempoLabel, 6},
      {"keyLabel", t.keyLabel, 5},
      {"volumeLabel", t.volumeLabel, 5},
      {"soundLabel", t.soundLabel, 14},
      {"boardConnection", t.boardConnection, 4, true},
      {"serialConnection", t.serialConnection, 4, true},
      {"diskError", t.diskError, 26},  // the box of x 180..459, texts from x 240
      {"diskRetry", t.diskRetry, 26},
      {"diskAbort", t.diskAbort, 26},
      {"directoryMissing", t.directoryMissing, 26},
      {"directoryCreateQuestion", t.directoryCreateQuestion, 26},
      {"directoryCreate", t.directoryCreate, 26},
      {"directoryAbort", t.directoryAbort, 26},
      {"loadingSong", t.loadingSong, 19},    // x 256 in the box of x 220..419
      {"keyMenuTitle", t.keyMenuTitle, 24},  // over the six entries
      {"recordStart", t.recordStart, 16, true},
      {"recordBreak", t.recordBreak, 16, true},
      {"recording", t.recording, 16, true},
      {"titleSave", t.titleSave, 18},  // x 264 in the box of x 220..419
      {"titleCancel", t.titleCancel, 18},
      {"dataError", t.dataError, 20},
      {"browserHeader", t.browserHeader, 8},  // the folder's name follows 9 columns on
      {"browserPlay", t.browserPlay, 12},     // an item's 12 columns
      {"browserParent", t.browserParent, 12},
      {"songFilesHeader", t.songFilesHeader, 20},
      {"noFreeSongNumber", t.noFreeSongNumber, 16, true},  // in the title-1 field
  };
  // Entries 8 columns apart, the directory's 12; the last one has the box to its frame.
  const int entryRooms[6] = {7, 7, 7, 7, 11, 15};
  for (int i = 0; i < 6; ++i) texts.push_back({"menuEntries", t.menuEntries[i], entryRooms[i]});
  return texts;
}

TEST(TextTables, EveryTextFitsItsPlaceInFontCharacters) {
  for (const TextTable* table : kTables) {
    SCOPED_TRACE(table->language);
    for (const ScreenText& t : ScreenTexts(*table)) {
      SCOPED_TRACE(t.name);
      ASSERT_NE(t.text, nullptr);
      EXPECT_TRUE(OnlyFontCharacters(t.text, false)) << t.text;
      if (t.exact) {
        EXPECT_EQ(Columns(t.text), t.room) << t.text;
      } else {
        EXPECT_LE(Columns(t.text), t.room) << t.text;
      }
    }
    for (const char* console : {table->banner, table->usage, table->optionError,
                                table->memoryError, table->portError, table->pathError}) {
      EXPECT_TRUE(OnlyFontCharacters(console, true)) << console;
    }
    // The lines of a failed save: one line on standard error, the file's name put in once.
    for (const char* line : {table->nothingRecorded, table->takeNotSaved, table->takeNotInDirectory,
                             table->titlesNotSaved, table->directoryNotSaved}) {
      const std::string text = line;
      EXPECT_TRUE(OnlyFontCharacters(line, true)) << line;
      EXPECT_TRUE(text.starts_with("tavik: ")) << line;
      EXPECT_EQ(text.find('\n'), text.size() - 1) << line;
      const size_t name = text.find("%s");
      EXPECT_NE(name, std::string::npos) << line;
      EXPECT_EQ(text.find('%', name + 1), std::string::npos) << line;
    }
    // The tempo percentage ("tempo 100%") has the title block's 13 columns left of the auto-mode
    // box; the Japanese screen keeps the original's look without it.
    if (table->tempoPercentLabel != nullptr) {
      EXPECT_TRUE(OnlyFontCharacters(table->tempoPercentLabel, false));
      EXPECT_LE(Columns(table->tempoPercentLabel) + 5, 13);
    }
    EXPECT_EQ(JapaneseTexts.tempoPercentLabel, nullptr);
    // The key menu finds a command by the first letter of its entry.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(table->menuEntries[i][0], "PARTDQ"[i]);
    // The browser tells the parent folder's line by its two dots.
    EXPECT_EQ(std::strncmp(table->browserParent, "..", 2), 0);
    for (int sound = 0; sound < 128; ++sound) EXPECT_LE(Columns(table->soundNames[sound]), 10);
  }
}

// Shift-JIS lead and trail byte to the JIS X 0208 code the kanji BIOS takes.
uint16_t JisOf(uint8_t lead, uint8_t trail) {
  int row = (lead <= 0x9F ? lead - 0x70 : lead - 0xB0) * 2;
  int cell;
  if (trail >= 0x9F) {
    cell = trail - 0x7E;
  } else {
    --row;
    cell = trail - (trail >= 0x80 ? 0x20 : 0x1F);
  }
  return static_cast<uint16_t>(row << 8 | cell);
}

TEST(TextTables, EveryDoubleByteCharacterIsInTheMachinesFont) {
  FreeTypeFonts fonts;
  uint8_t pattern[32];
  if (!fonts.Kanji16(JisOf(0x88, 0x9F), pattern)) GTEST_SKIP() << "no 16-dot JIS font";  // 亜
  for (const TextTable* table : kTables) {
    SCOPED_TRACE(table->language);
    std::vector<const char*> texts = {table->banner,           table->usage,
                                      table->optionError,      table->memoryError,
                                      table->portError,        table->pathError,
                                      table->nothingRecorded,  table->takeNotSaved,
                                      table->takeNotInDirectory, table->titlesNotSaved,
                                      table->directoryNotSaved};
    for (const ScreenText& t : ScreenTexts(*table)) texts.push_back(t.text);
    for (const char* text : texts) {
      const auto* s = reinterpret_cast<const uint8_t*>(text);
      for (; *s != 0; ++s) {
        if (!((*s >= 0x81 && *s <= 0x9F) || (*s >= 0xE0 && *s <= 0xEF)) || s[1] == 0) continue;
        EXPECT_TRUE(fonts.Kanji16(JisOf(s[0], s[1]), pattern))
            << "0x" << std::hex << int{s[0]} << int{s[1]} << " in " << text;
        ++s;
      }
    }
  }
}

TEST(TextTables, TheEnvironmentsLanguagePicksTheTable) {
  struct Case {
    std::vector<std::string> environment;
    const TextTable* expected;
  };
  const Case cases[] = {
      {{}, &JapaneseTexts},  // a machine set up as the original's
      {{"LANG=ja"}, &JapaneseTexts},
      {{"LANG=en"}, &EnglishTexts},
      {{"LANG=xx"}, &EnglishTexts},
      {{"LANGUAGE=en"}, &JapaneseTexts},  // only LANG itself counts
      {{"PATH=A:\\", "LANG=en"}, &EnglishTexts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment.empty() ? "(none)" : c.environment.back());
    MachineConfig config;
    config.environment = c.environment;
    HeadlessMachine machine(config);
    SelectTexts();
    EXPECT_EQ(Texts, c.expected);
  }
  ResetTextsState();
}

TEST(LocaleLanguage, LcAllThenLcMessagesThenLang) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, "ja_JP.UTF-8", "ja"},
      {nullptr, nullptr, "ja", "ja"},
      {nullptr, nullptr, "en_US.UTF-8", "en"},
      {nullptr, nullptr, "de_DE", "en"},
      {nullptr, nullptr, "C", "en"},
      {nullptr, nullptr, "POSIX", "en"},
      {nullptr, nullptr, nullptr, "en"},
      {"C", nullptr, "ja_JP.UTF-8", "en"},
      {nullptr, "ja_JP.eucJP", "en_US.UTF-8", "ja"},
      {"ja_JP.UTF-8", "C", "C", "ja"},
      {"", "", "ja_JP.UTF-8", "ja"},  // empty values are passed over
      {nullptr, nullptr, "jam", "ja"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcMessages ? c.lcMessages : "-") +
                 " " + (c.lang ? c.lang : "-"));
    EXPECT_EQ(LanguageOfLocale(c.lcAll, c.lcMessages, c.lang), c.expected);
  }
}

}  // namespace
