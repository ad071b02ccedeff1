// --keys FILE: a key script read from a file or standard input, refused when it is no key script
// to read (a folder, a device, larger than 4 MB).
#pragma once

#include <string>

#include "host/input/key_script.h"

// Reads the file ("-" = standard input) into script; false with error set to one line (no line
// end) naming the file, and the line of the script that is wrong.
bool LoadKeyScript(const std::string& path, KeyScript& script, std::string& error);
