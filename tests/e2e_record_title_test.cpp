// The record and title commands of the real tavik binary: the files they write, byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/directory_layout.h"
#include "sequencer/song_format.h"
#include "tests/app_fixtures.h"
#include "tests/support/byte_fields.h"

namespace {

using namespace app_fixtures;

class RecordTitleRun : public ::testing::Test {
 protected:
  TavikRun Start(const std::string& keys, const std::vector<std::string>& extra = {}, bool readOnly = false,
                 int timeout_s = 40) {
    RunOptions options;
    options.hostOptions = {"--drive", "D=" + drive_.path().string() + (readOnly ? ":ro" : "")};
    options.dosArguments = {"D:\\SONGS", "/A0"};
    for (size_t i = 0; i < extra.size(); ++i) {  // host options ("--lang en") and program options
      if (extra[i].rfind("--", 0) == 0 && i + 1 < extra.size()) {
        options.hostOptions.insert(options.hostOptions.end(), {extra[i], extra[i + 1]});
        ++i;
      } else {
        options.dosArguments.push_back(extra[i]);
      }
    }
    options.keys = keys;
    options.timeout_s = timeout_s;
    return RunTavikWith(options);
  }
  fs::path Folder() const { return drive_.path() / "SONGS"; }
  std::vector<uint8_t> File(const std::string& name) const { return ReadBytes(Folder() / name); }
  TempFolder drive_;
};

std::string Text(const std::vector<uint8_t>& bytes, size_t at, size_t n) {
  return std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
}

// R, RET at once, the note 5 s later, RET 2 s after it; then P plays the new song.
const char kExampleRecording[] =
    "wait 800\nkey R\nwait 300\nkey RET\nwait 5000\nmidi 90 3C 40\nwait 2000\nkey RET\n"
    "wait 800\nkey P\nwait 7000\nkey Q\n";

TEST_F(RecordTitleRun, ExampleRecordingIntoAnEmptyDirectory) {
  WriteSongFolder(Folder(), {});
  TavikRun run = Start(kExampleRecording);
  EXPECT_EQ(run.exitCode, 0) << run.err;

  std::vector<uint8_t> song = File("PIANO001.FIL");
  ASSERT_EQ(song.size(), 2048u);
  // The template, with the song's own name and its duration.
  std::vector<uint8_t> header(std::begin(NewSongTemplate), std::end(NewSongTemplate));
  std::memcpy(header.data() + kSongName, "PIANO001FIL", kEntryNameBytes);
  std::memcpy(header.data() + kSongDuration, song.data() + kSongDuration, 4);
  EXPECT_EQ(std::vector<uint8_t>(song.begin(), song.begin() + kSongTitle1), header);
  EXPECT_EQ(Text(song, kSongTitle1, 2 * kEntryTitleBytes), std::string(2 * kEntryTitleBytes, ' '));  // blank titles
  // F1 00, the 2.5 s lead-in, the note, the closing delta of about 2 s, the end marker.
  const std::vector<uint8_t> start = {0xF1, 0x00, 0xF4, 0x50, 0x0E, 0x90, 0x3C, 0x40, 0xF4};
  EXPECT_EQ(std::vector<uint8_t>(song.begin() + 119, song.begin() + 128), start);
  int closing = song[128] | song[129] << 7;
  EXPECT_NEAR(closing, 1512, 30);  // 2 s of song time, 3 ticks a 625/156 ms unit
  EXPECT_EQ(song[130], 0xF2);
  EXPECT_EQ(Le32(song, kSongDuration), 1872u + static_cast<uint32_t>(closing));

  std::vector<uint8_t> directory = File("PIANODIR.FIL");
  ASSERT_EQ(directory.size(), kDirectoryBytes);
  EXPECT_EQ(std::vector<uint8_t>(directory.begin() + DirectoryEntryOffset(1), directory.begin() + DirectoryEntryOffset(2)),
            std::vector<uint8_t>(song.begin() + kSongInfo, song.begin() + kSongInfo + kSongInfoBytes));
  EXPECT_EQ(directory[DirectoryEntryOffset(2)], 0);  // no entry 2
  EXPECT_EQ(directory[kDirectoryCountPlusOne], 2);          // one song
  EXPECT_EQ(Le32(directory, kDirectoryTotalDuration), Le32(song, kSongDuration));
  // The new song is on show and plays.
  EXPECT_EQ(NotesPlayed(run.midi), (std::vector<int>{0x3C}));
}

TEST_F(RecordTitleRun, EscInTheNumberChoiceRecordsNothing) {
  WriteSongFolder(Folder(), NumberedSongs(2));
  std::vector<uint8_t> directory = File("PIANODIR.FIL");
  // ROLL DOWN stops at song 3; after ESC song 2 is on show and plays.
  TavikRun run = Start("wait 800\nkey R\nwait 200\nkey ROLLDOWN\nwait 200\nkey ESC\nwait 500\nkey P\n"
                       "wait 2000\nkey Q\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(fs::exists(Folder() / "PIANO003.FIL"));
  EXPECT_EQ(File("PIANODIR.FIL"), directory);
  EXPECT_EQ(NotesPlayed(run.midi), (std::vector<int>{62}));
}

TEST_F(RecordTitleRun, RecordingOverSongTwo) {
  std::vector<FixtureSong> songs = NumberedSongs(3);
  WriteSongFolder(Folder(), songs);
  std::vector<uint8_t> before = File("PIANODIR.FIL");
  TavikRun run = Start("wait 800\nkey R\nwait 200\nkey ROLLUP\nwait 200\nkey ROLLUP\nwait 200\nkey SPACE\n"
                       "wait 1000\nmidi 90 40 40\nwait 500\nmidi 80 40 00\nwait 500\nkey RET\n"
                       "wait 800\nkey P\nwait 5000\nkey Q\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<uint8_t> song = File("PIANO002.FIL");
  ASSERT_EQ(song.size(), 2048u);
  EXPECT_EQ(Text(song, kSongName, kEntryNameBytes), "PIANO002FIL");
  EXPECT_EQ(std::vector<uint8_t>(song.begin() + 124, song.begin() + 127), (std::vector<uint8_t>{0x90, 0x40, 0x40}));
  EXPECT_EQ(File("PIANO001.FIL"), songs[0].bytes);
  EXPECT_EQ(File("PIANO003.FIL"), songs[2].bytes);

  std::vector<uint8_t> directory = File("PIANODIR.FIL");
  EXPECT_EQ(std::vector<uint8_t>(directory.begin() + DirectoryEntryOffset(2), directory.begin() + DirectoryEntryOffset(3)),
            std::vector<uint8_t>(song.begin() + kSongInfo, song.begin() + kSongInfo + kSongInfoBytes));
  EXPECT_EQ(std::vector<uint8_t>(directory.begin(), directory.begin() + DirectoryEntryOffset(2)),
            std::vector<uint8_t>(before.begin(), before.begin() + DirectoryEntryOffset(2)));
  EXPECT_EQ(directory[DirectoryEntryOffset(4)], 0);
  EXPECT_EQ(directory[kDirectoryCountPlusOne], 4);
  EXPECT_EQ(Le32(directory, kDirectoryTotalDuration), Le32(directory, DirectoryEntryOffset(1) + kEntryDuration) +
                                         Le32(directory, DirectoryEntryOffset(2) + kEntryDuration) +
                                         Le32(directory, DirectoryEntryOffset(3) + kEntryDuration));
  // Song 2 stays on show: the recorded note plays (auto-play is off).
  EXPECT_EQ(NotesPlayed(run.midi), (std::vector<int>{0x40}));
}

// With 60 songs no number is free: the dialog says so and nothing is chosen; RET, space, Q and
// ESC leave it recording nothing (the menu's Q then ends the run), and ROLL UP goes to song 60,
// which is recorded over.
TEST_F(RecordTitleRun, AFullDirectoryIsNeverExtendedPastSong60) {
  WriteSongFolder(Folder(), NumberedSongs(kDirectoryMaxEntries));
  std::vector<uint8_t> before = File("PIANODIR.FIL");
  fs::path shot = drive_.path() / "choice.png";
  for (const char* leave : {"RET", "SPACE", "Q", "ESC"}) {
    SCOPED_TRACE(leave);
    TavikRun untouched = Start("wait 800\nkey R\nwait 200\nscreenshot " + shot.string() + "\nkey " + leave +
                               "\nwait 500\nkey Q\n");
    EXPECT_EQ(untouched.exitCode, 0) << untouched.err;
    EXPECT_EQ(File("PIANODIR.FIL"), before);
    EXPECT_EQ(File("PIANO060.FIL"), NumberedSongs(kDirectoryMaxEntries).back().bytes);
  }
  // The title field says there is no number, where a free one shows "[space] : START ".
  Screenshot full = ReadScreenshot(shot);
  WriteSongFolder(Folder(), NumberedSongs(kDirectoryMaxEntries - 1));
  Start("wait 800\nkey R\nwait 600\nscreenshot " + shot.string() + "\nkey ESC\nwait 500\nkey Q\n");
  Screenshot free = ReadScreenshot(shot);
  ASSERT_TRUE(full.valid() && free.valid());
  int differing = 0;
  for (int y = 40; y < 56; ++y) {
    for (int x = 296; x < 296 + 128; ++x) differing += full.At(x, y) != free.At(x, y);
  }
  EXPECT_GT(differing, 50);

  WriteSongFolder(Folder(), NumberedSongs(kDirectoryMaxEntries));
  TavikRun run = Start("wait 800\nkey R\nwait 200\nkey ROLLUP\nwait 200\nkey RET\nwait 1000\nmidi 90 41 40\n"
                       "wait 500\nkey RET\nwait 800\nkey Q\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(fs::exists(Folder() / "PIANO061.FIL"));
  std::vector<uint8_t> song = File("PIANO060.FIL");
  ASSERT_EQ(song.size(), 2048u);
  std::vector<uint8_t> directory = File("PIANODIR.FIL");
  EXPECT_EQ(Text(directory, DirectoryEntryOffset(kDirectoryMaxEntries), kEntryNameBytes), "PIANO060FIL");
  EXPECT_EQ(directory[kDirectoryCountPlusOne], kDirectoryMaxEntries + 1);
  // Entries 1..59 as before; the summary is the sum of the 60 durations.
  EXPECT_EQ(std::vector<uint8_t>(directory.begin(), directory.begin() + DirectoryEntryOffset(kDirectoryMaxEntries)),
            std::vector<uint8_t>(before.begin(), before.begin() + DirectoryEntryOffset(kDirectoryMaxEntries)));
  uint32_t total = 0;
  for (int n = 0; n < kDirectoryMaxEntries; ++n) total += Le32(directory, DirectoryEntryOffset(n + 1) + kEntryDuration);
  EXPECT_EQ(Le32(directory, kDirectoryTotalDuration), total);
}

// With the monitor on, a note-off sent as 8n is echoed when it comes and the key goes up again.
TEST_F(RecordTitleRun, MonitorEchoesNoteOffsAndLetsTheKeyUp) {
  WriteSongFolder(Folder(), {});
  fs::path shots = drive_.path() / "shots";
  fs::create_directories(shots);
  auto shot = [&](const char* name) { return "screenshot " + (shots / name).string() + "\n"; };
  TavikRun run = Start("wait 800\nkey R\nwait 300\nkey RET\nwait 500\n" + shot("before.png") +
                           "midi 91 3C 40\nwait 500\n" + shot("down.png") + "midi 81 3C 00\nwait 500\n" +
                           shot("up.png") + "wait 500\nkey RET\nwait 800\nkey Q\n",
                       {"/ON", "/C3"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The echo of both, on output channel 3, and no late release at the end of the take.
  std::vector<std::vector<uint8_t>> sent;
  for (const MidiMessage& m : run.midi) {
    if (m.out && m.bytes.size() == 3 && (m.bytes[0] & 0xE0) == 0x80) sent.push_back(m.bytes);
  }
  EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{{0x92, 0x3C, 0x40}, {0x82, 0x3C, 0x00}}));
  std::vector<uint8_t> song = File("PIANO001.FIL");
  ASSERT_GE(song.size(), 131u);
  EXPECT_EQ(std::vector<uint8_t>(song.begin() + 127, song.begin() + 131),
            (std::vector<uint8_t>{0xF4, song[128], song[129], 0x80}));

  // The key drawn down is drawn up again: every pixel that the note changed is back (the time
  // display and progress bar, which go on counting, aside).
  Screenshot before = ReadScreenshot(shots / "before.png"), down = ReadScreenshot(shots / "down.png"),
             up = ReadScreenshot(shots / "up.png");
  ASSERT_TRUE(before.valid() && down.valid() && up.valid());
  int changed = 0, stayed = 0;
  for (int y = 0; y < before.height; ++y) {
    for (int x = 0; x < before.width; ++x) {
      if (y >= 90 && y < 115 && x >= 460) continue;
      if (down.At(x, y) == before.At(x, y)) continue;
      ++changed;
      stayed += up.At(x, y) != before.At(x, y);
    }
  }
  EXPECT_GT(changed, 20);
  EXPECT_EQ(stayed, 0);
}

TEST_F(RecordTitleRun, TitleEditingReachesSongAndDirectory) {
  std::vector<FixtureSong> songs = NumberedSongs(2);
  songs.push_back({"ORGAN.FIL", SongBuilder().Instrument(kInstrumentOrgan).Title(1, "Organ").NoteOn(0, 50, 64)
                                     .Delta(TicksFor(200)).NoteOn(0, 50, 0).End().Build()});
  WriteSongFolder(Folder(), songs);
  std::vector<uint8_t> organ = File("ORGAN.FIL");

  // Song 1: three steps right, one left, then X over the third character; the second line gets
  // Y at its start; RET confirms.
  TavikRun piano = Start("wait 800\nkey T\nwait 300\nkey RIGHT\nkey RIGHT\nkey RIGHT\nkey LEFT\ntype X\nkey RET\n"
                         "wait 200\ntype Y\nkey RET\nwait 300\nkey RET\nwait 800\nkey Q\n");
  EXPECT_EQ(piano.exitCode, 0) << piano.err;
  std::vector<uint8_t> song = File("PIANO001.FIL");
  std::vector<uint8_t> directory = File("PIANODIR.FIL");
  EXPECT_EQ(Text(song, kSongTitle1, 2 * kEntryTitleBytes), "SoXg 1          Yine two        ");
  EXPECT_EQ(Text(directory, DirectoryEntryOffset(1) + kEntryTitle1, 2 * kEntryTitleBytes), "SoXg 1          Yine two        ");
  EXPECT_EQ(Text(song, kSongName, kEntryNameBytes), "PIANO001FIL");
  EXPECT_EQ(song.size(), songs[0].bytes.size());

  // ESC in the confirmation changes nothing.
  TavikRun cancelled = Start("wait 800\nkey T\nwait 300\ntype ZZ\nkey RET\nwait 200\nkey RET\nwait 300\n"
                             "key ESC\nwait 800\nkey Q\n");
  EXPECT_EQ(cancelled.exitCode, 0);
  EXPECT_EQ(File("PIANO001.FIL"), song);
  EXPECT_EQ(File("PIANODIR.FIL"), directory);

  // Another instrument: only its directory entry changes (typing overwrites "Organ").
  TavikRun other = Start("wait 800\nkey ROLLDOWN\nwait 200\nkey ROLLDOWN\nwait 300\nkey T\nwait 300\n"
                         "type Bach\nkey RET\nwait 200\nkey RET\nwait 300\nkey RET\nwait 800\nkey Q\n");
  EXPECT_EQ(other.exitCode, 0);
  EXPECT_EQ(File("ORGAN.FIL"), organ);
  EXPECT_EQ(Text(File("PIANODIR.FIL"), DirectoryEntryOffset(3) + kEntryTitle1, kEntryTitleBytes), "Bachn           ");
}

// Backspace and Delete, which the original ignored, make a title shorter: "From a floppy" typed
// over "L. v. Beethoven" and the two letters left after it taken back is saved without them; on
// the second line DEL takes a kanji whole, and two steps on (the next kanji's two bytes) the blank.
TEST_F(RecordTitleRun, AShortenedTitleIsSavedWithoutLeftovers) {
  std::vector<FixtureSong> songs = {{"PIANO001.FIL", OneNoteSong(60, 300, "L. v. Beethoven", "\x89\x89\x91\x74 Ode")}};
  WriteSongFolder(Folder(), songs);
  TavikRun run = Start("wait 800\nkey T\nwait 300\ntype From a floppy\nkey RIGHT RIGHT BS BS\nkey RET\n"
                       "wait 200\nkey DEL RIGHT RIGHT DEL\nkey RET\nwait 300\nkey RET\nwait 800\nkey Q\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string titles = "From a floppy   \x91\x74" "Ode           ";
  EXPECT_EQ(Text(File("PIANO001.FIL"), kSongTitle1, 2 * kEntryTitleBytes), titles);
  EXPECT_EQ(Text(File("PIANODIR.FIL"), DirectoryEntryOffset(1) + kEntryTitle1, 2 * kEntryTitleBytes), titles);
}

TEST_F(RecordTitleRun, WriteProtectedDriveAsksRetryOrQuit) {
  std::vector<FixtureSong> songs = NumberedSongs(2);
  WriteSongFolder(Folder(), songs);
  std::vector<uint8_t> directory = File("PIANODIR.FIL");
  fs::path dialog = drive_.path().parent_path() / (drive_.path().filename().string() + "-dialog.png");
  const std::string save = "wait 800\nkey T\nwait 300\ntype New\nkey RET\nwait 200\nkey RET\nwait 300\nkey RET\n";

  // R tries again and the dialog comes back; without Q the program stays there.
  TavikRun retrying = Start(save + "wait 1000\nkey R\nwait 1000\nscreenshot " + dialog.string() + "\n", {}, true, 8);
  EXPECT_EQ(retrying.exitCode, 124);
  Screenshot shot = ReadScreenshot(dialog);
  fs::remove(dialog);
  ASSERT_TRUE(shot.valid());
  // The dialog box, colour 10 of the analog palette (red), covers (180, 160)..(459, 320).
  EXPECT_EQ(shot.At(190, 170), 0xFF0000u);
  EXPECT_EQ(shot.At(450, 310), 0xFF0000u);

  // Q: the save fails, and the program ends at the main loop's next check, with 1 and a line
  // that says what was not saved.
  TavikRun quit = Start(save + "wait 1000\nkey R\nwait 1000\nkey Q\n", {"--lang", "en"}, true, 20);
  EXPECT_EQ(quit.exitCode, 1) << quit.err;
  EXPECT_EQ(quit.err, "tavik: the titles were not saved: PIANO001.FIL could not be written\n");
  EXPECT_EQ(File("PIANO001.FIL"), songs[0].bytes);
  EXPECT_EQ(File("PIANODIR.FIL"), directory);

  // A recording on the protected drive: the dialog comes before the take (the note and RET are
  // not taken); Q records nothing.
  TavikRun record = Start("wait 800\nkey R\nwait 300\nkey RET\nwait 500\nmidi 90 3C 40\nwait 300\nkey RET\n"
                          "wait 1000\nkey Q\nwait 1000\nkey Q\n", {"--lang", "en"}, true, 20);
  EXPECT_EQ(record.exitCode, 1) << record.err;
  EXPECT_EQ(record.err, "tavik: nothing was recorded: PIANODIR.FIL cannot be written\n");
  EXPECT_FALSE(fs::exists(Folder() / "PIANO003.FIL"));
  EXPECT_EQ(File("PIANODIR.FIL"), directory);
}

}  // namespace
