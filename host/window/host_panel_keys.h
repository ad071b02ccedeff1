// SDL's events as the host panel takes them, while it is open.
#pragma once

#include <SDL.h>

#include "host/window/host_panel.h"

// True when the event was the panel's (the program does not get it). Key and button releases
// (a seek button held must be let go), the window's own events and closing it are the window's.
bool PanelEvent(HostPanel& panel, const SDL_Event& event, int logicalWidth, int logicalHeight);
