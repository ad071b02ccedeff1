// The folder browser dialog: lists the sub-folders of the folder shown, opens the one chosen, and
// ends by itself in a folder that holds a PIANODIR.FIL.
#include "library/browser.h"

#include <cstring>

#include "app/app_state.h"
#include "app/texts.h"
#include "library/song_files.h"
#include "machine/services.h"
#include "screen/dialogs.h"
#include "screen/text_renderer.h"

char BrowserItems[24][13];
int BrowserItemCount;

namespace {

constexpr int kItems = 24;
constexpr uint8_t kNormal = 0xD0;
constexpr uint8_t kHighlight = 0x0D;

char openingRecord[68];
char shownRecord[68];

uint16_t ItemPosition(int k) { return PlaneOffsetAt(8 * (28 + 20 * (k / 12)), 100 + 20 * (k % 12)); }

void DrawItem(int k, uint8_t colour) { DrawPaddedText(ItemPosition(k), BrowserItems[k], colour, 12); }

// Lists the current folder: item 0, then its sub-folders as the search returns them.
void ShowCurrentFolder() {
  ChangeFolder("", shownRecord);
  DrawText(PlaneOffsetAt(8 * 20, 60), Texts->browserHeader, kNormal);
  DrawPaddedText(PlaneOffsetAt(8 * 29, 60), shownRecord, kNormal, 30);
  BrowserItemCount = 1;
  DosFindData found;
  int result = DosFindFirst("*.*", kDosAttributeDirectory, found);
  while (result == 0 && BrowserItemCount < kItems) {
    if (found.attributes & kDosAttributeDirectory) {
      if (std::strcmp(found.name, "..") == 0) {
        std::strcpy(BrowserItems[BrowserItemCount++], Texts->browserParent);
      } else if (std::strcmp(found.name, ".") != 0) {
        std::strcpy(BrowserItems[BrowserItemCount++], found.name);
      }
    }
    result = DosFindNext(found);
  }
  for (int k = BrowserItemCount; k < kItems; ++k) BrowserItems[k][0] = '\0';
  for (int k = 0; k < kItems; ++k) DrawItem(k, kNormal);
}

// Moves the highlight until RET or ESC; returns the key (its low 8 bits) and leaves k on the item.
int SelectItem(int& k) {
  k = 0;
  for (;;) {
    DrawItem(k, kHighlight);
    int key = WaitKey();
    DrawItem(k, kNormal);
    if (key == kKeyDown) {
      if (k < BrowserItemCount - 1) ++k;
    } else if (key == kKeyUp) {
      if (k >= 1) --k;
    } else if (key == kKeyRight) {
      if (k < BrowserItemCount - 12) k += 12;
    } else if (key == kKeyLeft) {
      if (k >= 12) k -= 12;
    } else if ((key & 0xFF) == kKeyRet || (key & 0xFF) == kKeyEsc) {
      return key & 0xFF;
    }
  }
}

}  // namespace

int BrowseFolders(const char* startPath) {
  DrawDialogBox(140, 50, 500, 370, 13);
  std::strcpy(BrowserItems[0], Texts->browserPlay);
  ChangeFolder(startPath, openingRecord);
  for (;;) {
    ShowCurrentFolder();
    int k;
    if (SelectItem(k) == kKeyEsc) {
      RestoreFolder(openingRecord);
      return kKeyEsc;
    }
    if (k == 0) return kKeyRet;
    if (BrowserItems[k][0] == '.' && BrowserItems[k][1] == '.') {
      ChangeFolder("..", shownRecord);
    } else {
      ChangeFolder(BrowserItems[k], shownRecord);
    }
    DosFindData found;
    if (DosFindFirst("PIANODIR.FIL", kDosAttributeNormal, found) == 0) return kKeyRet;
  }
}

void ResetBrowserState() {
  std::memset(BrowserItems, 0, sizeof BrowserItems);
  BrowserItemCount = 0;
  std::memset(openingRecord, 0, sizeof openingRecord);
  std::memset(shownRecord, 0, sizeof shownRecord);
}
