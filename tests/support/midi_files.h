// Standard MIDI Files made byte by byte for the reader's tests, and the events a reader found,
// one line each ("track tick HEX ..."), so that readers can be compared line by line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/midi_file_reader.h"

namespace midi_files {

using Bytes = std::vector<uint8_t>;

inline Bytes Number(uint32_t value) {
  Bytes groups;
  do {
    groups.insert(groups.begin(), value & 0x7F);
    value >>= 7;
  } while (value);
  for (size_t i = 0; i + 1 < groups.size(); ++i) groups[i] |= 0x80;
  return groups;
}

inline Bytes Chunk(const char* id, const Bytes& body) {
  Bytes out(id, id + 4);
  uint32_t n = static_cast<uint32_t>(body.size());
  out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A meta event without its time: FF type length bytes.
inline Bytes Meta(uint8_t type, const Bytes& bytes) {
  Bytes out = {0xFF, type};
  Bytes length = Number(static_cast<uint32_t>(bytes.size()));
  out.insert(out.end(), length.begin(), length.end());
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A file of these track bodies, each closed by an end-of-track event unless `ends` is false.
inline Bytes MidiFile(uint16_t format, uint16_t division, const std::vector<Bytes>& tracks,
                      bool ends = true) {
  uint16_t count = static_cast<uint16_t>(tracks.size());
  Bytes file = Chunk("MThd", {0, uint8_t(format), uint8_t(count >> 8), uint8_t(count),
                              uint8_t(division >> 8), uint8_t(division)});
  for (const Bytes& track : tracks) {
    Bytes body = track;
    if (ends) body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes chunk = Chunk("MTrk", body);
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  return file;
}

inline void PutHex(std::string& line, uint8_t byte) {
  char hex[4];
  std::snprintf(hex, sizeof hex, " %02X", byte);
  line += hex;
}

// "track tick HEX": a channel message's status and data, a meta event's FF, type and bytes (no
// length), a system exclusive or escaped event's F0 or F7 and bytes. Tracks count from 0.
inline std::string EventLine(const midi_file::File& file, size_t track,
                             const midi_file::TrackEvent& e) {
  std::string line = std::to_string(track) + " " + std::to_string(e.tick);
  PutHex(line, e.status);
  if (e.status < 0xF0) {
    PutHex(line, e.data1);
    if ((e.status & 0xE0) != 0xC0) PutHex(line, e.data2);
    return line;
  }
  if (e.status == midi_file::kMeta) PutHex(line, e.metaType);
  for (uint8_t b : file.Payload(e)) PutHex(line, b);
  return line;
}

inline std::vector<std::string> EventLines(const midi_file::File& file) {
  std::vector<std::string> lines;
  for (size_t t = 0; t < file.tracks.size(); ++t)
    for (const midi_file::TrackEvent& e : file.tracks[t].events)
      lines.push_back(EventLine(file, t, e));
  return lines;
}

}  // namespace midi_files
