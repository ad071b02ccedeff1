// The tavik command: the commands beside the program when one is named first (tavik import,
// tavik export), else the play command, which runs the program.
#pragma once

#include "host/commands/play_command.h"

// Runs the command that argv names; its exit code.
int RunTavikCommand(int argc, char** argv, const TavikProgram& program);
