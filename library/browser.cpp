#include "library/browser.h"

int BrowseFolders(const char*) { return 27; }
