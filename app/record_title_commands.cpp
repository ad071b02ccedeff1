#include "app/record_title_commands.h"

void RecordCommand() {}
void TitleCommand() {}
