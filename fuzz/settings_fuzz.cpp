// The three settings-file readers (tone names, palette, MIDI set-up bytes) over any bytes as
// the file beside the executable. A bad file leaves the defaults: the palette is set only when
// all 16 colours were read, tone names stay within their 10 characters, and the set-up file
// sends at most 256 bytes, the ones it gives.
#include <array>
#include <cstring>

#include "app/settings_files.h"
#include "fuzz/fuzz_support.h"
#include "machine/services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  fuzz::FuzzMachine fm;
  for (const char* name : {"TAVIK.TNF", "TAVIK.PAL", "TAVIK.INI"})
    fuzz::WriteHostFile(fuzz::ScratchFolder() / name, data, size);
  FUZZ_CHECK(OpenMidiPort(0) == 0);

  ReadToneNames(DosProgramPath());
  FUZZ_CHECK(std::strcmp(ToneNameTable[0], " -------- ") == 0);
  for (const char* name : ToneNameTable) FUZZ_CHECK(std::memchr(name, 0, 11) != nullptr);

  std::array<uint8_t, 3> before[16];
  for (int i = 0; i < 16; ++i) before[i] = fm.machine().graphics.PaletteEntry(i);
  int palette = ReadPalette(DosProgramPath());
  FUZZ_CHECK(palette == 0 || palette == -1);
  if (palette != 0) {
    for (int i = 0; i < 16; ++i) FUZZ_CHECK(before[i] == fm.machine().graphics.PaletteEntry(i));
  }

  fm.midi.bytes.clear();
  int sent = SendMidiSetupFile(DosProgramPath());
  FUZZ_CHECK(sent >= 0 && sent <= 256);
  FUZZ_CHECK(fm.midi.bytes.size() == static_cast<size_t>(sent));
  return 0;
}
