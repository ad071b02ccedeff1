// Building a new PIANODIR.FIL image from the song files of the current folder.
#include "library/directory_builder.h"

#include <cstring>

#include "app/app_state.h"
#include "app/texts.h"
#include "formats/directory_layout.h"
#include "formats/song_layout.h"
#include "library/directory_file.h"
#include "library/song_files.h"
#include "machine/services.h"
#include "screen/dialogs.h"
#include "screen/text_renderer.h"
#include "sequencer/song_format.h"

namespace {

constexpr uint8_t kColour = 0x30;

const char* const instrumentNames[4] = {"Unknown", "Piano", "Organ", "Ensemble"};

// Low byte first: 10 27 00 00 hex gives 10,000. Widening before the shift keeps a high top byte
// out of the sign bit.
uint32_t Get32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

// Returns the number of songs entered. The song buffer serves as scratch space, so its first bytes
// are overwritten; the image is built in memory only and is not saved here.
int BuildDirectory() {
  uint8_t* image = AppState.directoryImage;
  uint8_t* song = AppState.songBuffer;
  OpenDialogPage();
  DrawDialogBox(140, 200, 500, 340, 3);
  DrawText(PlaneOffsetAt(8 * 35, 240), Texts->songFilesHeader, kColour);
  for (uint32_t i = 0; i < kDirectoryBytes; ++i) image[i] = 0;
  CopyFarBytes(image, kDirectoryHeaderTemplate, kDirectoryHeaderBytes);

  uint32_t total = 0;
  int j = 0;
  DosFindData found;
  int result = DosFindFirst("*.*", kDosAttributeNormal, found);
  // Only the entries ahead of the summary fields can be filled: the first 60 song files are taken.
  while (j < kDirectoryMaxEntries && result == 0) {
    uint32_t size;
    char signature[9];
    LoadFile(found.name, song, size, 256);
    // A file that cannot be opened leaves size 0 and a shorter one less than 256, so the signature
    // is filled and compared only after a full read.
    if (size == 256) FieldToText(signature, song + kSongSignature, kSongSignatureBytes);
    if (size == 256 && std::strcmp(signature, "COM-ESEQ") == 0) {
      char number[3] = {static_cast<char>(j < 10 ? ' ' : '0' + j / 10), static_cast<char>('0' + j % 10), '\0'};
      DrawText(PlaneOffsetAt(8 * 32, 280), number, kColour);
      DrawPaddedText(PlaneOffsetAt(8 * 38, 280), found.name, kColour, 12);
      // Entries count from 1 while j counts from 0.
      uint8_t* entry = image + DirectoryEntryOffset(j + 1);
      // The name comes from the folder search, not from the song's own header, so the entry
      // matches the file on disk.
      NameToField(entry, found.name);
      int kind = InstrumentKindOf(song[kSongInstrument]);
      if (kind == 1) {
        CopyFarBytes(entry + kEntryNameBytes, song + kSongInfo + kEntryNameBytes, kSongInfoBytes - kEntryNameBytes);  // the song's SongInfoBlock after the name
        // Only kind 1 adds to the total; other entries keep the zero duration left by the clearing
        // above.
        total += Get32(song + kSongDuration);
      } else {
        entry[kEntryTempo] = song[kSongOtherTempo];  // the tempo byte of a song that is not a Piano song
        // The text is blank-padded across both title fields, and the mask keeps the index within
        // the four names.
        TextToField(entry + kEntryTitle1, instrumentNames[kind & 3], 2 * kEntryTitleBytes);
      }
      ++j;
    }
    result = DosFindNext(found);
  }
  for (int i = 0; i < 4; ++i)
    image[kDirectoryTotalDuration + i] = static_cast<uint8_t>(total >> (8 * i));
  // An empty folder stores 1, and 60 songs store 61.
  image[kDirectoryCountPlusOne] = static_cast<uint8_t>(j + 1);
  image[kDirectoryCountPlusOne + 1] = static_cast<uint8_t>((j + 1) >> 8);
  CloseDialogPage();
  return j;
}
