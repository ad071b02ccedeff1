// The MIDI file reader of formats/ over any bytes. A file is refused with a reason, or read
// within every bound: each track's ticks never run back, every event is whole and well formed,
// and the file written again from what was read (every status byte stated) reads back the same.
// Its content keeps time order, ends no earlier than its last message, and its bar lines, tempo
// map and signatures go forward.
#include <cstring>

#include "formats/midi_file_reader.h"
#include "fuzz/fuzz_support.h"

namespace {

using midi_file::File;
using midi_file::TrackEvent;

// Splits the value into 7-bit groups, lowest first, then writes them highest first with bit 7 set
// on every byte but the last. For example, 200 gives groups 0x48 and 0x01 and comes out as 81 48.
// The do loop makes zero one byte, and five groups cover 32 bits.
void PutNumber(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = value & 0x7F;
    value >>= 7;
  } while (value);
  while (n > 1) out.push_back(groups[--n] | 0x80);
  out.push_back(groups[0]);
}

void Put32(std::vector<uint8_t>& out, size_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The file as read, written with every status byte and only the tracks found.
std::vector<uint8_t> Written(const File& file) {
  // One byte is enough for the format because CheckFile has already held it to 2 or less.
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<uint8_t>(file.format)};
  out.push_back(static_cast<uint8_t>(file.tracks.size() >> 8));
  out.push_back(static_cast<uint8_t>(file.tracks.size()));
  const midi_file::Division& d = file.division;
  // Ticks per quarter go out high byte first: 480 is 01 E0. Otherwise the first byte is the frame
  // rate negated in two's complement, so 25 becomes E7, which sets the top bit that marks this
  // form.
  out.push_back(d.ticksPerQuarter > 0 ? d.ticksPerQuarter >> 8 : -d.framesPerSecond & 0xFF);
  out.push_back(d.ticksPerQuarter > 0 ? d.ticksPerQuarter & 0xFF : d.ticksPerFrame);
  for (const midi_file::Track& track : file.tracks) {
    std::vector<uint8_t> body;
    int64_t tick = 0;
    for (const TrackEvent& e : track.events) {
      // The file stores distances between events, not absolute ticks. CheckFile has shown that
      // ticks never fall, so the difference is not negative.
      PutNumber(body, static_cast<uint32_t>(e.tick - tick));
      tick = e.tick;
      body.push_back(e.status);
      if (e.status < 0xF0) {
        body.push_back(e.data1);
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte; the mask 0xE0
        // maps both to 0xC0.
        if ((e.status & 0xE0) != 0xC0) body.push_back(e.data2);
        continue;
      }
      // Only a meta event has a type byte between its status and its length.
      if (e.status == midi_file::kMeta) body.push_back(e.metaType);
      PutNumber(body, e.payloadLength);
      std::span<const uint8_t> bytes = file.Payload(e);
      body.insert(body.end(), bytes.begin(), bytes.end());
    }
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    // The length precedes the events, so the body is built first. No end-of-track event is added
    // where the track had none, which keeps the event counts equal.
    Put32(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

// Payloads are compared by content, each taken from its own file, and payloadAt is left out of the
// comparison. An empty span may have a null pointer, so memcmp is skipped for it.
bool SameEvent(const File& a, const TrackEvent& x, const File& b, const TrackEvent& y) {
  std::span<const uint8_t> p = a.Payload(x), q = b.Payload(y);
  return x.tick == y.tick && x.status == y.status && x.data1 == y.data1 && x.data2 == y.data2 &&
         x.metaType == y.metaType && p.size() == q.size() &&
         (p.empty() || std::memcmp(p.data(), q.data(), p.size()) == 0);
}

void CheckFile(const File& file) {
  FUZZ_CHECK(file.format <= 2 && file.tracks.size() <= static_cast<size_t>(file.declaredTracks));
  // Fewer tracks than declared are accepted only when `cut` says something about it.
  FUZZ_CHECK(file.tracks.size() == static_cast<size_t>(file.declaredTracks) || !file.cut.empty());
  size_t events = 0;
  for (const midi_file::Track& track : file.tracks) {
    int64_t tick = 0;
    for (const TrackEvent& e : track.events) {
      FUZZ_CHECK(e.tick >= tick && e.tick <= midi_file::kMaxTick);
      tick = e.tick;
      FUZZ_CHECK(e.status >= 0x80 && e.data1 < 0x80 && e.data2 < 0x80);
      // The sum is made in size_t so that a large length cannot wrap round in 32 bits and pass.
      FUZZ_CHECK(e.payloadAt + size_t{e.payloadLength} <= file.payload.size());
    }
    FUZZ_CHECK(track.endTick >= tick);
    bool ended = !track.events.empty() && track.events.back().status == midi_file::kMeta &&
                 track.events.back().metaType == midi_file::kMetaEndOfTrack;
    // endMissing must be the exact opposite of `ended`; an empty track counts as not ended.
    FUZZ_CHECK(track.endMissing != ended);
    events += track.events.size();
  }
  FUZZ_CHECK(events <= midi_file::kMaxEvents);
}

void CheckContent(const File& file, const midi_file::MidiFileContent& content) {
  size_t messages = 0;
  // Channel messages alone become content events; system exclusive and meta events are not
  // counted.
  for (const midi_file::Track& track : file.tracks)
    for (const TrackEvent& e : track.events) messages += e.status < 0xF0;
  FUZZ_CHECK(content.events.size() == messages);
  for (size_t i = 0; i < content.events.size(); ++i) {
    FUZZ_CHECK(content.events[i].time_us >= 0 && content.events[i].time_us <= content.length_us);
    if (i > 0) FUZZ_CHECK(content.events[i - 1].time_us <= content.events[i].time_us);
  }
  // A tempo at time 0 means that every later moment has one in force.
  FUZZ_CHECK(!content.tempi.empty() && content.tempi.front().time_us == 0);
  for (size_t i = 1; i < content.tempi.size(); ++i)
    FUZZ_CHECK(content.tempi[i - 1].time_us <= content.tempi[i].time_us);
  for (size_t i = 1; i < content.barLines_us.size(); ++i)
    FUZZ_CHECK(content.barLines_us[i - 1] <= content.barLines_us[i]);
  for (size_t i = 0; i < content.timeSignatures.size(); ++i) {
    // firstBar indexes barLines_us, so a signature needs an existing bar line. Two signatures may
    // not share a bar, though tempi may share a time.
    FUZZ_CHECK(content.timeSignatures[i].firstBar < content.barLines_us.size());
    if (i > 0)
      FUZZ_CHECK(content.timeSignatures[i - 1].firstBar < content.timeSignatures[i].firstBar);
  }
  FUZZ_CHECK(content.trackNames.size() == file.tracks.size());
  FUZZ_CHECK(content.cut == file.cut);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  File file;
  std::string reason;
  if (!midi_file::ParseMidiFile(bytes, file, reason)) {
    FUZZ_CHECK(!reason.empty());
    return 0;
  }
  // This must come before Written, which relies on the tick order and payload ranges checked here.
  CheckFile(file);

  std::vector<uint8_t> written = Written(file);
  File again;
  // Status bytes stated again can take a file at the bound past it.
  FUZZ_CHECK(written.size() > midi_file::kMaxFileBytes ||
             midi_file::ParseMidiFile(written, again, reason));
  // Past the size bound the file is not parsed again, so `again` has no tracks and the loop below
  // compares nothing.
  FUZZ_CHECK(written.size() > midi_file::kMaxFileBytes ||
             (again.cut.empty() && again.tracks.size() == file.tracks.size()));
  for (size_t t = 0; t < again.tracks.size(); ++t) {
    const std::vector<TrackEvent>& was = file.tracks[t].events;
    const std::vector<TrackEvent>& is = again.tracks[t].events;
    FUZZ_CHECK(was.size() == is.size());
    for (size_t i = 0; i < was.size(); ++i) FUZZ_CHECK(SameEvent(file, was[i], again, is[i]));
  }

  midi_file::MidiFileContent content;
  // A file that parsed can still be refused here, but again only with a reason.
  if (!midi_file::ContentOfMidiFile(file, content, reason)) {
    FUZZ_CHECK(!reason.empty());
    return 0;
  }
  CheckContent(file, content);
  return 0;
}
