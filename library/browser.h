// The folder browser dialog.
#pragma once

int BrowseFolders(const char* startPath);  // 13 (RET) or 27 (ESC)

// The dialog's item list: item 0 is the play item, then the sub-folders of the folder shown;
// BrowserItemCount of the 24 are in use.
extern char BrowserItems[24][13];
extern int BrowserItemCount;

// Puts this module's static state back as at load (part of ResetProgramState).
void ResetBrowserState();
