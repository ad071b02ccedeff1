/*
 * Looks up the first argument in a small table and runs the match with the arguments after it;
 * without a match, or without arguments, play gets the whole list.
 */
#include "host/commands/tavik_command.h"

#include <string>
#include <vector>

#include "host/commands/export_command.h"
#include "host/commands/import_command.h"

namespace {

struct Subcommand {
  const char* name;
  int (*run)(const std::vector<std::string>& arguments);
};

// Songs made from MIDI files, songs exported: the commands beside the program.
constexpr Subcommand kSubcommands[] = {
    {"import", RunImportCommand},
    {"export", RunExportCommand},
};

}  // namespace

int RunTavikCommand(int argc, char** argv, const PlayCommand& play) {
  // Skips argv[0], so argc must be at least 1.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  for (const Subcommand& subcommand : kSubcommands) {
    if (!arguments.empty() && arguments[0] == subcommand.name)
      return subcommand.run(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  }
  return play(arguments);
}
