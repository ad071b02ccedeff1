// The main menu loop and its commands.
#pragma once

[[noreturn]] void MainMenuLoop();
void HandleFunctionKey(int code);
void StepAutoMode();

// Puts this module's static state back as at load (part of ResetProgramState).
void ResetMainMenuState();
