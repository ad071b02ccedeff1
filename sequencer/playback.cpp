// Playback: reads the song ahead into the EventQueue, shows what the clock interrupt has sent,
// and acts on keys; the key release, the program change and the level meter.
#include "sequencer/playback.h"

#include <cstring>

#include "app/app_state.h"
#include "app/main_menu.h"
#include "machine/services.h"
#include "midi/midi_port.h"
#include "screen/keyboard_display.h"
#include "screen/main_screen.h"
#include "sequencer/clock.h"
#include "sequencer/practice.h"
#include "sequencer/song_format.h"

int16_t KeyState[90];
int16_t KeyLevel[88];
int16_t BandLevel[8];

static int seekMode = 0;  // 0 none, 2 rewinding, 4 fast-forwarding

void SendProgramChange(int n) {
  int program;
  if (n != 0) {
    program = n - 1;
  } else if (AppState.soundNumber != 0) {
    program = AppState.soundNumber - 1;
  } else {
    return;
  }
  SendMidiByte(static_cast<uint8_t>(0xC0 | AppState.channel));
  SendMidiByte(static_cast<uint8_t>(program));
}

void ReleaseAllKeys() {
  uint16_t held = queueHeld;
  clockStopped = 1;
  for (int k = 0; k < 90; ++k) {
    if (KeyState[k] <= 0) continue;
    int message = KeyMessageOf(k);
    int status = message >> 8;
    int data = message & 0xFF;
    SendMidiByte(static_cast<uint8_t>(status | AppState.channel));
    SendMidiByte(static_cast<uint8_t>(data));
    SendMidiByte(0);
    KeyState[k] = 0;
    if (status == 0x90) {
      DrawKey(data, 0);
    } else {
      DrawPedal(data, 0);
    }
  }
  queueHeld = held;
}

int UpdateLevelMeter() {
  int band = 0;
  int bandMax = 0;
  for (int k = 0; k < 88; ++k) {
    int v = KeyLevel[k];
    if (v > 255) {
      if (v > bandMax) {
        bandMax = v;
        BandLevel[band] = static_cast<int16_t>(v);
      }
      v -= (KeyState[k] != 0 || KeyState[89] != 0) ? 40 : 400;
      KeyLevel[k] = static_cast<int16_t>(v);
    }
    if (k % 12 == 8) {
      BandLevel[band] = static_cast<int16_t>(bandMax);
      ++band;
      bandMax = 0;
    }
  }
  BandLevel[7] = static_cast<int16_t>(bandMax);

  // Eight bars of 17 steps, straight into one plane: line 34, byte column 59 onwards.
  uint8_t* plane = GraphicsPlane(0xB800);
  int lit = 0;
  for (int b = 0; b < 8; ++b) {
    int h = (BandLevel[b] >> 8) & 0xFF;
    lit |= h;
    if (plane == nullptr) continue;
    for (int step = 17; step >= 1; --step) {
      bool on = h >= 1 && h <= 17 && step <= h;
      int offset = 2779 + 2 * b + (17 - step) * 240;
      for (int line = 0; line < 2; ++line) {
        plane[offset + 80 * line] = on ? 0xFF : 0;
        plane[offset + 80 * line + 1] = on ? 0xF8 : 0;
      }
    }
  }
  return lit;
}

static void EmptyQueue() {
  queuedCount = 0;
  showIndex = 0;
  sendIndex = 0;
  fillIndex = 0;
}

// Level of a key struck with velocity v (above 0).
static int16_t LevelOf(int v) {
  if (v < 40) return 1800;
  if (v > 100) return 4500;
  return static_cast<int16_t>(45 * v);
}

// Shows the entry the interrupt has passed at showIndex. Returns 1 when it was the end marker.
static int ShowStep() {
  const QueuedEvent& entry = EventQueue[showIndex];
  int status = entry.status;
  int d1 = entry.data1;
  int d2 = entry.data2;
  int atEnd = 0;
  if (status == 0xF2) {
    clockStopped = 1;
    atEnd = 1;
  }
  if ((status & 0xF0) == 0x90) d1 += AppState.keyOffset;
  int k = KeyIndexOf(status, d1);
  if (k >= 0) {
    KeyState[k] = static_cast<int16_t>(d2);
    if (status == 0x90 || status == 0x91) {
      DrawKey(d1, d2);
      if (d2 > 0) KeyLevel[k] = LevelOf(d2);
    }
    if (status == 0xB0) DrawPedal(d1, d2);
  }
  --queuedCount;
  showIndex = static_cast<uint16_t>((showIndex + 1) % 32);
  return atEnd;
}

static void Enqueue(int32_t due, uint8_t status, uint8_t d1, uint8_t d2) {
  QueuedEvent& entry = EventQueue[fillIndex];
  entry.dueTime = due;
  entry.status = status;
  if (status != 0xF2) {
    entry.data1 = d1;
    entry.data2 = d2;
  }
  WatchQueuedEvent(entry);
  fillIndex = static_cast<uint16_t>((fillIndex + 1) % 32);
  ++queuedCount;
}

// Reads one event at the reader's position into the queue. 0, or -1 for a malformed stream.
static int FillStep() {
  SongEventRecord event;
  if (ReadSongEvent(event) < 0) return -1;
  uint8_t first = event.first;
  uint8_t d2 = event.data2;
  if ((first & 0xF0) == 0x80) {
    first = static_cast<uint8_t>(0x90 | (first & 0x0F));  // note off as note on, velocity 0
    d2 = 0;
  }
  switch (first & 0xF0) {
    case 0x90: case 0xA0: case 0xB0: case 0xE0:
      SongReader.eventTime = ReaderTime();
      Enqueue(SongReader.eventTime, first, event.data1, d2);
      break;
    case 0xC0: case 0xD0:
      break;  // the song's program changes and channel pressure are not played
    default:
      if (first == 0xF2) {
        // The reader stays on the end marker; later fill steps queue further end markers.
        SongReader.eventTime = ReaderTime();
        Enqueue(SongReader.eventTime, 0xF2, 0, 0);
        return 0;
      }
      if (first == 0xF3) SongReader.ticksSinceTempo += event.data1;
      if (first == 0xF4) SongReader.ticksSinceTempo += event.data1 + 128 * event.data2;
      if (first == 0xFB && ApplyTempoFactor(event.data1 + 128 * event.data2) < 0) {
        SongReader.position += event.prefix;
        return -1;
      }
      break;
  }
  SongReader.position += event.prefix + event.length;
  return 0;
}

// Buttons out, the level meter let fall, the clock line off.
static void FinishPlayback() {
  DrawButton(3, 0);
  DrawButton(5, 0);
  for (int i = 0; i < 1000; ++i) {
    // The interrupt counts while the clock stands; a line that never ticks ends the wait.
    int32_t spins = 0;
    while (tickCount <= 10 && spins < 100000) {
      EnableInterrupts();
      ++spins;
    }
    if (tickCount <= 10) break;
    if (UpdateLevelMeter() == 0) break;
    tickCount = 0;
  }
  ResetPractice();
  DisableIrq(0);
}

// Lights the rewind (2) or fast-forward (4) button for the way a seek goes.
static void ShowSeekDirection(int mode) {
  if (seekMode == mode) return;
  if (seekMode != 0) DrawButton(seekMode, 0);
  DrawButton(mode, 1);
  seekMode = mode;
}

// Puts the play position at `time` while the clock stands: the queue emptied and the reader on
// the first event not yet due there (the events passed over are not played, pedals included).
static void JumpTo(int32_t time) {
  SongClock = time;
  EmptyQueue();
  ScanSong();
  RestartWaits();
  if (seekMode > 0) DrawButton(seekMode, 0);
}

// Moves the play position while an arrow is held; then reads the song up to the new time.
static void Seek(int key) {
  int step = 1;
  for (;;) {
    if (tickCount > 10) {
      UpdateLevelMeter();
      tickCount = 0;
    }
    if (key == kKeyLeft || key == kKeyRight) step = (ReadKeyGroup(kShiftGroup) & kShiftBit) ? 10 : 1;
    if (key == kKeyLeft) {
      ShowSeekDirection(2);
      timeDisplayDirty = 1;
      int seconds = elapsedSeconds - step;
      elapsedSeconds = static_cast<int16_t>(seconds < 0 ? 0 : seconds);
    } else if (key == kKeyRight) {
      ShowSeekDirection(4);
      timeDisplayDirty = 1;
      int seconds = elapsedSeconds + step;
      elapsedSeconds = static_cast<int16_t>(seconds > AppState.songLength ? AppState.songLength : seconds);
    }
    bool held = false;
    for (int i = 0; i < 256 && !held; ++i) held = (ReadKeyGroup(7) & 0x18) != 0;
    if (!held) break;
    key = ReadKey();
    SongClock = elapsedSeconds * 1000;
    UpdatePlayDisplay();
  }
  // The clock is set after each step only while the arrow is still seen held, so an arrow let go
  // before that (a quick tap, or a release just after a repeat) would keep the old position while
  // the time shows the step: every press and every repeat moves the play position, and playback
  // goes on from the time shown. The clock stands, so it can be set here.
  JumpTo(elapsedSeconds * 1000);
}

// Where the pointer at column x of the progress bar puts the song: that time, within the song,
// or the bar marker nearest it in a song that has them.
static int32_t PointedTime(int x) {
  int32_t time = ProgressTimeAt(x);
  const int32_t songEnd = static_cast<int32_t>(AppState.songLength) * 1000;
  if (time > songEnd) time = songEnd;
  const int32_t bar = NearestBarMarker(time, -1);
  return bar >= 0 ? bar : time;
}

// The pointer's repeats left in the key buffer once its button is let go: taken, so that they
// do not move the song again.
static void DropPointerKeys() {
  for (;;) {
    BiosRegisters sense;
    sense.ah = 0x01;
    CallKeyboardBios(sense);
    if (sense.bh == 0 || sense.ah != kScanPointer) return;
    ReadKey();
  }
}

// The window's pointer on the progress bar moves the play position as a held arrow does: the
// time shown follows the pointer while its button is held, and playback goes on from there once
// it is let go.
static void PointerSeek() {
  const int32_t from = SongClock;  // the clock stands
  int32_t time = from;
  int shownX = -1;
  for (;;) {
    if (tickCount > 10) {
      UpdateLevelMeter();
      tickCount = 0;
    }
    int16_t x = 0;
    int16_t y = 0;
    ReadPointer(x, y);
    if (x != shownX) {
      shownX = x;
      time = PointedTime(x);
      ShowSeekDirection(time < from ? 2 : 4);
      SongClock = time;
      elapsedSeconds = static_cast<int16_t>(time / 1000);
      timeDisplayDirty = 1;
      UpdatePlayDisplay();
    }
    bool held = false;
    for (int i = 0; i < 256 && !held; ++i) held = (ReadKeyGroup(kPointerGroup) & kPointerBit) != 0;
    if (!held) break;
  }
  DropPointerKeys();
  JumpTo(time);
}

// What one pass of the main loop does with the key it read: go on with the pass, start the next
// pass, or leave the loop (a stop that ends the pass at once).
enum PassAction { kGoOn, kNextPass, kLeaveLoop };

static PassAction ActOnPassKey(int passKey) {
  if (passKey == kKeyRollUp || passKey == kKeyRollDown || passKey == kKeyLeft || passKey == kKeyRight ||
      (passKey >= '0' && passKey <= '9') || passKey == 0x6200 || passKey == 0x6300 ||
      passKey == 0x6800 || passKey == 0x6900 || passKey == kKeyPointer) {
    clockStopped = 1;  // acted on after the stop
  } else if (passKey == kKeyUp || passKey == kKeyDown) {
    StepSound(passKey);
    return kNextPass;
  } else if (passKey >= 0x6000 && passKey <= 0x6FFF) {
    HandleFunctionKey(passKey);
  } else if (passKey == kKeyRet) {
    queueHeld = 1;
    SendProgramChange(0);
    queueHeld = 0;
    return kNextPass;
  } else if (passKey == kKeyEsc || passKey == kKeySpace) {
    clockStopped = 1;
    return kLeaveLoop;
  } else if (passKey == 'A' || passKey == 'a') {
    StepAutoMode();
  } else if (passKey == kKeyLoopStart) {
    SetLoopStart(ReadSongClock());
  } else if (passKey == kKeyLoopEnd) {
    SetLoopEnd(ReadSongClock());
  } else if (passKey == kKeyLoopClear) {
    ClearLoop();
  } else if (passKey == kKeyWait || passKey == (kKeyWait | 0x20)) {
    TogglePracticeMode();
  }
  return kGoOn;
}

// What the key that stopped playback does before it goes on: a part muted or back, the channel
// or transposition changed, a pause, a seek.
static void ActAfterStop(int key) {
  if (key >= '0' && key <= '9') {
    TogglePart(key);
  } else if (key >= 0x6000 && key <= 0x6FFF) {
    HandleFunctionKey(key);
  } else if (key == kKeySpace) {
    if (clockIncrement == 0) {
      DrawButton(5, 0);
      clockIncrement = TempoTable[AppState.tempoOffset + 10];
    } else {
      DrawButton(5, 1);
      clockIncrement = 0;
    }
  } else if (key == kKeyLeft || key == kKeyRight) {
    Seek(key);
  } else if (key == kKeyPointer) {
    PointerSeek();
  }
}

// A song from its start: the sound chosen, the reader, the clock and the meters back to 0, the
// queue empty, the song scanned.
static void StartPlayback() {
  // The clock stands until the reader is on the first event, so nothing due at 0 is passed over.
  clockStopped = 1;
  if (AppState.extensionSound < 0 || AppState.extensionSound > 128) AppState.extensionSound = 0;
  SendProgramChange(AppState.extensionSound);

  SongReader.ticksSinceTempo = 0;
  SongReader.timeBase = 0;
  SongReader.eventTime = 0;
  SongClock = 0;
  SongReader.currentTempo = SongReader.headerTempo;
  tickCount = 0;
  clockFraction = 0;
  elapsedSeconds = 0;
  timeDisplayDirty = 1;
  clockIncrement = TempoTable[AppState.tempoOffset + 10];
  for (int16_t& level : KeyLevel) level = 0;
  ResetPractice();
  EnableIrq(0);
  EmptyQueue();
  ScanSong();
}

int PlaySong() {
  StartPlayback();
  int key = -1;
  for (;;) {
    // Resume.
    clockFraction = 0;
    queueHeld = 0;
    RefreshWait();  // the clock is held before it runs, when a note is waited for
    clockStopped = 0;
    seekMode = 0;
    int endShown = 0;
    int loopDue = 0;

    for (;;) {
      if (clockStopped != 0 && showIndex == sendIndex) break;
      if (tickCount > 10) {
        UpdateLevelMeter();
        UpdatePlayDisplay();
        tickCount = 0;
      }
      int passKey = -1;
      if (clockStopped == 0) {
        key = ReadKey();
        passKey = key;
      }
      // Most passes find no key: they go straight on to the queue (a song makes millions).
      if (passKey != -1) {
        const int action = ActOnPassKey(passKey);
        if (action == kNextPass) continue;
        if (action == kLeaveLoop) break;
      }

      if (showIndex != sendIndex) endShown |= ShowStep();

      if (queuedCount < 31) {
        queueHeld = 1;
        if (FillStep() < 0) {
          // A malformed stream: nothing left sounding, the clock line off, then the failure.
          ReleaseAllKeys();
          queueHeld = 0;
          FinishPlayback();
          return -1;
        }
        queueHeld = 0;
      }

      // The practice hooks only while practice or a loop is on.
      if (practiceMode != 0) ListenToPlayer();
      if (clockStopped == 0 && loopEnd >= 0 && LoopEndReached()) {
        clockStopped = 1;
        loopDue = 1;
      }
    }

    // After a stop. Only an end marker that is really queued ends the song: with the queue empty
    // for the interrupt, the entry at sendIndex is left over from an earlier song or jump.
    if (loopDue == 0 && (endShown || (sendIndex != fillIndex && EventQueue[sendIndex].status == 0xF2))) {
      key = kKeyRollDown;
    }
    ReleaseAllKeys();
    if (loopDue != 0) {  // back to the loop's start, with nothing left sounding
      const int32_t start = loopStart >= 0 ? loopStart : 0;
      elapsedSeconds = static_cast<int16_t>(start / 1000);
      timeDisplayDirty = 1;
      JumpTo(start);
      continue;
    }
    if (key == kKeyEsc || key == kKeyRollUp || key == kKeyRollDown) break;
    ActAfterStop(key);
  }
  FinishPlayback();
  return key;
}

void ResetPlaybackState() {
  std::memset(KeyState, 0, sizeof KeyState);
  std::memset(KeyLevel, 0, sizeof KeyLevel);
  std::memset(BandLevel, 0, sizeof BandLevel);
  seekMode = 0;
}
