// The main menu loop and its commands.
#pragma once

[[noreturn]] void MainMenuLoop();
void HandleFunctionKey(int code);
void StepAutoMode();
