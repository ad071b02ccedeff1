// The demo songs, written as short scores and turned into song files.
//
// Score tokens: a note name with octave (C4 is MIDI 60; sharps '#', flats 'b'), chords joined
// with '+', 'R' for a rest, then a length: w h q e s (whole, half, quarter, eighth, sixteenth),
// a 'd' before it for dotted (E5dq = 1.5 beats). "E5q F#5e Rq C3+E3+G3h".
#include "tools/demo_songs.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "app/app_state.h"
#include "formats/directory_layout.h"
#include "formats/song_layout.h"
#include "library/directory_builder.h"
#include "library/directory_file.h"
#include "machine/machine.h"

namespace {

constexpr int kTicksPerBeat = 384;

struct Event {
  int32_t tick;
  int order;  // at one tick: tempo, pedal up, note off, pedal down, note on
  std::vector<uint8_t> bytes;
};

int NoteNumber(const std::string& name) {
  static const int kSemitone[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.empty() || name[0] < 'A' || name[0] > 'G') throw std::runtime_error("bad note " + name);
  int semitone = kSemitone[name[0] - 'A'];
  size_t i = 1;
  if (i < name.size() && name[i] == '#') semitone++, i++;
  else if (i < name.size() && name[i] == 'b') semitone--, i++;
  int octave = std::stoi(name.substr(i));
  return 12 * (octave + 1) + semitone;
}

int LengthTicks(const std::string& length) {
  bool dotted = !length.empty() && length[0] == 'd';
  char unit = length.empty() ? 'q' : length.back();
  int ticks = 0;
  switch (unit) {
    case 'w': ticks = 4 * kTicksPerBeat; break;
    case 'h': ticks = 2 * kTicksPerBeat; break;
    case 'q': ticks = kTicksPerBeat; break;
    case 'e': ticks = kTicksPerBeat / 2; break;
    case 's': ticks = kTicksPerBeat / 4; break;
    default: throw std::runtime_error("bad length " + length);
  }
  return dotted ? ticks * 3 / 2 : ticks;
}

class SongWriter {
 public:
  // Adds a voice on channel (0..15) from tick start; returns the tick after its last note.
  int32_t Voice(int channel, const std::string& score, int velocity, int32_t start = 0) {
    std::istringstream in(score);
    std::string token;
    int32_t tick = start;
    while (in >> token) {
      if (token == "|") continue;
      const bool rest = token[0] == 'R';
      size_t split = rest ? 0 : token.find_last_of("0123456789");
      std::string pitches = token.substr(0, split + 1);
      int32_t ticks = LengthTicks(token.substr(split + 1));
      if (!rest) {
        std::istringstream chord(pitches);
        std::string pitch;
        while (std::getline(chord, pitch, '+')) {
          uint8_t note = static_cast<uint8_t>(NoteNumber(pitch));
          uint8_t on = static_cast<uint8_t>(0x90 | channel);
          uint8_t off = static_cast<uint8_t>(0x80 | channel);
          events_.push_back({tick, 4, {on, note, static_cast<uint8_t>(velocity)}});
          events_.push_back({tick + ticks * 9 / 10, 2, {off, note, 0x40}});
        }
      }
      tick += ticks;
    }
    end_ = std::max(end_, tick);
    return tick;
  }

  void Pedal(int controller, int32_t downTick, int32_t upTick) {
    events_.push_back({downTick, 3, {0xB0, static_cast<uint8_t>(controller), 127}});
    events_.push_back({upTick, 1, {0xB0, static_cast<uint8_t>(controller), 0}});
  }

  // Tempo from tick on: factor in thousandths of the header tempo.
  void Tempo(int32_t tick, int factor) {
    events_.push_back({tick, 0,
                       {0xFB, static_cast<uint8_t>(factor & 0x7F),
                        static_cast<uint8_t>(factor >> 7)}});
  }

  DemoSong Finish(const std::string& fileName, int headerTempo, const std::string& title1,
                  const std::string& title2) {
    std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
      return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });

    std::vector<uint8_t> stream = {0xF1, 0x00};
    int32_t tick = 0;
    // Song time by the format's timing rules, to fill the duration field.
    int32_t ticksSinceTempo = 0, timeBase = 0, eventTime = 0, tempo = headerTempo;
    auto delta = [&](int32_t d) {
      while (d > 0) {
        int32_t piece = std::min(d, 32767);
        if (piece <= 255) {
          stream.insert(stream.end(), {0xF3, static_cast<uint8_t>(piece)});
        } else {
          stream.insert(stream.end(), {0xF4, static_cast<uint8_t>(piece & 0x7F),
                                       static_cast<uint8_t>(piece >> 7)});
        }
        ticksSinceTempo += piece;
        eventTime = timeBase + ((ticksSinceTempo * 625) / 4) / tempo;
        d -= piece;
      }
    };
    for (const Event& event : events_) {
      delta(event.tick - tick);
      tick = event.tick;
      stream.insert(stream.end(), event.bytes.begin(), event.bytes.end());
      if (event.bytes[0] == 0xFB) {
        timeBase = eventTime;
        ticksSinceTempo = 0;
        tempo = headerTempo * (event.bytes[1] + 128 * event.bytes[2]) / 1000;
      }
    }
    delta(end_ + kTicksPerBeat - tick);  // a beat of silence to let the last notes ring
    stream.push_back(0xF2);

    DemoSong song;
    song.fileName = fileName;
    song.title1 = title1;
    song.title2 = title2;
    song.duration_ms = eventTime;
    song.bytes = Header(fileName, headerTempo, title1, title2, eventTime);
    song.bytes.insert(song.bytes.end(), stream.begin(), stream.end());
    // Song files are kept in whole 2048-byte pieces, as a recording saves them.
    song.bytes.resize((song.bytes.size() / kSongSaveRounding + 1) * kSongSaveRounding, 0);
    return song;
  }

 private:
  static std::vector<uint8_t> Header(const std::string& fileName, int headerTempo,
                                     const std::string& title1, const std::string& title2,
                                     int32_t duration_ms) {
    std::vector<uint8_t> h(std::begin(NewSongTemplate), std::end(NewSongTemplate));
    h.resize(kNewSongEvents, 0);
    // The song's own name as a saved song carries it: 8 name and 3 extension characters, each
    // part padded with blanks, no dot (the title command shows it).
    size_t dot = fileName.find('.');
    std::memcpy(&h[kSongName], fileName.data(), std::min<size_t>(dot, 8));
    if (dot != std::string::npos)
      std::memcpy(&h[kSongName + 8], fileName.data() + dot + 1, std::min<size_t>(fileName.size() - dot - 1, 3));
    h[kSongPianoTempo] = static_cast<uint8_t>(headerTempo - kTempoBias);
    uint32_t duration = static_cast<uint32_t>(duration_ms * 468 / 625);
    for (int i = 0; i < 4; i++) h[kSongDuration + i] = static_cast<uint8_t>(duration >> (8 * i));
    auto title = [&](int offset, const std::string& text) {
      for (int i = 0; i < kEntryTitleBytes; i++) {
        h[offset + i] = i < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[i]) : ' ';
      }
    };
    title(kSongTitle1, title1);
    title(kSongTitle2, title2);
    return h;
  }

  std::vector<Event> events_;
  int32_t end_ = 0;
};

// Ode to Joy: the right hand on channel 2, the left hand on channel 1 (two parts: L and R).
DemoSong OdeToJoy() {
  SongWriter w;
  const std::string phraseA = "E5q E5q F5q G5q | G5q F5q E5q D5q | C5q C5q D5q E5q | ";
  const std::string endA1 = "E5dq D5e D5h | ";
  const std::string endA2 = "D5dq C5e C5h | ";
  const std::string bridge =
      "D5q D5q E5q C5q | D5q E5e F5e E5q C5q | D5q E5e F5e E5q D5q | C5q D5q G4h | ";
  const std::string right = phraseA + endA1 + phraseA + endA2 + bridge + phraseA + endA2;
  w.Voice(1, right + right, 88);
  const std::string leftA = "C3h G3h | G2h B2h | C3h A2h | G2h G2h | ";
  const std::string leftB = "C3h G3h | G2h B2h | C3h A2h | G2h C3h | ";
  const std::string leftC = "G2h B2h | C3h A2h | G2h C3h | E3h G2h | ";
  const std::string left = leftA + leftB + leftC + leftB;
  w.Voice(0, left + left, 64);
  return w.Finish("PIANO001.FIL", 132, "Ode to Joy", "L. v. Beethoven");
}

// Twinkle, twinkle: the damper pedal changes every bar, the soft pedal holds the middle verse.
DemoSong Twinkle() {
  SongWriter w;
  const std::string a = "C5q C5q G5q G5q | A5q A5q G5h | F5q F5q E5q E5q | D5q D5q C5h | ";
  const std::string b = "G5q G5q F5q F5q | E5q E5q D5h | G5q G5q F5q F5q | E5q E5q D5h | ";
  int32_t end = w.Voice(0, a + b + a, 84);
  const std::string la = "C3h E3h | F3h E3h | D3h C3h | G2h C3h | ";
  const std::string lb = "E3h D3h | C3h G2h | E3h D3h | C3h G2h | ";
  w.Voice(0, la + lb + la, 58);
  const int32_t bar = 4 * kTicksPerBeat;
  for (int32_t t = 0; t < end; t += bar) w.Pedal(64, t + 24, t + bar - 12);
  w.Pedal(67, 4 * bar + 24, 8 * bar - 24);
  return w.Finish("PIANO002.FIL", 100, "Twinkle, Twinkle", "Both pedals");
}

// Greensleeves: moves on in the second verse and slows down at the end (tempo changes).
DemoSong Greensleeves() {
  SongWriter w;
  const std::string verse =
      "C5h D5q | E5dq F#5e E5q | D5h B4q | G4dq A4e B4q | C5h A4q | A4dq G#4e A4q | "
      "B4h G#4q | E4h A4q | C5h D5q | E5dq F#5e E5q | D5h B4q | G4dq A4e B4q | "
      "C5dq B4e A4q | G#4dq F#4e G#4q | A4h A4q | ";
  const int32_t pickup = kTicksPerBeat;
  w.Voice(0, "A4q", 80);
  int32_t end = w.Voice(0, verse + verse + "A4dh", 80, pickup);
  const std::string bass =
      "A2+E3dh | G2+D3dh | G2+D3dh | E2+B2dh | A2+E3dh | A2+E3dh | E2+B2dh | E2+B2dh | "
      "A2+E3dh | G2+D3dh | G2+D3dh | E2+B2dh | A2+E3dh | E2+B2dh | A2+E3dh | ";
  w.Voice(0, bass + bass + "A2+E3dh", 56, pickup);
  const int32_t bar = 3 * kTicksPerBeat;
  w.Tempo(pickup + 15 * bar, 1120);  // the second verse moves on
  w.Tempo(end - 3 * bar, 900);       // and slows down at the end
  w.Tempo(end - 2 * bar, 760);
  w.Tempo(end - bar, 620);
  return w.Finish("PIANO003.FIL", 84, "Greensleeves", "Traditional");
}

// Minuet in G: two hands, played twice.
DemoSong Minuet() {
  SongWriter w;
  const std::string first =
      "D5q G4e A4e B4e C5e | D5q G4q G4q | E5q C5e D5e E5e F#5e | G5q G4q G4q | "
      "C5q D5e C5e B4e A4e | B4q C5e B4e A4e G4e | F#4q G4e A4e B4e G4e | A4dh | ";
  const std::string second =
      "D5q G4e A4e B4e C5e | D5q G4q G4q | E5q C5e D5e E5e F#5e | G5q G4q G4q | "
      "C5q D5e C5e B4e A4e | B4q C5e B4e A4e G4e | A4q B4e A4e G4e F#4e | G4dh | ";
  w.Voice(0, first + second + first + second, 82);
  const std::string leftFirst =
      "G3+B3h A3q | B3dh | C4dh | B3dh | A3dh | G3dh | D4q B3q G3q | D4q D3q C4q | ";
  const std::string leftSecond =
      "B3h A3q | G3q B3q G3q | C4dh | B3q C4e B3e A3e G3e | A3h F#3q | G3h B3q | C4q D4q D3q | "
      "G3h G2q | ";
  w.Voice(0, leftFirst + leftSecond + leftFirst + leftSecond, 60);
  return w.Finish("PIANO004.FIL", 116, "Minuet in G", "C. Petzold");
}

}  // namespace

std::vector<DemoSong> MakeDemoSongs() { return {OdeToJoy(), Twinkle(), Greensleeves(), Minuet()}; }

bool WriteDemoFolder(const std::filesystem::path& folderAsGiven, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code fsError;
  const fs::path folder = fs::absolute(folderAsGiven, fsError);
  fs::create_directories(folder, fsError);
  if (fsError) {
    error = "cannot make " + folder.string() + ": " + fsError.message();
    return false;
  }
  fs::remove(folder / "PIANODIR.FIL", fsError);
  for (const DemoSong& song : MakeDemoSongs()) {
    std::ofstream out(folder / song.fileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(song.bytes.data()),
              static_cast<std::streamsize>(song.bytes.size()));
    if (!out.flush()) {
      error = "cannot write " + (folder / song.fileName).string();
      return false;
    }
  }

  // The directory, as the program builds one for a folder without it: the builder lists the
  // songs and the update writes PIANODIR.FIL.
  MachineConfig config;
  config.drives.push_back({'C', folder.string(), false});
  Machine machine(config);
  machine.MakeCurrent();
  ResetProgramState();
  try {
    AppState.directoryImage = DosAllocateFar(kDirectoryBytes);
    AppState.songBufferSize = 65536;
    AppState.songBuffer = DosAllocateFar(AppState.songBufferSize);
    const int count = BuildDirectory();
    const int result = UpdateDirectory(CurrentEntry, 0, count);
    if (count <= 0 || result != 0) {
      error = "building the directory of " + folder.string() + " failed";
      return false;
    }
  } catch (const ProgramExit& exit) {
    error = "building the directory ended the program (code " + std::to_string(exit.code) + ")";
    return false;
  }
  return true;
}
