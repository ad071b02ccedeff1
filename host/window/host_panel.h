// The host panel (F12 in the window): the MIDI output, the MIDI input and the synth's sound font,
// chosen while the program runs. It is drawn over the machine's picture by the window thread and
// takes the keys and the mouse while it is open; the program sees none of it, and its clock runs
// on. What can be chosen, and what a choice does, comes from a HostPanelSource that the command
// gives the window (the window sees no instrument).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/host_interfaces.h"

enum class HostPanelSection { kOutput, kInput, kSoundfont };

struct HostPanelChoices {
  std::vector<std::string> outputs;     // "synth", the output ports by name, "none"
  std::vector<std::string> inputs;      // "none", then the input ports by name
  std::vector<std::string> soundfonts;  // the installed fonts, best first
  std::string output, input, soundfont;  // what is in use
  std::string status;                   // what the last choice came to, one line
};

class HostPanelSource {
 public:
  virtual ~HostPanelSource() = default;
  // On the window's thread: when the panel opens, and about once a second while it is open (so
  // a port plugged in meanwhile shows).
  virtual HostPanelChoices Choices() = 0;
  // On the window's thread, returning at once: the change is made elsewhere, and Choices()
  // tells how it went.
  virtual void Choose(HostPanelSection section, const std::string& value) = 0;
};

// The panel's keys, from whatever the window's keyboard gives.
enum class PanelKey { kUp, kDown, kPageUp, kPageDown, kEnter, kClose, kBackspace };

class HostPanel {
 public:
  explicit HostPanel(HostPanelSource& source) : source_(source) {}

  bool open() const { return open_; }
  void Open();
  void Close() { open_ = false; }
  // Asks the source again (the window thread, about once a second while open).
  void Refresh();

  void Key(PanelKey key);
  // Printable text typed: it goes to the sound font's path line, which it selects.
  void Text(const std::string& utf8);
  // A click at a pixel of the 640 x 400 picture: the row under it is chosen.
  void Click(int x, int y);
  void Wheel(int steps);

  // Draws the panel over the machine's picture.
  void Draw(Frame& frame, FontSource* fonts) const;

  // The rows as drawn (for the tests): a header, an entry, the path line or a blank.
  struct Row {
    enum class Kind { kHeader, kEntry, kPath, kBlank } kind;
    HostPanelSection section;
    std::string value;  // what choosing the row asks for
    std::string text;   // what the row shows
    bool current = false;
  };
  const std::vector<Row>& rows() const { return rows_; }
  int cursor() const { return cursor_; }

 private:
  void Build();
  void Move(int step);
  void ChooseRow(int row);

  HostPanelSource& source_;
  HostPanelChoices choices_;
  std::vector<Row> rows_;
  bool open_ = false;
  int cursor_ = 0;  // a row of rows_, always an entry or the path line
  int top_ = 0;     // the first row shown
  std::string path_;  // typed into the path line
};
