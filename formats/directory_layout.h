// The layout of the directory file PIANODIR.FIL, byte for byte: a 16-byte header, then one
// 80-byte entry a song (entry n at 16 + 80 * (n - 1)), and the folder's summary fields. Entry 61
// would overlap the total duration, so a directory holds at most 60 songs.
#pragma once

#include <cstdint>

constexpr uint32_t kDirectoryBytes = 6144;
constexpr int kDirectoryHeaderBytes = 16;
constexpr int kDirectoryEntryBytes = 80;
constexpr int kDirectoryMaxEntries = 60;
constexpr int kDirectoryTotalDuration = 4880;  // 32 bits: the sum of the entries' durations
constexpr int kDirectoryCountPlusOne = 4886;   // 16 bits: the number of entries + 1

// Fields of an entry. An entry is a song's information block: its 8.3 name (no dot, blank
// padded), its tempo byte, its duration in clock counts (750 a second) and two 16-byte titles.
constexpr int kEntryName = 0;  // 11 bytes
constexpr int kEntryNameBytes = 11;
constexpr int kEntryTempo = 12;
constexpr int kEntryDuration = 16;  // 32 bits
constexpr int kEntryTitle1 = 48;
constexpr int kEntryTitle2 = 64;
constexpr int kEntryTitleBytes = 16;

// The header every directory file begins with (the builder writes it; reading never looks at it).
inline constexpr uint8_t kDirectoryHeaderTemplate[kDirectoryHeaderBytes] = {
    0xFE, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 'P', 'I', 'A', 'N', 'O', 'D', 'I', 'R', 0x00};

// Byte offset of entry n (1 .. kDirectoryMaxEntries) in the image.
constexpr int DirectoryEntryOffset(int n) {
  return kDirectoryHeaderBytes + kDirectoryEntryBytes * (n - 1);
}
static_assert(DirectoryEntryOffset(kDirectoryMaxEntries + 1) <= kDirectoryTotalDuration &&
                  DirectoryEntryOffset(kDirectoryMaxEntries + 2) > kDirectoryTotalDuration,
              "the last entry ends before the summary fields, and one more would overlap them");
