/*
 * Returns 2 whatever it is given, without calling entry.
 */
#include "host/tavik_command.h"

int RunTavikCommand(int argc, char** argv, void (*entry)(int, char**)) { return 2; }
