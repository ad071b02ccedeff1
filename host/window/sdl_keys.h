// Host keyboard events as PC-98 key events. One mapping a kind of input: the window asks each
// in turn (keys here; other kinds of input sit beside it in files of their own).
#pragma once

#include <SDL.h>

#include <deque>

#include "machine/host_interfaces.h"

// Adds the key events a host keyboard event gives (none for most); true when the event was a
// keyboard or text event.
bool KeyEventsFor(const SDL_Event& event, std::deque<KeyEvent>& keys);
