// tavik export [--format mid|wav|flac|ogg] [--to DIR] [--jobs N] [--force] SOURCE...
#pragma once

#include <string>
#include <vector>

// Writes one file per song of the sources (song files and song folders). Exit code: 0, 1 when
// any song was bad or could not be written, 2 for a bad command line.
int RunExportCommand(const std::vector<std::string>& arguments);
