// Saves that the disk refuses: asked again through the disk-error dialog and, once given up,
// told in one line on standard error as the program ends with exit code 1.
#pragma once

// Runs save until it succeeds or the user gives it up: a failure that the disk-error dialog has
// not already asked about (a full disk reports only a short count) asks there; R saves again, Q
// sets quitFlag. Given up, noteLoss(result) notes the line of what was not saved (NoteNotSaved).
// Should the program be ended from outside while it asks (the window closed, a signal), its
// exit handlers try save once more, without asking, and say what still failed. Returns 0 or the
// MS-DOS error code of the last try. The dialog may stay on view.
int SaveAsking(int (*save)(), void (*noteLoss)(int result));

// What an end of the program from outside saves, without asking, while no dialog asks (a take
// being recorded); noteLoss(result) notes the line of what it could not save. nullptr: nothing.
void SaveAtExit(int (*save)(), void (*noteLoss)(int result));

// Keeps the line (a text of the table with one %s, for the file) that the end of the program
// writes on standard error, and makes the main loop end the program: result is the MS-DOS error
// code of the save that failed.
void NoteNotSaved(const char* line, const char* fileName, int result);

// The exit code of the program's end: 1 after a save that failed, with its line written on
// standard error (once); else 0.
int WriteNotSavedLine();

// Puts this module's static state back as at load (part of ResetProgramState).
void ResetFailedSavesState();
