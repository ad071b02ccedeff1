// The record (R) and title (T) commands.
#pragma once

void RecordCommand();
void TitleCommand();
