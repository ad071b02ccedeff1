// Building a new PIANODIR.FIL image from the song files of the current folder.
#pragma once

int BuildDirectory();
