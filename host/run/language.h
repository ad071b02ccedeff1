// The language of the program's texts: --lang, else the locale as the C library reads it for
// messages (LC_ALL, then LC_MESSAGES, then LANG; the first that is set and not empty decides).
#pragma once

#include <string>

// "ja" for a locale beginning with "ja" (ja_JP.UTF-8, ja), "en" for every other one (C, POSIX,
// en_US, de_DE ...) and for none at all. Null or empty values are passed over.
std::string LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang);

// The option's language when given, else the one of this process's locale variables.
std::string ChosenLanguage(const std::string& option);
