// The browser's keys as the PC-98 keys the program reads, as the desktop window gives them:
// Page Up / Page Down are ROLL UP / ROLL DOWN, Enter is RET, F1..F10 and Esc are themselves,
// the arrows and Shift are held keys (down and up, so key groups and the BIOS's own repeat
// work), and a printable character is the key that types it.
#pragma once

#include <deque>
#include <string_view>

#include "machine/host_interfaces.h"

// One keydown (down) or keyup of KeyboardEvent.key; repeat: the browser's own repeat of a key
// held. false when the key is none of the machine's (the browser may keep it).
bool PageKeyEvents(std::string_view key, bool down, bool repeat, std::deque<KeyEvent>& keys);
