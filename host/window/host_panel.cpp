/*
 * Keeps the settings panel as a flat list of rows built from the source's choices and the typed
 * path, and draws it into the frame in text cells. Keys, clicks and typed text move the cursor or
 * choose a row; a choice goes to the source, whose choices are then read again and the rows
 * rebuilt. Because a rebuild replaces all the rows but leaves the cursor's index alone, code that
 * may change their number calls Move(0) afterwards to put the cursor on a choosable row and scroll
 * it into view.
 */
#include "host/window/host_panel.h"

#include <algorithm>

namespace {

// The panel in text cells of the machine's half-width font, 8 x 16 pixels, inside a frame of
// the 80 x 25 screen.
constexpr int kCellWidth = 8, kCellHeight = 16;
constexpr int kLeft = 2, kTop = 1, kColumns = 76, kRows = 23;  // the frame, in cells
constexpr int kListTop = 2;                                    // the list's first row in it
// 23 rows less 5 leaves 18 for the list: rows 2 to 19 of the frame, with the status on row 21 and
// the help on row 22.
constexpr int kListRows = kRows - 5;                           // title, blank, list, blank, status, help
constexpr uint8_t kBackground[3] = {16, 24, 64}, kBorder[3] = {120, 150, 230};
constexpr uint8_t kText[3] = {230, 230, 230}, kHeader[3] = {255, 220, 120}, kDim[3] = {150, 160, 190};
constexpr uint8_t kCursorBack[3] = {120, 190, 255}, kCursorText[3] = {0, 0, 0};

// One byte a character for the half-width font: ASCII as it is, anything else as '?', a UTF-8
// sequence as one.
std::string Shown(const std::string& utf8, size_t width) {
  std::string shown;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x80 && (c & 0xC0) == 0x80) continue;  // a continuation byte
    shown += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  // The dots count towards the width, so at width 70 a longer text keeps 67 characters. The width
  // must be at least 3.
  if (shown.size() > width) shown = shown.substr(0, width - 3) + "...";
  return shown;
}

std::string FileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Fill(Frame& frame, int x, int y, int w, int h, const uint8_t colour[3]) {
  // Clipping to the frame keeps a rectangle that reaches past an edge from writing outside the
  // pixel buffer.
  for (int row = std::max(0, y); row < std::min(Frame::kHeight, y + h); ++row)
    for (int col = std::max(0, x); col < std::min(Frame::kWidth, x + w); ++col)
      std::copy(colour, colour + 3, &frame.rgb[(row * Frame::kWidth + col) * 3]);
}

void DrawText(Frame& frame, FontSource* fonts, int column, int row, const std::string& text,
              const uint8_t colour[3]) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t pattern[16] = {};
    // A glyph the font lacks leaves its cell as it was, and the next character still lands in its
    // own column.
    if (fonts == nullptr || !fonts->Half16(static_cast<uint8_t>(text[i]), pattern)) continue;
    const int x0 = (column + static_cast<int>(i)) * kCellWidth, y0 = row * kCellHeight;
    for (int y = 0; y < kCellHeight; ++y)
      for (int x = 0; x < kCellWidth; ++x)
        if (pattern[y] & (0x80 >> x)) Fill(frame, x0 + x, y0 + y, 1, 1, colour);
  }
}

}  // namespace

void HostPanel::Open() {
  open_ = true;
  choices_ = source_.Choices();
  Build();
  // The cursor starts on what is in use as the output.
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].current && rows_[i].section == HostPanelSection::kOutput) cursor_ = static_cast<int>(i);
  // A step of 0 moves the cursor only if its row cannot be chosen, and scrolls it into view. This
  // also covers the case where no output is marked as in use.
  Move(0);
}

void HostPanel::Refresh() {
  // This has to be a copy, because Build clears rows_. If the entry is gone, the cursor keeps its
  // index and Move(0) finds a choosable row near it.
  const Row was = rows_.empty() ? Row{} : rows_[cursor_];
  choices_ = source_.Choices();
  Build();
  // The cursor stays on the same entry when it is still there (a port may have gone).
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].kind == was.kind && rows_[i].section == was.section && rows_[i].value == was.value)
      cursor_ = static_cast<int>(i);
  Move(0);
}

// Rebuilds the rows from choices_ and path_ alone, without asking the source. The path line comes
// last, which Text relies on to find it.
void HostPanel::Build() {
  rows_.clear();
  auto header = [&](HostPanelSection section, const char* text) {
    // A blank row separates the sections, so the first header gets none.
    if (!rows_.empty()) rows_.push_back({Row::Kind::kBlank, section, {}, {}});
    rows_.push_back({Row::Kind::kHeader, section, {}, text});
  };
  auto entry = [&](HostPanelSection section, const std::string& value, const std::string& text,
                   const std::string& current) {
    rows_.push_back({Row::Kind::kEntry, section, value, text, value == current});
  };
  header(HostPanelSection::kOutput, "MIDI out");
  for (const std::string& out : choices_.outputs)
    entry(HostPanelSection::kOutput, out,
          out == "synth"  ? "synth (the built-in synth, " + FileName(choices_.soundfont) + ")"
          : out == "none" ? "none (nothing sounds)"
                          : out,
          choices_.output);
  header(HostPanelSection::kInput, "MIDI in (recording)");
  for (const std::string& in : choices_.inputs) entry(HostPanelSection::kInput, in, in, choices_.input);
  header(HostPanelSection::kSoundfont, "Sound font (the synth's; or type a file's path)");
  bool installed = false;
  for (const std::string& font : choices_.soundfonts) {
    entry(HostPanelSection::kSoundfont, font, font, choices_.soundfont);
    installed |= font == choices_.soundfont;
  }
  // A font in use that is not among the installed ones, such as one given by its path, gets a row
  // of its own so that the mark for what is in use has somewhere to go.
  if (!installed && !choices_.soundfont.empty())
    entry(HostPanelSection::kSoundfont, choices_.soundfont, choices_.soundfont, choices_.soundfont);
  rows_.push_back({Row::Kind::kPath, HostPanelSection::kSoundfont, path_, "path: " + path_ + "_"});
}

// Moves by step rows, clamped to the list, and then passes over headers and blanks in the same
// direction. From the first entry, on row 1, a step of -1 lands on the header at row 0 and runs
// off the top, so the second search starts from the cursor and leaves it on row 1.
void HostPanel::Move(int step) {
  if (rows_.empty()) return;
  cursor_ = std::clamp(cursor_, 0, static_cast<int>(rows_.size()) - 1);
  // A step of 0 searches downwards, so a cursor left on a header goes to the entry below it.
  const int direction = step < 0 ? -1 : 1;
  int at = cursor_ + step;
  auto choosable = [&](int row) { return rows_[row].kind == Row::Kind::kEntry || rows_[row].kind == Row::Kind::kPath; };
  at = std::clamp(at, 0, static_cast<int>(rows_.size()) - 1);
  while (at >= 0 && at < static_cast<int>(rows_.size()) && !choosable(at)) at += direction;
  if (at < 0 || at >= static_cast<int>(rows_.size())) {
    at = cursor_;  // nothing choosable that way: look the other way from where the cursor is
    while (at >= 0 && at < static_cast<int>(rows_.size()) && !choosable(at)) at -= direction;
  }
  if (at >= 0 && at < static_cast<int>(rows_.size())) cursor_ = at;
  // Scrolling up keeps one row above the cursor in view, which for a section's first entry is its
  // header.
  if (cursor_ < top_ + 1) top_ = std::max(0, cursor_ - 1);  // its header in sight where it can be
  // With 18 rows shown from row 0, a cursor on row 18 moves the top to row 1 and so becomes the
  // last row shown.
  if (cursor_ >= top_ + kListRows) top_ = cursor_ - kListRows + 1;
}

void HostPanel::ChooseRow(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  const Row& chosen = rows_[row];
  if (chosen.kind == Row::Kind::kEntry) source_.Choose(chosen.section, chosen.value);
  if (chosen.kind == Row::Kind::kPath && !path_.empty()) source_.Choose(HostPanelSection::kSoundfont, path_);
  // This comes last because chosen refers into rows_, which Refresh rebuilds. It also picks up the
  // source's new status; an empty path line asks for nothing but still refreshes.
  Refresh();
}

void HostPanel::Key(PanelKey key) {
  switch (key) {
    case PanelKey::kUp: Move(-1); break;
    case PanelKey::kDown: Move(1); break;
    case PanelKey::kPageUp: Move(-kListRows / 2); break;
    case PanelKey::kPageDown: Move(kListRows / 2); break;
    case PanelKey::kEnter: ChooseRow(cursor_); break;
    case PanelKey::kClose: Close(); break;
    case PanelKey::kBackspace:
      if (!path_.empty()) path_.pop_back();
      // The number of rows does not depend on the path, so the cursor stays valid without a Move.
      Build();
      break;
  }
}

void HostPanel::Text(const std::string& utf8) {
  path_ += utf8;
  Build();
  // Typing jumps to the path line from wherever the cursor was, so Enter then chooses the typed
  // path.
  cursor_ = static_cast<int>(rows_.size()) - 1;
  Move(0);
}

void HostPanel::Click(int x, int y) {
  // Turns the pixel into an index into rows_. With top_ at 0, y = 70 is in text row 4, less 1 for
  // the frame and 2 for the list's start, which gives row 1.
  const int row = y / kCellHeight - kTop - kListTop + top_;
  const int column = x / kCellWidth;
  if (column < kLeft || column >= kLeft + kColumns || row < top_ || row >= top_ + kListRows) return;
  // Headers, blanks and the space below a short list ignore the click, so the cursor never rests
  // on a row that cannot be chosen.
  if (row >= static_cast<int>(rows_.size()) || rows_[row].kind == Row::Kind::kHeader ||
      rows_[row].kind == Row::Kind::kBlank)
    return;
  cursor_ = row;
  ChooseRow(row);
}

void HostPanel::Wheel(int steps) {
  // Only the view scrolls, and the cursor may leave it until the next Move. With 25 rows top_
  // stops at 7, and a list that fits stays at 0.
  top_ = std::clamp(top_ - steps, 0, std::max(0, static_cast<int>(rows_.size()) - kListRows));
}

void HostPanel::Draw(Frame& frame, FontSource* fonts) const {
  if (!open_) return;
  const int x = kLeft * kCellWidth, y = kTop * kCellHeight;
  // The border is a rectangle 2 pixels larger on each side, and the background drawn over it
  // leaves just the rim, so the order matters.
  Fill(frame, x - 2, y - 2, kColumns * kCellWidth + 4, kRows * kCellHeight + 4, kBorder);
  Fill(frame, x, y, kColumns * kCellWidth, kRows * kCellHeight, kBackground);
  DrawText(frame, fonts, kLeft + 1, kTop, "tavik host settings - the program plays on", kHeader);
  for (int i = 0; i < kListRows && top_ + i < static_cast<int>(rows_.size()); ++i) {
    const Row& row = rows_[top_ + i];
    const int line = kTop + kListTop + i;
    if (row.kind == Row::Kind::kHeader) {
      DrawText(frame, fonts, kLeft + 1, line, row.text, kHeader);
      continue;
    }
    if (row.kind == Row::Kind::kBlank) continue;
    const bool underCursor = top_ + i == cursor_;
    if (underCursor) Fill(frame, x + kCellWidth, line * kCellHeight, (kColumns - 2) * kCellWidth, kCellHeight, kCursorBack);
    const std::string mark = row.current ? "* " : "  ";
    // The mark takes 2 cells and the text at most 70, which ends the line inside the highlighted
    // bar.
    DrawText(frame, fonts, kLeft + 2, line, mark + Shown(row.text, kColumns - 6),
             underCursor ? kCursorText : kText);
  }
  if (top_ + kListRows < static_cast<int>(rows_.size()))
    DrawText(frame, fonts, kLeft + kColumns - 8, kTop + kListTop + kListRows - 1, "(more)", kDim);
  DrawText(frame, fonts, kLeft + 1, kTop + kRows - 2, Shown(choices_.status, kColumns - 2), kText);
  DrawText(frame, fonts, kLeft + 1, kTop + kRows - 1,
           "Up/Down and Enter, or a click: choose (* in use). F12 or Esc: close", kDim);
}
