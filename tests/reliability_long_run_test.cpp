// Long runs in virtual time, in this process. Auto-play mode 4 over the demo folder: every play
// of a song sends the same messages at the same times from its start (within one clock period)
// however long the run, the event queue and receive ring stay within bounds, and the memory in
// use stops growing. Recording until the SongBuffer is full ends by itself and the song is saved
// whole. TAVIK_LONG_RUN_S sets the auto-play run's machine time (600 s here; bench/long_run.sh
// runs two hours).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "formats/directory_layout.h"
#include "midi/midi_port.h"
#include "sequencer/clock.h"
#include "sequencer/song_format.h"
#include "tests/app_fixtures.h"

namespace {

using namespace app_fixtures;

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Splits what is sent into plays (a play begins when the clock's interrupt line is opened) and
// compares every play with the first play of the same song, keeping only those first plays.
// Times count from the first message of the play: the clock starts with each play, so every
// message leaves a fixed number of clock periods after the first, give or take the key poll
// (30 us) at whose end a tick is taken.
class PlayComparer : public MidiSink {
 public:
  struct Message {
    uint64_t at_us;  // from the start of its play
    std::vector<uint8_t> bytes;
  };
  void SendByte(uint64_t time_us, uint8_t byte) override {
    // The first byte sent with the line open after it was seen closed begins a play.
    if (machine != nullptr && (machine->pic.mask() & 0x01) == 0 && closedSeen) {
      StartPlay();
      closedSeen = false;
    }
    if (!inPlay) return;
    if (current.empty()) playStart_us = time_us;
    if (byte >= 0x80 || current.empty()) current.push_back({time_us - playStart_us, {}});
    current.back().bytes.push_back(byte);
  }
  void StartPlay() {
    FinishPlay();
    inPlay = true;
  }
  void FinishPlay() {
    if (!inPlay) return;
    int song = plays % songCount;
    ++plays;
    auto reference = first.find(song);
    if (reference == first.end()) {
      first[song] = std::move(current);
    } else {
      const std::vector<Message>& want = reference->second;
      if (current.size() != want.size()) {
        ++differentPlays;
      } else {
        for (size_t i = 0; i < want.size(); ++i) {
          if (current[i].bytes != want[i].bytes) {
            ++differentPlays;
            break;
          }
          double off = static_cast<double>(current[i].at_us) - static_cast<double>(want[i].at_us);
          maxOffset_us = std::max(maxOffset_us, off < 0 ? -off : off);
        }
      }
    }
    current.clear();
    inPlay = false;
  }
  Machine* machine = nullptr;
  bool closedSeen = false;  // set by the pump while the line is closed
  int songCount = 4;
  int plays = 0, differentPlays = 0;
  double maxOffset_us = 0;
  bool inPlay = false;
  uint64_t playStart_us = 0;
  std::vector<Message> current;
  std::map<int, std::vector<Message>> first;
};

TEST(LongRuns, AutoPlayModeFourRepeatsTheDemoFolderExactly) {
  const char* wanted = std::getenv("TAVIK_LONG_RUN_S");
  const uint64_t run_s = wanted != nullptr ? std::strtoull(wanted, nullptr, 10) : 600;
  TempFolder drive;
  fs::create_directories(drive.path() / "DEMO");
  for (const auto& e : fs::directory_iterator(fs::path(TAVIK_SOURCE_DIR) / "demo"))
    fs::copy_file(e.path(), drive.path() / "DEMO" / e.path().filename());

  PlayComparer midi;
  int maxQueued = 0, ringFaults = 0;
  std::vector<long> resident;  // each minute of machine time
  uint64_t nextSample_us = 0;
  MachineConfig config;
  config.drives = {{'C', drive.path().string(), false}};
  config.midiOut = &midi;
  config.timeout_us = run_s * 1'000'000;
  auto watch = [&](Machine& machine) {
    if ((machine.pic.mask() & 0x01) != 0) midi.closedSeen = true;
    maxQueued = std::max<int>(maxQueued, queuedCount);
    if (ReceiveRing.count != 0 || ReceiveRing.readPosition != ReceiveRing.writePosition ||
        ReceiveRing.readPosition < 0 || ReceiveRing.readPosition > 255)
      ++ringFaults;
    if (machine.Now_us() >= nextSample_us) {
      resident.push_back(ResidentKb());
      nextSample_us += 60'000'000;
    }
  };
  HeadlessMachine machine(std::move(config));
  machine.keys.Watch(16'000, watch);
  midi.machine = &machine.machine();
  ResetProgramState();
  EXPECT_EQ(RunProgram({"C:\\DEMO", "/A4"}), 124);  // only the timeout ends mode 4
  midi.inPlay = false;                               // the play cut by the timeout is not compared

  EXPECT_GE(midi.plays, static_cast<int>(run_s / 200)) << "the demo songs last under 200 s each";
  EXPECT_EQ(midi.differentPlays, 0);
  // A tick is taken at the main line's next interruptible point, a key poll at most away.
  EXPECT_LE(midi.maxOffset_us, kEmptyKeyPollCost_us + 2.0);
  EXPECT_LE(maxQueued, 32);
  EXPECT_EQ(ringFaults, 0);
  // The memory in use: whatever the second half of the run adds over the first is noise.
  ASSERT_GE(resident.size(), 4u);
  long firstHalf = 0, secondHalf = 0;
  for (size_t i = 1; i < resident.size(); ++i) {
    (i <= resident.size() / 2 ? firstHalf : secondHalf) = std::max(i <= resident.size() / 2 ? firstHalf : secondHalf, resident[i]);
  }
  EXPECT_LE(secondHalf, firstHalf + 512) << "resident KB: first half " << firstHalf << ", second " << secondHalf;
  RecordProperty("plays", midi.plays);
  RecordProperty("max_offset_us", static_cast<int>(midi.maxOffset_us));
  RecordProperty("resident_kb_first_half", static_cast<int>(firstHalf));
  RecordProperty("resident_kb_second_half", static_cast<int>(secondHalf));
}

TEST(LongRuns, RecordingUntilTheSongBufferIsFullEndsAndSavesTheSong) {
  // 100 KB of far memory leaves a SongBuffer of one 64 KB block. Notes come all the time from
  // 1 s on; the recording must end by itself when the buffer is full, then Q ends the run.
  TempFolder drive;
  WriteSongFolder(drive.path() / "SONGS", NumberedSongs(2));
  uint64_t recordingFrom_us = 1'000'000;
  int note = 0;
  bool stopFeeding = false;
  MachineConfig config;
  config.drives = {{'C', drive.path().string(), false}};
  config.memoryKb = 100;
  config.timeout_us = 1'200'000'000;
  auto feed = [&](Machine& machine) {
    if (machine.Now_us() < recordingFrom_us || stopFeeding) return;
    int n = 36 + note++ % 48;
    const uint8_t bytes[] = {0x90, static_cast<uint8_t>(n), 0x40, 0x90, static_cast<uint8_t>(n), 0x00};
    machine.MidiIn(machine.Now_us(), bytes);
  };
  HeadlessMachine machine(std::move(config));
  machine.keys.Watch(16'000, feed);
  // R, RET starts song 3; nothing ends the recording but the full buffer; Q comes much later.
  machine.keys.Press(600'000, 0x13, 'r');
  machine.keys.Press(900'000, 0x1C, 0x0D);
  machine.keys.Press(900'000'000, 0x10, 'q');
  ResetProgramState();
  EXPECT_EQ(RunProgram({"C:\\SONGS", "/A0"}), 0);
  EXPECT_EQ(AppState.quitFlag, 0);
  EXPECT_EQ(AppState.songBufferSize, 65536u);

  std::vector<uint8_t> song = ReadBytes(drive.path() / "SONGS" / "PIANO003.FIL");
  ASSERT_EQ(song.size(), 63488u);  // the buffer's length limit, rounded up to 2048
  // The song reads back whole: the check passes and it ends on its end marker.
  TestSongBuffer buffer;
  buffer.Load(song);
  EXPECT_GT(CheckSong(), 0);
  EXPECT_EQ(*SongReader.position, 0xF2);
  std::vector<uint8_t> directory = ReadBytes(drive.path() / "SONGS" / "PIANODIR.FIL");
  EXPECT_EQ(directory[kDirectoryCountPlusOne], 4);  // three songs
}

}  // namespace
