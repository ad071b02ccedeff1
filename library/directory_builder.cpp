#include "library/directory_builder.h"

int BuildDirectory() { return 0; }
