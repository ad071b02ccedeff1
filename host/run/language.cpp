/*
 * An option that is given is returned unchecked, so the result may be something other than "ja" or
 * "en"; LC_ALL=C with LANG=ja_JP.UTF-8 gives "en".
 */
#include "host/run/language.h"

#include <cstdlib>
#include <cstring>

std::string LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* locale : {lcAll, lcMessages, lang}) {
    if (locale == nullptr || *locale == '\0') continue;
    return std::strncmp(locale, "ja", 2) == 0 ? "ja" : "en";
  }
  return "en";
}

std::string ChosenLanguage(const std::string& option) {
  if (!option.empty()) return option;
  return LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}
