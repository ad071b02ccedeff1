#include "host/window/window_title.h"

#include "machine/console.h"

std::optional<std::string> WindowTitleOf(const SongOnShow& song) {
  const std::string name = Console::ToUtf8(song.name);
  if (name.empty()) return std::nullopt;
  std::string title = song.title1;
  while (!title.empty() && (title.back() == ' ' || title.back() == '\0')) title.pop_back();
  std::string shown = "tavik - " + name;
  if (!title.empty()) shown += " - " + Console::ToUtf8(title);
  // At the song's own tempo the title stays as it always was; a changed one is worth a glance.
  if (song.tempoPercent != 100) shown += " - tempo " + std::to_string(song.tempoPercent) + "%";
  return shown;
}
