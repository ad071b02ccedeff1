// cmake --install into a fresh prefix: the desktop entry validates and starts the installed
// command on the installed demo songs; the icon is there in every size; the file types load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/app_fixtures.h"

namespace {

using namespace app_fixtures;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int Shell(const std::string& command, const fs::path& output) {
  const int status = std::system((command + " >" + ShellQuoted(output.string()) + " 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class InstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new TempFolder();
    const fs::path build = fs::path(TAVIK_BINARY).parent_path();
    installed_ = Shell("cmake --install " + ShellQuoted(build.string()) + " --prefix " +
                           ShellQuoted(prefix_->path().string()),
                       prefix_->path() / "install.log");
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(installed_, 0) << ReadText(Share().parent_path() / "install.log"); }
  static fs::path Share() { return prefix_->path() / "share"; }
  static inline TempFolder* prefix_ = nullptr;
  static inline int installed_ = -1;
};

TEST_F(InstallTest, TheDesktopEntryValidatesAndOpensTheDemoSongs) {
  const fs::path entry = Share() / "applications" / "tavik.desktop";
  ASSERT_TRUE(fs::exists(entry));
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
    const fs::path log = prefix_->path() / "validate.log";
    EXPECT_EQ(Shell("desktop-file-validate " + ShellQuoted(entry.string()), log), 0) << ReadText(log);
    EXPECT_EQ(ReadText(log), "");  // not even a hint
  }
  const std::string text = ReadText(entry);
  EXPECT_NE(text.find("\nIcon=tavik\n"), std::string::npos);
  EXPECT_NE(text.find("MimeType=application/x-tavik-song;application/x-tavik-disk-image;"), std::string::npos);
  const fs::path demo = Share() / "tavik" / "demo";
  EXPECT_TRUE(fs::exists(demo / "PIANODIR.FIL"));
  // Started without a file, the entry's command opens the demo folder of the prefix it was
  // configured for; the build was configured for another prefix, so only its shape is checked.
  EXPECT_NE(text.find("Exec=sh -c \"exec tavik \\\\\"\\\\${1:-/"), std::string::npos) << text;
  EXPECT_NE(text.find("/share/tavik/demo}\\\\\"\" tavik %f\n"), std::string::npos) << text;
}

TEST_F(InstallTest, TheIconComesInEverySizeAndAsAScalableImage) {
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const std::string edge = std::to_string(size);
    Screenshot icon = ReadScreenshot(Share() / "icons" / "hicolor" / (edge + "x" + edge) / "apps" / "tavik.png");
    ASSERT_TRUE(icon.valid());
    EXPECT_EQ(icon.width, size);
    EXPECT_EQ(icon.height, size);
    // Drawn, not blank: the middle of the top edge is the frame, the white keys lie below.
    EXPECT_NE(icon.At(size / 2, size / 10), icon.At(size / 8, size * 4 / 5));
  }
  EXPECT_TRUE(fs::exists(Share() / "icons" / "hicolor" / "scalable" / "apps" / "tavik.svg"));
}

TEST_F(InstallTest, TheFileTypesLoadIntoAMimeDatabase) {
  const fs::path mime = Share() / "mime";
  ASSERT_TRUE(fs::exists(mime / "packages" / "tavik.xml"));
  if (std::system("command -v update-mime-database >/dev/null 2>&1") != 0) GTEST_SKIP() << "no update-mime-database";
  const fs::path log = prefix_->path() / "mime.log";
  ASSERT_EQ(Shell("update-mime-database " + ShellQuoted(mime.string()), log), 0) << ReadText(log);
  const std::string globs = ReadText(mime / "globs2");
  for (const char* line : {"application/x-tavik-song:*.fil", "60:application/x-tavik-song-directory:pianodir.fil",
                           "application/x-tavik-disk-image:*.d88", "application/x-tavik-disk-image:*.fdi"}) {
    EXPECT_NE(globs.find(line), std::string::npos) << line << "\n" << globs;
  }
  EXPECT_NE(ReadText(mime / "magic").find("COM-ESEQ"), std::string::npos);
}

// The installed manual page formats at the 80 columns man gives it with not one warning (a
// table too wide for the line among them).
TEST_F(InstallTest, TheManualPageFormatsAtEightyColumnsWithoutAWarning) {
  const fs::path page = Share() / "man" / "man1" / "tavik.1";
  ASSERT_TRUE(fs::exists(page));
  const fs::path log = prefix_->path() / "groff.log";
  EXPECT_EQ(Shell("groff -t -man -Tutf8 -rLL=78n -z " + ShellQuoted(page.string()), log), 0);
  EXPECT_EQ(ReadText(log), "");
}

}  // namespace
