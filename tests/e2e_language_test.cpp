// The program's texts in both languages through the real binary: chosen by the locale
// (LC_ALL, then LC_MESSAGES, then LANG) or by --lang; the console texts on standard output and
// the dialogs read back from screenshots.
#include <gtest/gtest.h>

#include "tests/app_fixtures.h"
#include "tests/screen_text.h"
#include "tests/support/usage_text.h"

namespace {

using namespace app_fixtures;

// Holds only the text after the banner; StartUpTextsFollowTheLocaleOrTheOption puts the banner in
// front. The comparison there is exact, so every space and line break here counts.
std::string EnglishUsageUtf8() {
  return "\n"
         "  Piano player: record/play\n"
         "\n"
         "  Usage   :  TAVIK path      [/options] (record/play)\n"
         "             TAVIK song-file [/options] (play one song)\n"
         "  Options :  /In   connection  0=MIDI-I/F 3=RS-232C\n"
         "             /Cnn  output channel  1-16\n"
         "             /Gn   screen mode  0:analog RGB 1:mono LCD 2:digital RGB\n"
         "             /An   auto-play mode  0-4\n"
         "             /ON   MIDI record monitor on\n"
         "             /K    keep tempo, key and volume from song to song\n";
}

// Ends in an empty line because the expected message is appended to it directly.
const char kEnglishBanner[] =
    "TAVIK.EXE  Version 2.32  Piano player: record/play (C) tavik developers\n\n";

// How a run is told its language: locale variables, host options, or both.
struct LanguageChoice {
  const char* what;
  // NAME=value entries handed to the run as they stand. The "no locale at all" row sets HOME
  // alone, so none of the three locale variables is among them.
  std::vector<std::string> environment;
  std::vector<std::string> hostOptions;
  // The expected outcome, never passed to the program: it only selects which texts the tests
  // compare against.
  bool japanese;
};

// DialogsSpeakTheChosenLanguage picks rows 0, 3, 7 and 8 by index, so a row added anywhere but at
// the end changes which choices that test covers.
const LanguageChoice kChoices[] = {
    {"LANG=ja_JP.UTF-8", {"LANG=ja_JP.UTF-8"}, {}, true},
    {"LC_ALL=ja_JP.UTF-8 over LANG=en_US", {"LC_ALL=ja_JP.UTF-8", "LANG=en_US.UTF-8"}, {}, true},
    {"LC_MESSAGES=ja over LANG=de_DE", {"LC_MESSAGES=ja_JP.eucJP", "LANG=de_DE.UTF-8"}, {}, true},
    {"LC_ALL=C over LANG=ja_JP", {"LC_ALL=C", "LANG=ja_JP.UTF-8"}, {}, false},
    {"LANG=de_DE.UTF-8", {"LANG=de_DE.UTF-8"}, {}, false},
    {"LANG=POSIX", {"LANG=POSIX"}, {}, false},
    {"no locale at all", {"HOME=/nonexistent"}, {}, false},
    {"--lang en over LANG=ja_JP", {"LANG=ja_JP.UTF-8"}, {"--lang", "en"}, false},
    {"--lang=ja over LC_ALL=C", {"LC_ALL=C"}, {"--lang=ja"}, true},
};

class LanguageRun : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts with its own drive folder
  // holding two songs; the runs within one test share it.
  void SetUp() override { WriteSongFolder(drive_.path() / "SONGS", NumberedSongs(2)); }
  // Starts the program with the fixture's folder as drive D. The choice supplies the environment
  // and its own host options; hostOptions adds what a single case needs, such as a second drive.
  TavikRun Run(const LanguageChoice& choice, std::vector<std::string> dosArguments,
               const std::string& keys = "", std::vector<std::string> hostOptions = {}) {
    RunOptions options;
    options.environment = choice.environment;
    options.hostOptions = {"--drive", "D=" + drive_.path().string()};
    // Host options are joined in a fixed order: the drive, the choice's, then the case's. For
    // "--lang en over LANG=ja_JP" with the memory case that gives --drive D=..., --lang en,
    // --memory 69.
    options.hostOptions.insert(options.hostOptions.end(), choice.hostOptions.begin(),
                               choice.hostOptions.end());
    options.hostOptions.insert(options.hostOptions.end(), hostOptions.begin(), hostOptions.end());
    options.dosArguments = std::move(dosArguments);
    options.keys = keys;
    options.timeout_s = 30;
    return RunTavikWith(options);
  }
  // The host path of a picture in the root of drive D, beside the song folders. The dialog test
  // uses the same names for every choice, so a picture has to be read before the next choice's run
  // writes over it.
  std::string Shot(const std::string& name) const { return (drive_.path() / name).string(); }
  TempFolder drive_;
};

TEST_F(LanguageRun, StartUpTextsFollowTheLocaleOrTheOption) {
  for (const LanguageChoice& choice : kChoices) {
    SCOPED_TRACE(choice.what);
    const std::string banner = choice.japanese ? Banner() : kEnglishBanner;
    struct Case {
      std::vector<std::string> dosArguments;
      std::vector<std::string> hostOptions;
      std::string japanese, english;
    };
    // Each case stops the program at start-up, so no key script is needed: no arguments, channel
    // 17 where 16 is the highest, a path that was not created, no board, and too little memory.
    // The \a is part of the expected output, and not every message has one.
    const Case cases[] = {
        {{}, {}, UsageTextUtf8(), EnglishUsageUtf8()},
        {{"D:\\SONGS", "/C17"}, {}, Utf8(u8"ｵﾌﾟｼｮﾝが違います\n\a"), "Invalid option\n\a"},
        {{"D:\\NOWHERE"}, {}, Utf8(u8"ﾊﾟｽ名が違います\n"), "Invalid path name\n"},
        {{"D:\\SONGS", "/I0"}, {"--no-board"}, Utf8(u8"I/F の準備ができていません\n\a"),
         "The MIDI interface is not ready\n\a"},
        {{"D:\\SONGS"}, {"--memory", "69"}, Utf8(u8"メモリが足りません"), "Not enough memory"},
    };
    for (const Case& c : cases) {
      // Calling back() on an empty vector is undefined, so the case without arguments needs a
      // label of its own.
      SCOPED_TRACE(c.dosArguments.empty() ? "(no path)" : c.dosArguments.back());
      TavikRun run = Run(choice, c.dosArguments, "", c.hostOptions);
      EXPECT_EQ(run.exitCode, 1) << run.err;
      // An exact match, so any extra output fails as well. For D:\NOWHERE under LANG=de_DE.UTF-8
      // the whole output must be kEnglishBanner followed by "Invalid path name\n".
      EXPECT_EQ(run.out, banner + (choice.japanese ? c.japanese : c.english));
    }
  }
}

TEST_F(LanguageRun, HelpStaysEnglishInAJapaneseLocale) {
  // Built by hand instead of through Run(), which would add a --drive option and require a
  // LanguageChoice.
  RunOptions options;
  options.environment = {"LANG=ja_JP.UTF-8"};
  options.hostOptions = {"--help"};
  TavikRun run = RunTavikWith(options);
  EXPECT_EQ(run.exitCode, 0);
  // Only the opening and the --lang entry are compared, so other help lines can change without
  // breaking this test.
  EXPECT_TRUE(run.out.starts_with("usage: tavik [HOST OPTIONS]")) << run.out;
  EXPECT_NE(run.out.find("--lang ja|en"), std::string::npos);
}

TEST_F(LanguageRun, AnUnknownLanguageIsRefused) {
  RunOptions options;
  options.hostOptions = {"--lang", "fr"};
  options.dosArguments = {"SONGS"};
  TavikRun run = RunTavikWith(options);
  // A bad host option gives 2, distinct from the 1 of the start-up errors above.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "tavik: bad value for --lang: 'fr' (expected ja or en)\n");
}

// A text of each language at a place on the screen.
struct Placed {
  // The position in screen pixels passed to ShowsText, the same for both languages: a translation
  // has to start where the other text does.
  int x, y;
  const char* japanese;
  const char* english;
};

// Checks one picture against the column of the chosen language. Failures do not stop the loop, so
// one run reports every text that is wrong on that screen.
void ExpectShown(const Screenshot& shot, bool japanese, const std::vector<Placed>& texts) {
  for (const Placed& t : texts) {
    const char* text = japanese ? t.japanese : t.english;
    // The English text labels a failure in either language, which tells the reader which entry was
    // being looked for.
    EXPECT_TRUE(ShowsText(shot, t.x, t.y, text)) << t.english;
  }
}

TEST_F(LanguageRun, DialogsSpeakTheChosenLanguage) {
  // A read-only copy for the disk error, a folder without a directory for the question.
  WriteSongFolder(drive_.path() / "LOCKED", NumberedSongs(1));
  // The songs go one level down, so BARE itself holds nothing but the folder INNER.
  WriteSongFolder(drive_.path() / "BARE" / "INNER", NumberedSongs(1), false);
  // A separate folder, because it is mounted as drive E with :ro while drive D stays writable.
  TempFolder locked;
  WriteSongFolder(locked.path(), NumberedSongs(1));
  // Each language is reached once through the locale (rows 0 and 3) and once through --lang
  // against a contrary locale (rows 8 and 7). Three runs per choice are slow, so the other rows
  // are left to the start-up test.
  for (const LanguageChoice& choice : {kChoices[0], kChoices[3], kChoices[7], kChoices[8]}) {
    SCOPED_TRACE(choice.what);
    const bool ja = choice.japanese;

    // The main screen, the key menu, the record number, the title editor's confirmation.
    TavikRun menus = Run(choice, {"D:\\SONGS", "/A0"},
                         "wait 800\nscreenshot " + Shot("main.png") + "\nkey ESC\nwait 300\nscreenshot " +
                             Shot("keys.png") + "\nkey ESC\nwait 300\nkey R\nwait 300\nscreenshot " +
                             Shot("record.png") + "\nkey ESC\nwait 300\nkey T\nwait 200\nkey RET\nwait 200\n"
                             "key RET\nwait 300\nscreenshot " + Shot("title.png") + "\nkey ESC\nwait 300\nkey Q\n");
    // The script leaves each screen with ESC before opening the next, and the final Q must arrive
    // at the main screen for the run to end with 0.
    EXPECT_EQ(menus.exitCode, 0) << menus.err;
    // These labels are the same in both languages, so this checks that the main screen came up,
    // not which language it uses.
    ExpectShown(ReadScreenshot(Shot("main.png")), ja,
                {{104, 126, "ch", "ch"}, {152, 126, "tempo", "tempo"}, {304, 126, "sound", "sound"}});
    ExpectShown(ReadScreenshot(Shot("keys.png")), ja,
                {{240, 220, "■ 操作キー ■", "■ Commands ■"},
                 {96, 260, "P:演奏", "P:Play"},
                 {160, 260, "A:自動", "A:Auto"},
                 {224, 260, "R:録音", "R:Rec"},
                 {288, 260, "T:ﾀｲﾄﾙ", "T:Title"},
                 {352, 260, "D:ﾃﾞｨﾚｸﾄﾘｰ", "D:Folder"},
                 {448, 260, "Q:終了", "Q:Quit"}});
    // These two lines also stay in English under a Japanese choice.
    ExpectShown(ReadScreenshot(Shot("record.png")), ja,
                {{296, 40, "[space] : START ", "[space] : START "},
                 {296, 60, " [ESC]  : BREAK ", " [ESC]  : BREAK "}});
    ExpectShown(ReadScreenshot(Shot("title.png")), ja,
                {{264, 220, "[RET] ･･･ 実行", "[RET] ･･･ Save"},
                 {264, 250, "[ESC] ･･･ 中断", "[ESC] ･･･ Cancel"}});

    // A title saved to a write-protected disk: the disk error dialog; Q ends the run.
    TavikRun disk = Run(choice, {"E:\\", "/A0"},
                        "wait 800\nkey T\nwait 200\nkey RET\nwait 200\nkey RET\nwait 200\nkey RET\n"
                        "wait 500\nscreenshot " + Shot("disk.png") + "\nkey Q\n",
                        {"--drive", "E=" + locked.path().string() + ":ro"});
    // The script presses RET once more than the menus run did: that run stopped at the
    // confirmation, while this one accepts it and so attempts the write that the read-only drive
    // refuses.
    ExpectShown(ReadScreenshot(Shot("disk.png")), ja,
                {{240, 200, "ディスクが異常です！", "Disk error!"},
                 {240, 240, "  [R] ･･･ 再挑戦", "  [R] ･･･ Retry"},
                 {240, 260, "  [Q] ･･･ 中  断", "  [Q] ･･･ Abort"}});

    // A folder without a directory: the browser, then the question; N ends the run.
    TavikRun bare = Run(choice, {"D:\\BARE", "/A0"},
                        "wait 800\nscreenshot " + Shot("browser.png") + "\nkey RET\nwait 500\nscreenshot " +
                            Shot("question.png") + "\nkey N\n");
    // Declining with N counts as a normal end, 0, unlike the start-up errors, which give 1.
    EXPECT_EQ(bare.exitCode, 0) << bare.err;
    // Both pictures come from the one run: this one was taken before RET, the question after it.
    ExpectShown(ReadScreenshot(Shot("browser.png")), ja,
                {{160, 60, "ﾃﾞｨﾚｸﾄﾘｰ", "Folder"}, {224, 100, "♪ 演 奏 ♪", "♪ Play ♪"},
                 {224, 120, ".. 親DIR ..", ".. parent .."}});
    ExpectShown(ReadScreenshot(Shot("question.png")), ja,
                {{240, 180, "PIANODIR.FIL がありません", "PIANODIR.FIL is missing"},
                 {240, 200, "     作成しますか", "     Create it?"},
                 {240, 240, "  [Y] ･･･ 作  成", "  [Y] ･･･ Create"},
                 {240, 260, "  [N] ･･･ 中  断", "  [N] ･･･ Abort"}});
  }
}

}  // namespace
