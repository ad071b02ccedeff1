// The layout of a song file, byte for byte: a 39-byte header, the SongInfoBlock (which a directory
// entry copies, so its fields are the entry's), then the event stream to the end marker.
#pragma once

#include <cstdint>

#include "formats/directory_layout.h"

constexpr int kSongSignature = 7;  // 8 bytes, "COM-ESEQ"
constexpr int kSongSignatureBytes = 8;
constexpr int kSongInstrument = 25;  // the instrument byte
constexpr int kSongInfoLength = 27;  // 16 bits, signed: the length of the SongInfoBlock
constexpr int kSongOtherTempo = 36;  // tempo byte of a song whose kind is not Piano
constexpr int kSongInfo = 39;        // the SongInfoBlock
constexpr int kSongInfoBytes = kDirectoryEntryBytes;  // in every file this system writes

// The SongInfoBlock's fields from the start of the file.
constexpr int kSongName = kSongInfo + kEntryName;
constexpr int kSongPianoTempo = kSongInfo + kEntryTempo;  // tempo byte of a Piano song
constexpr int kSongDuration = kSongInfo + kEntryDuration;  // the durationField, 32 bits
constexpr int kSongTitle1 = kSongInfo + kEntryTitle1;
constexpr int kSongTitle2 = kSongInfo + kEntryTitle2;
constexpr int kNewSongEvents = kSongInfo + kSongInfoBytes;  // where a new song's stream starts

constexpr int kTempoBias = 29;  // header tempo = tempo byte + 29

// Instrument bytes.
constexpr uint8_t kInstrumentPiano = 0x40;
constexpr uint8_t kInstrumentOrgan = 0x20;
constexpr uint8_t kInstrumentEnsemble = 0x21;

constexpr int kSongSaveRounding = 2048;  // a recording is saved in whole pieces of this

// Offsets 0 .. kSongTitle1 - 1 of a new song: the fixed header, then the SongInfoBlock up to its
// titles (which a new song leaves zero).
inline constexpr uint8_t NewSongTemplate[kSongTitle1] = {
    0xFE, 0, 0, 0, 0, 0, 0,                          // 0: carried
    'C', 'O', 'M', '-', 'E', 'S', 'E', 'Q',          // 7: signature
    0, 0, 0, 0, 0, 0, 0, 0,                          // 15
    0x80, 0, kInstrumentPiano, 0,                    // 23, 24, 25 instrument, 26
    kSongInfoBytes, 0,                               // 27: length of the SongInfoBlock
    0, 0, 1, 2, 0, 0, 1,                             // 29..35
    0xE5,                                            // 36: tempo byte of other instruments
    0, 0,                                            // 37
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',  // 39: file name
    0,                                               // 50
    88,                                              // 51: tempo byte, tempo 117
    0, 0, 0,                                         // 52
    0, 0, 0, 0,                                      // 55: durationField
    0, 0, 0, 0, 0, 0, 0, 0, 0,                       // 59
    0x77, 0, 0, 0x10, 0x7F, 0, 0, 0x41, 0x04, 0, 0,  // 68..78
    0x80, 0, 0, 0, 0, 0, 0, 0,                       // 79..86
};
