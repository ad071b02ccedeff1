// The program's words, one table a language. Program code names a text (Texts->diskError) and
// holds no literal of its own, so another language is another table, not a change of code. The
// texts are Shift-JIS bytes, as everything the program shows; only characters of the machine's
// font are used, and each text fits the box or field the Japanese one was made for.
#pragma once

// The program's version, as its banner and its main screen show it (and tavik --version).
#define PROGRAM_VERSION "2.32"

struct TextTable {
  const char* language;  // the DOS environment's LANG value that picks the table ("ja", "en")

  // Console, before the screen is up
  const char* banner;
  const char* usage;
  const char* optionError;
  const char* memoryError;
  const char* portError;
  const char* pathError;

  // Main screen
  const char* menuEntries[6];  // each starts with the letter of its command
  const char* channelLabel;
  const char* tempoLabel;
  const char* keyLabel;
  const char* volumeLabel;
  const char* soundLabel;
  // Before the tempo as a percentage of the song's ("tempo 100%" under the title block, 8
  // characters at most); nullptr where the screen keeps the original's look.
  const char* tempoPercentLabel;
  const char* boardConnection;   // the connection field, 4 characters
  const char* serialConnection;
  // Names of sounds 1..128 (10 characters at most) when no tone-name file gives them.
  const char* const* soundNames;

  // Dialogs
  const char* diskError;  // disk error: title and the two answers
  const char* diskRetry;
  const char* diskAbort;
  const char* directoryMissing;  // the missing-directory question
  const char* directoryCreateQuestion;
  const char* directoryCreate;
  const char* directoryAbort;
  const char* loadingSong;
  const char* keyMenuTitle;
  const char* recordStart;  // the two title fields while a number is chosen, 16 characters
  const char* recordBreak;
  const char* recording;    // the title field while recording, 16 characters
  const char* titleSave;    // the title editor's confirmation
  const char* titleCancel;
  const char* dataError;
  const char* browserHeader;  // the folder browser: header, its first line, the parent folder
  const char* browserPlay;
  const char* browserParent;  // starts with ".."; 12 characters at most
  const char* songFilesHeader;  // while a directory is built

  // The record number choice when no number is free for a new song (16 characters)
  const char* noFreeSongNumber;

  // One line on standard error as the program ends after a save that failed; %s is the file
  // that could not be written (or that holds the take)
  const char* nothingRecorded;
  const char* takeNotSaved;
  const char* takeNotInDirectory;
  const char* titlesNotSaved;
  const char* directoryNotSaved;
};

extern const TextTable JapaneseTexts;
extern const TextTable EnglishTexts;
extern const char* const GeneralMidiSoundNames[128];

// The table in use: Japanese until SelectTexts() has looked at the environment.
extern const TextTable* Texts;

// Picks the table named by the environment's LANG; a language without a table gets English, and
// no LANG at all (a machine set up as the original's) keeps Japanese.
void SelectTexts();
// Puts this module's static state back as at load (part of ResetProgramState).
void ResetTextsState();
