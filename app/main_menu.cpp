#include "app/main_menu.h"

#include "app/startup.h"

void MainMenuLoop() { Shutdown(); }
void HandleFunctionKey(int) {}
void StepAutoMode() {}
