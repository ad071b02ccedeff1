// The folder browser: its item list, the highlight over two columns, RET and ESC, the end in a
// folder that holds PIANODIR.FIL, and the start in the start path on every call.
#include "library/browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "tests/support/headless_machine.h"

namespace {

constexpr int kRet = 0x0D;
constexpr int kEsc = 0x1B;
constexpr int kUp = 0x3A00;
constexpr int kLeft = 0x3B00;
constexpr int kRight = 0x3C00;
constexpr int kDown = 0x3D00;

const char* const kPlayItem = "♪ 演 奏 ♪";
const char* const kParentItem = ".. 親DIR ..";

class BrowserTest : public ::testing::Test {
 protected:
  BrowserTest() { ResetAppState(); }
  ~BrowserTest() override { ResetAppState(); }

  void Folder(const std::string& path) { std::filesystem::create_directories(hm.driveC().path() / path); }
  void Songs(const std::string& path) { hm.driveC().Write(path + "/PIANODIR.FIL", std::vector<uint8_t>(6144, 0)); }

  // Runs the dialog with the keys given, one every 10 ms of machine time.
  int Browse(const char* startPath, const std::vector<int>& keys) {
    uint64_t at = hm.machine().Now_us();
    for (int key : keys) {
      at += 10000;
      uint8_t scan = key == kRet ? 0x1C : key == kEsc ? 0x00 : static_cast<uint8_t>(key >> 8);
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
  EXPECT_EQ(Browse("\\", {kDown, kLeft, kRight, kUp, 'x', kRet}), kRet);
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
  EXPECT_EQ(Browse("\\MUSIC", {kDown, kRet, kRet}), kRet);
  EXPECT_EQ(Items(), (std::vector<std::string>{kPlayItem, "MUSIC", "OTHER"}));
  EXPECT_EQ(Current(), "");

  // Opening a folder that holds PIANODIR.FIL ends the dialog at once, without listing it.
  EXPECT_EQ(Browse("\\MUSIC", {kDown, kDown, kDown, kRet}), kRet);
  EXPECT_EQ(Items(), (std::vector<std::string>{kPlayItem, kParentItem, "JAZZ", "POP"}));
  EXPECT_EQ(Current(), "MUSIC\\POP");
}

TEST_F(BrowserTest, EscapeGoesBackToTheFolderCurrentBeforeTheCall) {
  Folder("MUSIC/JAZZ/OLD");
  Folder("ELSEWHR");
  ASSERT_EQ(DosChangeFolder("\\ELSEWHR"), 0);
  // Into JAZZ, into OLD, up again, then ESC.
  EXPECT_EQ(Browse("\\MUSIC", {kDown, kDown, kRet, kDown, kDown, kRet, kDown, kRet, kEsc}), kEsc);
  EXPECT_EQ(Items(), (std::vector<std::string>{kPlayItem, kParentItem, "OLD"}));
  EXPECT_EQ(Current(), "ELSEWHR");
}

TEST_F(BrowserTest, EveryCallStartsInTheStartPath) {
  Folder("MUSIC/JAZZ");
  Folder("MUSIC/POP");
  EXPECT_EQ(Browse("\\MUSIC", {kDown, kDown, kRet, kRet}), kRet);
  EXPECT_EQ(Current(), "MUSIC\\JAZZ");
  EXPECT_EQ(Browse("\\MUSIC", {kRet}), kRet);
  EXPECT_EQ(Current(), "MUSIC");
  // A start path that no longer exists leaves the folder as it is.
  EXPECT_EQ(Browse("\\GONE", {kRet}), kRet);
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
      {14, {kDown, kDown, kDown, kDown, kDown, kRight, kRet}, "F05"},  // n = 15: 5 is not below 3
      {19, {kDown, kDown, kDown, kDown, kDown, kRight, kRet}, "F17"},  // n = 20: 5 -> 17
      {19, {kDown, kDown, kDown, kDown, kDown, kRight, kLeft, kRet}, "F05"},
      {19, {kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kRight, kRet}, "F08"},  // 8 is not below 8
      {30, {kLeft, kUp, kRight, kRight, kDown, kDown, kRet}, "F14"},  // 0 -> 12 -> 14
      {30, {kRight, kLeft, kLeft, kUp, kDown, kRet}, "F01"},
      {30, {kRight, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kRet}, ""},  // item 0
  };
  for (const Case& c : cases) {
    ResetAppState();
    HeadlessMachine fresh;
    for (int i = 1; i <= c.folders; ++i) {
      std::string name = (i < 10 ? "F0" : "F") + std::to_string(i);
      fresh.driveC().Write(name + "/PIANODIR.FIL", std::vector<uint8_t>(6144, 0));
    }
    uint64_t at = fresh.machine().Now_us();
    std::vector<int> keys = c.keys;
    keys.push_back(kEsc);  // ends a dialog that went astray instead of waiting for ever
    for (int key : keys) {
      at += 10000;
      uint8_t scan = key == kRet ? 0x1C : key == kEsc ? 0x00 : static_cast<uint8_t>(key >> 8);
      fresh.keys.Press(at, scan, static_cast<uint8_t>(key & 0xFF));
    }
    EXPECT_EQ(BrowseFolders("\\"), kRet);
    char folder[65];
    DosGetCurrentFolder(0, folder);
    EXPECT_STREQ(folder, c.opened) << c.folders;
    EXPECT_EQ(BrowserItemCount, c.folders + 1 > 24 ? 24 : c.folders + 1);
  }
}

TEST_F(BrowserTest, AtMost23FoldersAreListed) {
  for (int i = 1; i <= 30; ++i) Folder((i < 10 ? "F0" : "F") + std::to_string(i));
  // The last item (23, bottom of the right column) is reachable; down stops there.
  EXPECT_EQ(Browse("\\", {kRight, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown,
                          kDown, kDown, kRet, kRet}),
            kRet);
  EXPECT_EQ(Current(), "F23");
  // Back in the root: the list held F01..F23 only.
  EXPECT_EQ(Browse("\\", {kRet}), kRet);
  std::vector<std::string> items = Items();
  ASSERT_EQ(items.size(), 24u);
  EXPECT_EQ(items[1], "F01");
  EXPECT_EQ(items[23], "F23");
}

}  // namespace
