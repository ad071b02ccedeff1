// Choosing the table of texts at start-up.
#include "app/texts.h"

#include <cstring>

#include "machine/services.h"

const TextTable* Texts = &JapaneseTexts;

namespace {

const TextTable* const kTables[] = {&JapaneseTexts, &EnglishTexts};

}  // namespace

void SelectTexts() {
  const char* language = DosGetEnvironment("LANG");
  if (language == nullptr) {
    Texts = &JapaneseTexts;
    return;
  }
  Texts = &EnglishTexts;
  // strcmp wants the whole value in the same case: "ja" gives Japanese, but "JA" or "ja_JP"
  // matches no table and keeps the English set above.
  for (const TextTable* table : kTables) {
    if (std::strcmp(language, table->language) == 0) Texts = table;
  }
}

void ResetTextsState() { Texts = &JapaneseTexts; }
