#include "host/window/window_title.h"

#include "machine/console.h"

std::optional<std::string> WindowTitleOf(const SongOnShow& song) {
  const std::string name = Console::ToUtf8(song.name);
  if (name.empty()) return std::nullopt;
  std::string title = song.title1;
  while (!title.empty() && (title.back() == ' ' || title.back() == '\0')) title.pop_back();
  if (title.empty()) return "tavik - " + name;
  return "tavik - " + name + " - " + Console::ToUtf8(title);
}
