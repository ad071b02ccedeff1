// The folder browser dialog.
#pragma once

int BrowseFolders(const char* startPath);  // 13 (RET) or 27 (ESC)
