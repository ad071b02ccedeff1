// Devices that fail under a run of the real tavik binary: the serial line's other end closed
// while a song plays down it, and a sound font that cannot be read. No crash: the run warns
// once and plays to its end, or (a sound font, needed before anything starts) stops with one
// line and code 2.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/app_fixtures.h"
#include "tests/support/raw_pty.h"

namespace {

using namespace app_fixtures;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(FailingDevices, ASerialLineClosedWhileASongPlaysWarnsOnceAndThePlayEnds) {
  int master = -1, slave = -1;
  std::string name;
  ASSERT_TRUE(OpenRawPty(master, slave, name));
  // The instrument takes the first 60 bytes of the song, then its end of the line goes away.
  std::atomic<size_t> received{0};
  std::thread instrument([&] {
    uint8_t buffer[64];
    while (received < 60) {
      pollfd fds = {master, POLLIN, 0};
      if (poll(&fds, 1, 5000) <= 0) break;
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      received += static_cast<size_t>(n);
    }
    close(master);
  });

  // A song of 50 notes over 3 s, played in real time so the line goes away in the middle.
  SongBuilder song;
  for (int i = 0; i < 50; ++i) song.NoteOn(0, 48 + i % 24, 64).Delta(TicksFor(60)).NoteOn(0, 48 + i % 24, 0);
  TempFolder folder;
  WriteBytes(folder.path() / "SONG.FIL", song.End().Build(512));
  std::string log = (folder.path() / "midi.log").string();
  CommandResult result = RunTavik({"--headless", "--clock", "real", "--no-board", "--serial", name,
                                   "--midi-log", log, (folder.path() / "SONG.FIL").string()});
  instrument.join();
  close(slave);
  EXPECT_GE(received.load(), 60u);
  EXPECT_LT(received.load(), 50u * 6) << "the line went away before the song's end";
  EXPECT_EQ(result.exitCode, 0) << result.err;  // single-file play ends by itself
  EXPECT_EQ(Count(result.err, "warning"), 1u) << result.err;
  // The whole song was played to its end: its notes are all in the log, the line gone or not.
  std::vector<MidiMessage> messages = ReadMidiLog(log);
  EXPECT_EQ(NotesPlayed(messages).size(), 50u);
}

TEST(FailingDevices, AnUnreadableSoundFontStopsTheStartWithOneLine) {
  TempFolder folder;
  std::vector<uint8_t> garbage(5000);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7919 >> 3);
  folder.Write("bad.sf2", garbage);
  folder.Write("empty.sf2", {});
  fs::create_directories(folder.path() / "folder.sf2");
  for (const char* font : {"bad.sf2", "empty.sf2", "folder.sf2", "missing.sf2"}) {
    for (const char* use : {"--midi-out=synth", "--render-wav=out.wav"}) {
      SCOPED_TRACE(std::string(font) + " " + use);
      CommandResult result = RunTavik({"--headless", use, "--soundfont", font, "--timeout", "5",
                                       std::string(TAVIK_SOURCE_DIR) + "/demo/PIANO001.FIL"},
                                      folder.path());
      EXPECT_EQ(result.exitCode, 2) << result.err;
      // One line, tavik's own: no library's messages before it.
      EXPECT_EQ(result.err.rfind("tavik: ", 0), 0u) << result.err;
      EXPECT_EQ(Count(result.err, "\n"), 1u) << result.err;
      EXPECT_NE(result.err.find(font), std::string::npos) << result.err;
    }
  }
}

}  // namespace
