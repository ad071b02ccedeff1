// The English texts. Each is no wider than its Japanese twin's box (a kanji takes two columns),
// so no dialog spills over its frame; shortened rather than wrapped.
#include "app/texts.h"

// The values are matched to the fields of TextTable by position alone, so their order must follow
// the struct. Nearly all are plain strings: two swapped neighbours still compile and simply show
// in each other's place. A string left out after GeneralMidiSoundNames moves the later ones up by
// one and leaves directoryNotSaved null. The trailing blanks count too: "Recording !" is filled
// from 11 to the 16 characters of its title field, as is "No free number". Each of the five
// closing messages holds exactly one %s for the file name, and a rewording must keep it.
const TextTable EnglishTexts = {
    "en",

    "\x1b[2J"
    "TAVIK.EXE  Version " PROGRAM_VERSION "  Piano player: record/play (C) tavik developers\n\n",
    "\n"
    "  Piano player: record/play\n"
    "\n"
    "  Usage   :  TAVIK path      [/options] (record/play)\n"
    "             TAVIK song-file [/options] (play one song)\n"
    "  Options :  /In   connection  0=MIDI-I/F 3=RS-232C\n"
    "             /Cnn  output channel  1-16\n"
    "             /Gn   screen mode  0:analog RGB 1:mono LCD 2:digital RGB\n"
    "             /An   auto-play mode  0-4\n"
    "             /ON   MIDI record monitor on\n"
    "             /K    keep tempo, key and volume from song to song\n",
    "Invalid option\n\a",
    "Not enough memory",
    "The MIDI interface is not ready\n\a",
    "Invalid path name\n",

    {"P:Play", "A:Auto", "R:Rec", "T:Title", "D:Folder", "Q:Quit"},
    "ch",
    "tempo",
    "key",
    "vol",
    "sound",
    "tempo",
    "MIDI",
    " RS ",
    GeneralMidiSoundNames,

    "Disk error!",
    "  [R] ･･･ Retry",
    "  [Q] ･･･ Abort",
    "PIANODIR.FIL is missing",
    "     Create it?",
    "  [Y] ･･･ Create",
    "  [N] ･･･ Abort",
    " Loading song... ",
    "■ Commands ■",
    "[space] : START ",
    " [ESC]  : BREAK ",
    "Recording !     ",
    "[RET] ･･･ Save",
    "[ESC] ･･･ Cancel",
    "Data Error",
    "Folder",
    "♪ Play ♪",
    ".. parent ..",
    "Song files",

    "No free number  ",

    "tavik: nothing was recorded: %s cannot be written\n",
    "tavik: the recorded take was not saved: %s could not be written\n",
    "tavik: PIANODIR.FIL was not saved: the take in %s is not in the directory\n",
    "tavik: the titles were not saved: %s could not be written\n",
    "tavik: the directory was not saved: %s could not be written\n",
};
