/*
 * Assembles a RIFF sound font in memory from the inside out: a chunk's size stands before its
 * body, so each body is complete before Chunk wraps it. TinySoundfont joins the info, the samples
 * and the preset tables in that order. The tables refer to each other by index, so a record added
 * to one can shift the numbers another must hold.
 */
#include "tests/support/tiny_soundfont.h"

#include <cmath>
#include <cstring>

namespace {

class Bytes {
 public:
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) { U8(v & 0xFF), U8(v >> 8); }
  void U32(uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }
  void Text(const std::string& text, size_t size) {
    for (size_t i = 0; i < size; ++i) U8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
  }
  void Append(const Bytes& other) { bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end()); }
  std::vector<uint8_t> bytes;
};

Bytes Chunk(const char* id, const Bytes& body) {
  Bytes chunk;
  chunk.Text(id, 4);
  chunk.U32(static_cast<uint32_t>(body.bytes.size()));
  chunk.Append(body);
  // The pad byte keeps the next chunk on an even offset and is not counted in the size: a 5-byte
  // body says 5 but takes 6.
  if (body.bytes.size() % 2 != 0) chunk.U8(0);
  return chunk;
}

Bytes List(const char* type, const Bytes& chunks) {
  Bytes body;
  body.Text(type, 4);
  body.Append(chunks);
  return Chunk("LIST", body);
}

constexpr int kSampleFrames = 4410;  // 0.1 s at 44.1 kHz
constexpr int kSamplePadding = 46;   // the zeros a sound font keeps after each sample

Bytes Info(const std::string& name) {
  Bytes version, engine, title, info;
  version.U16(2), version.U16(1);
  engine.Text("EMU8000", 8);
  // Rounds up to an even size with at least one closing zero: 4 letters take 6 bytes, and so do 5.
  title.Text(name, name.size() + 2 - name.size() % 2);
  info.Append(Chunk("ifil", version));
  info.Append(Chunk("isng", engine));
  info.Append(Chunk("INAM", title));
  return List("INFO", info);
}

// 441 Hz (A4 and a little) for 441 frames a cycle: ten whole cycles, looped.
Bytes Samples() {
  Bytes samples;
  for (int i = 0; i < kSampleFrames; ++i)
    samples.U16(static_cast<uint16_t>(static_cast<int16_t>(16000 * std::sin(2 * M_PI * i / 100.0))));
  for (int i = 0; i < kSamplePadding; ++i) samples.U16(0);
  return List("sdta", Chunk("smpl", samples));
}

Bytes PresetData(const std::string& name) {
  Bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
  auto preset = [&](const std::string& presetName, uint16_t bag) {
    phdr.Text(presetName, 20), phdr.U16(0), phdr.U16(0), phdr.U16(bag);
    phdr.U32(0), phdr.U32(0), phdr.U32(0);
  };
  // The closing EOP record's index marks where the preset before it ends: its bags run from 0 up
  // to, not including, 1.
  preset(name, 0), preset("EOP", 1);
  pbag.U16(0), pbag.U16(0), pbag.U16(1), pbag.U16(0);
  pmod.Text("", 10);
  pgen.U16(41), pgen.U16(0);  // instrument 0
  pgen.U16(0), pgen.U16(0);
  inst.Text(name, 20), inst.U16(0), inst.Text("EOI", 20), inst.U16(1);
  ibag.U16(0), ibag.U16(0), ibag.U16(2), ibag.U16(0);
  imod.Text("", 10);
  // The sample generator must come last in its zone, so the loop mode goes before it.
  igen.U16(54), igen.U16(1);  // sample modes: loop
  igen.U16(53), igen.U16(0);  // sample 0
  igen.U16(0), igen.U16(0);
  auto sample = [&](const std::string& sampleName, uint32_t start, uint32_t end, uint8_t pitch, uint16_t type) {
    // The loop runs from frame 100 to 4400, 43 whole cycles of 100 frames, so its ends join
    // smoothly. For the closing EOS record end is 0, which turns these fields to zero.
    shdr.Text(sampleName, 20), shdr.U32(start), shdr.U32(end), shdr.U32(start + 100 * (end > 0)),
        shdr.U32(end > 0 ? start + 4400 : 0), shdr.U32(end > 0 ? 44100 : 0), shdr.U8(pitch), shdr.U8(0),
        shdr.U16(0), shdr.U16(type);
  };
  sample("sine", 0, kSampleFrames, 69, 1), sample("EOS", 0, 0, 0, 0);
  Bytes pdta;
  // The format fixes this order of the tables.
  for (auto [id, body] : {std::pair{"phdr", &phdr}, {"pbag", &pbag}, {"pmod", &pmod}, {"pgen", &pgen},
                          {"inst", &inst}, {"ibag", &ibag}, {"imod", &imod}, {"igen", &igen},
                          {"shdr", &shdr}})
    pdta.Append(Chunk(id, *body));
  return List("pdta", pdta);
}

}  // namespace

std::vector<uint8_t> TinySoundfont(const std::string& name) {
  Bytes body;
  body.Text("sfbk", 4);
  body.Append(Info(name));
  body.Append(Samples());
  body.Append(PresetData(name));
  return Chunk("RIFF", body).bytes;
}
