// The folder browser: its item list, the highlight over two columns, RET and ESC, the end in a
// folder that holds PIANODIR.FIL, and the start in the start path on every call.
#include "library/browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "formats/directory_layout.h"
#include "tests/support/headless_machine.h"

namespace {

const char* const kPlayItem = "♪ 演 奏 ♪";
const char* const kParentItem = ".. 親DIR ..";

class BrowserTest : public ::testing::Test {
 protected:
  BrowserTest() { ResetProgramState(); }
  ~BrowserTest() override { ResetProgramState(); }

  void Folder(const std::string& path) { std::filesystem::create_directories(hm.driveC().path() / path); }
  void Songs(const std::string& path) { hm.driveC().Write(path + "/PIANODIR.FIL", std::vector<uint8_t>(kDirectoryBytes, 0)); }

  // Runs the dialog with the keys given, one every 10 ms of machine time.
  int Browse(const char* startPath, const std::vector<int>& keys) {
    uint64_t at = hm.machine().Now_us();
    for (int key : keys) {
      at += 10000;
      uint8_t scan = key == kKeyRet ? kScanReturn : key == kKeyEsc ? kScanEsc : static_cast<uint8_t>(key >> 8);
      hm.keys.Press(at, scan, static_cast<uint8_t>(key & 0xFF));
    }
    return BrowseFolders(startPath);
  }
  std::vector<std::string> Items() {
    std::vector<std::string> items;
    for (int k = 0; k < BrowserItemCount; ++k) items.emplace_back(BrowserItems[k]);
    for (int k = BrowserItemCount; k < 24; ++k) EXPECT_STREQ(BrowserItems[k], "") << k;
    return items;
  }
  std::string Current() {
    char buffer[65];
    EXPECT_EQ(DosGetCurrentFolder(0, buffer), 0);
    return buffer;
  }

  HeadlessMachine hm;
};

TEST_F(BrowserTest, RootWithoutFoldersShowsOnlyThePlayItem) {
  hm.driveC().Write("README.TXT", {1});
  EXPECT_EQ(Browse("\\", {kKeyDown, kKeyLeft, kKeyRight, kKeyUp, 'x', kKeyRet}), kKeyRet);
  EXPECT_EQ(Items(), std::vector<std::string>{kPlayItem});
  EXPECT_EQ(Current(), "");
}

TEST_F(BrowserTest, ListsFoldersWithTheParentFirstAndOpensThem) {
  Folder("MUSIC/JAZZ");
  Folder("MUSIC/POP");
  hm.driveC().Write("MUSIC/NOTES.TXT", {1});  // files are not listed
  Folder("OTHER");
  Songs("MUSIC/POP");

  // RET on ".." shows the root; RET on item 0 ends there.
  EXPECT_EQ(Browse("\\MUSIC", {kKeyDown, kKeyRet, kKeyRet}), kKeyRet);
  EXPECT_EQ(Items(), (std::vector<std::string>{kPlayItem, "MUSIC", "OTHER"}));
  EXPECT_EQ(Current(), "");

  // Opening a folder that holds PIANODIR.FIL ends the dialog at once, without listing it.
  EXPECT_EQ(Browse("\\MUSIC", {kKeyDown, kKeyDown, kKeyDown, kKeyRet}), kKeyRet);
  EXPECT_EQ(Items(), (std::vector<std::string>{kPlayItem, kParentItem, "JAZZ", "POP"}));
  EXPECT_EQ(Current(), "MUSIC\\POP");
}

TEST_F(BrowserTest, EscapeGoesBackToTheFolderCurrentBeforeTheCall) {
  Folder("MUSIC/JAZZ/OLD");
  Folder("ELSEWHR");
  ASSERT_EQ(DosChangeFolder("\\ELSEWHR"), 0);
  // Into JAZZ, into OLD, up again, then ESC.
  EXPECT_EQ(Browse("\\MUSIC", {kKeyDown, kKeyDown, kKeyRet, kKeyDown, kKeyDown, kKeyRet, kKeyDown, kKeyRet, kKeyEsc}), kKeyEsc);
  EXPECT_EQ(Items(), (std::vector<std::string>{kPlayItem, kParentItem, "OLD"}));
  EXPECT_EQ(Current(), "ELSEWHR");
}

TEST_F(BrowserTest, EveryCallStartsInTheStartPath) {
  Folder("MUSIC/JAZZ");
  Folder("MUSIC/POP");
  EXPECT_EQ(Browse("\\MUSIC", {kKeyDown, kKeyDown, kKeyRet, kKeyRet}), kKeyRet);
  EXPECT_EQ(Current(), "MUSIC\\JAZZ");
  EXPECT_EQ(Browse("\\MUSIC", {kKeyRet}), kKeyRet);
  EXPECT_EQ(Current(), "MUSIC");
  // A start path that no longer exists leaves the folder as it is.
  EXPECT_EQ(Browse("\\GONE", {kKeyRet}), kKeyRet);
  EXPECT_EQ(Current(), "MUSIC");
}

// The highlight moves down and up one column of 12 and across to the other column.
TEST(Browser, ArrowsMoveOverTwoColumns) {
  struct Case {
    int folders;  // F01, F02, ... in the root, each with a PIANODIR.FIL
    std::vector<int> keys;
    const char* opened;
  };
  const std::vector<Case> cases = {
      {14, {kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyRight, kKeyRet}, "F05"},  // n = 15: 5 is not below 3
      {19, {kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyRight, kKeyRet}, "F17"},  // n = 20: 5 -> 17
      {19, {kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyRight, kKeyLeft, kKeyRet}, "F05"},
      {19, {kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyRight, kKeyRet}, "F08"},  // 8 is not below 8
      {30, {kKeyLeft, kKeyUp, kKeyRight, kKeyRight, kKeyDown, kKeyDown, kKeyRet}, "F14"},  // 0 -> 12 -> 14
      {30, {kKeyRight, kKeyLeft, kKeyLeft, kKeyUp, kKeyDown, kKeyRet}, "F01"},
      {30, {kKeyRight, kKeyUp, kKeyUp, kKeyUp, kKeyUp, kKeyUp, kKeyUp, kKeyUp, kKeyUp, kKeyUp, kKeyUp, kKeyUp, kKeyUp, kKeyUp, kKeyRet}, ""},  // item 0
  };
  for (const Case& c : cases) {
    ResetProgramState();
    HeadlessMachine fresh;
    for (int i = 1; i <= c.folders; ++i) {
      std::string name = (i < 10 ? "F0" : "F") + std::to_string(i);
      fresh.driveC().Write(name + "/PIANODIR.FIL", std::vector<uint8_t>(kDirectoryBytes, 0));
    }
    uint64_t at = fresh.machine().Now_us();
    std::vector<int> keys = c.keys;
    keys.push_back(kKeyEsc);  // ends a dialog that went astray instead of waiting for ever
    for (int key : keys) {
      at += 10000;
      uint8_t scan = key == kKeyRet ? kScanReturn : key == kKeyEsc ? kScanEsc : static_cast<uint8_t>(key >> 8);
      fresh.keys.Press(at, scan, static_cast<uint8_t>(key & 0xFF));
    }
    EXPECT_EQ(BrowseFolders("\\"), kKeyRet);
    char folder[65];
    DosGetCurrentFolder(0, folder);
    EXPECT_STREQ(folder, c.opened) << c.folders;
    EXPECT_EQ(BrowserItemCount, c.folders + 1 > 24 ? 24 : c.folders + 1);
  }
}

TEST_F(BrowserTest, AtMost23FoldersAreListed) {
  for (int i = 1; i <= 30; ++i) Folder((i < 10 ? "F0" : "F") + std::to_string(i));
  // The last item (23, bottom of the right column) is reachable; down stops there.
  EXPECT_EQ(Browse("\\", {kKeyRight, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown,
                          kKeyDown, kKeyDown, kKeyRet, kKeyRet}),
            kKeyRet);
  EXPECT_EQ(Current(), "F23");
  // Back in the root: the list held F01..F23 only.
  EXPECT_EQ(Browse("\\", {kKeyRet}), kKeyRet);
  std::vector<std::string> items = Items();
  ASSERT_EQ(items.size(), 24u);
  EXPECT_EQ(items[1], "F01");
  EXPECT_EQ(items[23], "F23");
}

}  // namespace
