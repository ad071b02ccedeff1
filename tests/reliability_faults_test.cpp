// Faults while the program saves and loads, run in this process so the DOS layer's fault hooks
// can be set: a disk that fills at the n-th write of a save, reads that fail, and a drive whose
// write-protect tab is moved while the disk-error dialog waits. A failed save is never taken for
// a success: it ends the program through the quit flag with exit code 1, and the files it did not
// finish keep their old contents. A take that does not fit waits in memory, the disk-error dialog
// on view, until R saves it whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "formats/directory_layout.h"
#include "host/input/key_script.h"
#include "midi/midi_port.h"
#include "sequencer/clock.h"
#include "tests/app_fixtures.h"

namespace {

using namespace app_fixtures;

// A key script with faults set at machine times.
class FaultScript : public InputSource {
 public:
  explicit FaultScript(const std::string& text) {
    std::string error;
    parsed = script.Parse(text, error);
  }
  void At(uint64_t at_us, std::function<void(Machine&)> fault) { faults.push_back({at_us, std::move(fault)}); }
  // The faults act on the machine's devices directly, as a failing disk or board would.
  void Poll(uint64_t now_us, InputSink& sink) override {
    script.Poll(now_us, sink);
    for (auto& [at_us, fault] : faults) {
      if (fault && at_us <= now_us) std::exchange(fault, nullptr)(Machine::Current());
    }
  }
  uint64_t NextDue_us() const override {
    uint64_t next = script.NextDue_us();
    for (const auto& [at_us, fault] : faults)
      if (fault) next = std::min(next, at_us);
    return next;
  }
  KeyScript script;
  bool parsed = false;
  std::vector<std::pair<uint64_t, std::function<void(Machine&)>>> faults;
};

// The program on a headless machine over a song folder C:\SONGS of two songs; the run must end
// by itself within a minute of machine time.
class FaultRun {
 public:
  FaultRun(const std::string& script, bool readOnly = false) : keys(script) {
    WriteSongFolder(folder.path() / "SONGS", songs);
    MachineConfig config;
    config.drives = {{'C', folder.path().string(), readOnly}};
    config.input = &keys;
    config.timeout_us = 60'000'000;
    machine = std::make_unique<HeadlessMachine>(std::move(config));
  }
  int Run() {
    ResetProgramState();
    return RunProgram({"C:\\SONGS", "/A0"});
  }
  std::vector<uint8_t> File(const std::string& name) const { return ReadBytes(folder.path() / "SONGS" / name); }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder.path() / "SONGS"))
      names.insert(e.path().filename().string());
    return names;
  }

  TempFolder folder;
  std::vector<FixtureSong> songs = NumberedSongs(2);
  FaultScript keys;
  std::unique_ptr<HeadlessMachine> machine;
};

const std::string kRecord =
    "wait 800\nkey R\nwait 300\nkey RET\nwait 500\nmidi 90 3C 40\nwait 300\nmidi 90 3C 00\nwait 200\nkey RET\n"
    "wait 3000\nkey Q\n";
const std::string kTitle =
    "wait 800\nkey T\nwait 300\ntype New\nkey RET\nwait 200\nkey RET\nwait 300\nkey RET\nwait 3500\nkey Q\n";

struct DiskFullCase {
  const char* what;
  const std::string* script;
  int fullAtWrite;  // 0 = the disk has room
  bool directoryNew, songNew;
  const char* song;  // the song file the command writes
  bool asks;         // the disk-error dialog waits for the script's Q
};

// The record command writes the directory as it stands before the take (can the folder be
// written?), then the song, then the directory with its entry; the title command the song, then
// the directory.
TEST(SaveFaults, AFullDiskEndsTheProgramAndKeepsWhatWasNotFinished) {
  const DiskFullCase cases[] = {
      {"record, room", &kRecord, 0, true, true, "PIANO003.FIL", false},
      {"record, full before the take", &kRecord, 1, false, false, "PIANO003.FIL", true},
      {"record, full at the song", &kRecord, 2, false, false, "PIANO003.FIL", true},
      {"record, full at the directory", &kRecord, 3, false, true, "PIANO003.FIL", true},
      {"title, room", &kTitle, 0, true, true, "PIANO001.FIL", false},
      {"title, full at the song", &kTitle, 1, false, false, "PIANO001.FIL", true},
      {"title, full at the directory", &kTitle, 2, false, true, "PIANO001.FIL", true},
  };
  for (const DiskFullCase& c : cases) {
    SCOPED_TRACE(c.what);
    FaultRun run(*c.script);
    ASSERT_TRUE(run.keys.parsed);
    const std::vector<uint8_t> oldDirectory = run.File("PIANODIR.FIL");
    const std::vector<uint8_t> oldSong = run.File(c.song);
    const std::set<std::string> oldNames = run.Names();
    if (c.fullAtWrite != 0) run.machine->machine().dos.FailWriteAfter(c.fullAtWrite);

    EXPECT_EQ(run.Run(), c.fullAtWrite == 0 ? 0 : 1);
    EXPECT_LT(run.machine->machine().Now_us(), 60'000'000u);
    EXPECT_EQ(AppState.quitFlag, c.fullAtWrite == 0 ? 0 : kDosWriteFault);
    if (c.fullAtWrite != 0) {
      // The disk-error dialog waits for the script's Q at 5.1 s (the title command's too).
      uint64_t end_us = run.machine->machine().Now_us();
      if (c.asks) {
        EXPECT_GT(end_us, 5'000'000u) << "ended before Q";
      } else {
        EXPECT_LT(end_us, 5'000'000u) << "ended after Q";
      }
    }

    std::vector<uint8_t> directory = run.File("PIANODIR.FIL");
    std::vector<uint8_t> song = run.File(c.song);
    EXPECT_EQ(directory.size(), kDirectoryBytes);
    EXPECT_EQ(directory != oldDirectory, c.directoryNew);
    EXPECT_EQ(song != oldSong, c.songNew);
    if (!c.songNew) {
      EXPECT_EQ(song, oldSong);
    }
    // Nothing half-written is left beside the files.
    std::set<std::string> names = run.Names();
    if (c.songNew && oldSong.empty()) names.erase(c.song);
    EXPECT_EQ(names, oldNames);
  }
}

TEST(SaveFaults, ATakeThatDoesNotFitWaitsForRAndIsSavedWhole) {
  // The song's save finds the disk full; space is freed at 4 s and R at 5.1 s saves the take.
  FaultRun run(kRecord.substr(0, kRecord.rfind("key Q")) + "key R\nwait 1000\nkey Q\n");
  run.machine->machine().dos.FailWriteAfter(2);
  run.keys.At(4'000'000, [](Machine& m) { m.dos.FailWriteAfter(0); });
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(AppState.quitFlag, 0);
  std::vector<uint8_t> song = run.File("PIANO003.FIL");
  ASSERT_EQ(song.size(), 2048u);
  EXPECT_EQ(std::vector<uint8_t>(song.begin() + 124, song.begin() + 127), (std::vector<uint8_t>{0x90, 0x3C, 0x40}));
  std::vector<uint8_t> directory = run.File("PIANODIR.FIL");
  EXPECT_EQ(std::vector<uint8_t>(directory.begin() + DirectoryEntryOffset(3), directory.begin() + DirectoryEntryOffset(4)),
            std::vector<uint8_t>(song.begin() + kSongInfo, song.begin() + kSongInfo + kSongInfoBytes));
  EXPECT_EQ(directory[kDirectoryCountPlusOne], 4);
}

TEST(SaveFaults, AWriteProtectedDiskRetriesOnceTheTabIsMovedOrQuitsKeepingTheFiles) {
  // The disk-error dialog comes before the take; the tab is moved at 2 s, R retries, and the
  // take that follows is saved.
  FaultRun retried(
      "wait 800\nkey R\nwait 300\nkey RET\nwait 2000\nkey R\nwait 500\nmidi 90 3C 40\nwait 300\n"
      "midi 90 3C 00\nwait 200\nkey RET\nwait 1000\nkey Q\n",
      true);
  retried.keys.At(2'000'000, [](Machine& m) { m.dos.WriteProtect('C', false); });
  const std::vector<uint8_t> oldDirectory = retried.File("PIANODIR.FIL");
  EXPECT_EQ(retried.Run(), 0);
  EXPECT_EQ(AppState.quitFlag, 0);
  EXPECT_NE(retried.File("PIANODIR.FIL"), oldDirectory);
  EXPECT_FALSE(retried.File("PIANO003.FIL").empty());

  // Still protected: Q in the dialog before the take records nothing, the quit flag ends the
  // program with 1, and the disk is as it was.
  FaultRun quit("wait 800\nkey R\nwait 300\nkey RET\nwait 800\nkey RET\nwait 1000\nkey Q\nwait 1000\nkey Q\n"
                "wait 3000\nkey ESC\nwait 60000\n",
                true);
  const std::vector<uint8_t> directory = quit.File("PIANODIR.FIL");
  const std::set<std::string> names = quit.Names();
  EXPECT_EQ(quit.Run(), 1);
  EXPECT_NE(AppState.quitFlag, 0);
  EXPECT_LT(quit.machine->machine().Now_us(), 6'000'000u);
  EXPECT_EQ(quit.File("PIANODIR.FIL"), directory);
  EXPECT_EQ(quit.Names(), names);
}

TEST(LoadFaults, AReadFaultWhileLoadingPlaysNothingAndQuitsCleanly) {
  // Reads fail from 700 ms: P loads song 1, the disk-error dialog comes, Q gives up; whatever
  // the check then shows is answered by ESC, and the quit flag ends the program.
  FaultRun run("wait 800\nkey P\nwait 500\nkey Q\nwait 500\nkey ESC\nwait 5000\nkey Q\n");
  run.keys.At(700'000, [](Machine& m) { m.dos.FailReads(true); });
  const std::set<std::string> names = run.Names();
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(AppState.quitFlag, 1);
  EXPECT_LT(run.machine->machine().Now_us(), 5'000'000u);
  for (const auto& [time_us, byte] : run.machine->midiOut.bytes) {
    EXPECT_NE(byte & 0xF0, 0x90) << "a note was sent";
  }
  EXPECT_EQ(run.Names(), names);
}

}  // namespace
