// tavik: runs the program on a machine connected to this computer.
#include "app/startup.h"
#include "host/tavik_command.h"

int main(int argc, char** argv) { return RunTavikCommand(argc, argv, TavikMain); }
