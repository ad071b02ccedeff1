// The song format: reading the event stream, its timing, the whole-song check.
#include "sequencer/song_format.h"

#include <cstdio>

#include "app/app_state.h"
#include "app/texts.h"
#include "machine/services.h"
#include "screen/dialogs.h"
#include "sequencer/clock.h"

SongReaderRecord SongReader;
uint16_t songChannels = 0;
int16_t positionScale = 32767;

int InstrumentKindOf(uint8_t instrumentByte) {
  switch (instrumentByte) {
    case kInstrumentPiano: return 1;
    case kInstrumentOrgan: return 2;
    case kInstrumentEnsemble: return 3;
    default: return 0;
  }
}

int KeyIndexOf(int status, int data1) {
  if (status == 0x90 || status == 0x91) {
    if (data1 >= 21 && data1 <= 108) return data1 - 21;
    return -1;
  }
  if (status == 0xB0 || status == 0xB1) {
    if (data1 == 67) return 88;
    if (data1 == 64) return 89;
  }
  return -1;
}

int KeyMessageOf(int k) {
  if (k >= 0 && k <= 87) return 0x9000 | (k + 21);
  if (k == 88) return 0xB000 | 67;
  if (k == 89) return 0xB000 | 64;
  return -1;
}

// Bytes of the SongBuffer that hold the loaded song; reading never goes past them.
static uint32_t LoadedLimit() {
  uint32_t limit = AppState.loadedSize;
  if (AppState.songBufferSize != 0 && limit > AppState.songBufferSize) limit = AppState.songBufferSize;
  if (AppState.songBuffer == nullptr) limit = 0;
  return limit;
}

// Length of an event by its first byte; 0 for a first byte that is malformed (0xF0 aside).
static uint16_t EventLength(uint8_t first) {
  if (first < 0x80) return 0;
  switch (first & 0xF0) {
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0: return 3;
    case 0xC0: case 0xD0: return 2;
    default: break;
  }
  switch (first) {
    case 0xF1: case 0xF3: case 0xFF: return 2;
    case 0xF4: case 0xF9: case 0xFB: return 3;
    case 0xF2: case 0xF5: case 0xF6: case 0xF8: case 0xFA: case 0xFC: case 0xFD: return 1;
    default: return 0;  // 0xF7, 0xFE (and 0xF0, measured apart)
  }
}

int ReadSongEvent(SongEventRecord& event) {
  uint8_t* base = AppState.songBuffer;
  uint32_t limit = LoadedLimit();
  event = SongEventRecord{0, 0, 0, 0, 0};
  if (base == nullptr || SongReader.position < base ||
      static_cast<uint32_t>(SongReader.position - base) >= limit) {
    SongReader.position = base + limit;
    return -1;
  }
  uint32_t offset = static_cast<uint32_t>(SongReader.position - base);
  uint8_t first = base[offset];
  if (first == 0xFE) {
    event.prefix = 1;
    ++offset;
    if (offset >= limit) {
      SongReader.position = base + limit;
      return -1;
    }
    first = base[offset] | 0x80;
  }
  event.first = first;
  if (first == 0xF0) {
    // Through the next 0xF7, which must lie within the 1024 bytes after the 0xF0.
    for (uint32_t step = 1; step <= 1024; ++step) {
      if (offset + step >= limit) {
        SongReader.position = base + limit;
        return -1;
      }
      if (base[offset + step] == 0xF7) {
        event.length = static_cast<uint16_t>(step + 1);
        return 0;
      }
    }
    uint32_t stopped = offset + 1025;
    SongReader.position = base + (stopped < limit ? stopped : limit);
    return -1;
  }
  event.length = EventLength(first);
  if (event.length == 0) {
    SongReader.position = base + offset;
    return -1;
  }
  if (offset + event.length > limit) {
    SongReader.position = base + limit;
    return -1;
  }
  if (event.length >= 2) event.data1 = base[offset + 1];
  if (event.length >= 3) event.data2 = base[offset + 2];
  return 0;
}

int32_t ReaderTime() {
  // The product first, then the two truncating divisions, in 64 bits: a 32-bit product would wrap
  // after 3,435,973 ticks without a tempo event (about 76 minutes) and send the rest of the song
  // at once. A time past the longest song stands one past it, for the scan to refuse.
  int64_t product = int64_t{SongReader.ticksSinceTempo} * 625;
  int64_t time = SongReader.timeBase + (product / 4) / SongReader.currentTempo;
  return time > kLongestSong_ms ? kLongestSong_ms + 1 : static_cast<int32_t>(time);
}

int ApplyTempoFactor(int32_t factor) {
  int32_t tempo = (static_cast<int32_t>(SongReader.headerTempo) * factor) / 1000;
  if (tempo <= 0) return -1;  // a tempo of 0 would leave nothing to divide by
  SongReader.timeBase = ReaderTime();
  SongReader.ticksSinceTempo = 0;
  SongReader.currentTempo = static_cast<int16_t>(tempo);
  return 0;
}

int RewindSongReader() {
  SongReader.ticksSinceTempo = 0;
  SongReader.timeBase = 0;
  SongReader.eventTime = 0;
  SongReader.currentTempo = SongReader.headerTempo;
  uint8_t* base = AppState.songBuffer;
  uint32_t limit = LoadedLimit();
  if (base == nullptr) {
    SongReader.position = nullptr;
    return -1;
  }
  if (limit < kSongInfoLength + 2) {
    SongReader.position = base + limit;
    return -1;
  }
  int32_t start = kSongInfo + static_cast<int16_t>(base[kSongInfoLength] | (base[kSongInfoLength + 1] << 8));
  if (start < 0) {
    SongReader.position = base;
    return -1;
  }
  SongReader.position = base + start;  // beyond the data, ReadSongEvent stops it
  return 0;
}

int32_t ScanSong() {
  if (RewindSongReader() < 0) return -1;
  int32_t channels = 0;
  SongEventRecord event;
  while (SongClock > SongReader.eventTime) {
    if (ReadSongEvent(event) < 0) return -1;
    if (event.first == 0xF2) return channels;  // the reader stays on the end marker
    switch (event.first & 0xF0) {
      case 0x90: channels |= 1 << (event.first & 0x0F); break;
      default: break;
    }
    if (event.first == 0xF3 || event.first == 0xF4) {
      SongReader.ticksSinceTempo += event.data1 + (event.first == 0xF4 ? 128 * event.data2 : 0);
      SongReader.eventTime = ReaderTime();
      if (SongReader.eventTime > kLongestSong_ms) return -1;  // the reader stays on this delta
    } else if (event.first == 0xFB) {
      if (ApplyTempoFactor(event.data1 + 128 * event.data2) < 0) {
        SongReader.position += event.prefix;
        return -1;
      }
    }
    SongReader.position += event.prefix + event.length;
  }
  return channels;
}

int CheckSong() {
  uint8_t* song = AppState.songBuffer;
  int kind = InstrumentKindOf(song[kSongInstrument]);
  AppState.instrumentKind = static_cast<int16_t>(kind);
  SongReader.headerTempo = static_cast<int16_t>((kind == 1 ? song[kSongPianoTempo] : song[kSongOtherTempo]) + kTempoBias);

  SongClock = 0x7FFFFFFF;
  int32_t channels = ScanSong();
  if (channels < 0) {
    uint32_t offset = static_cast<uint32_t>(SongReader.position - song);
    uint8_t byte = offset < LoadedLimit() ? song[offset] : 0;
    OpenDialogPage();
    DrawDialogBox(100, 100, 539, 299, 0);
    ConsoleWrite("\x1b[10;30H");
    ConsoleWrite(Texts->dataError);
    ConsoleWrite("\x1b[12;28H");
    static char line[32];
    std::snprintf(line, sizeof line, "%8lX - %02X\n", static_cast<unsigned long>(offset), byte);
    ConsoleWrite(line);
    AppState.waitingScreen = 2;
    WaitKey();
    AppState.waitingScreen = 0;
    ConsoleWrite("\x1b[2J");
    CloseDialogPage();
    return -1;
  }
  songChannels = static_cast<uint16_t>(channels);

  int32_t time = SongReader.eventTime;
  // The duration field is offsets 16..19 of the SongInfoBlock. A block shorter than that puts
  // events there instead, and the check must not rewrite the events it has just read.
  int16_t infoLength = static_cast<int16_t>(song[kSongInfoLength] | (song[kSongInfoLength + 1] << 8));
  if (kind == 1 && infoLength >= kEntryDuration + 4) {
    auto duration = static_cast<int32_t>(int64_t{time} * 468 / 625);
    for (int i = 0; i < 4; ++i) song[kSongDuration + i] = static_cast<uint8_t>(duration >> (8 * i));
  }
  // Past 78 minutes the scale stays at its largest: the bar fills early, the song plays on.
  int32_t scale = time / 144;
  positionScale = static_cast<int16_t>(scale <= 0 || scale > 32767 ? 32767 : scale);
  return time / 1000;
}

void ResetSongFormatState() {
  SongReader = SongReaderRecord{};
  songChannels = 0;
  positionScale = 32767;
}
