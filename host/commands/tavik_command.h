// The tavik command: the commands beside the program when one is named first (tavik import,
// tavik export), else the play command, which runs the program.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The play command as the caller has it: in process (host/commands/play_command.h), or the
// player module that tavik loads only for a run (host/commands/main.cpp).
using PlayCommand = std::function<int(const std::vector<std::string>& arguments)>;

// Runs the command that argv names; its exit code.
int RunTavikCommand(int argc, char** argv, const PlayCommand& play);
