// The host panel's rows, cursor and choices, with a source of the test's own: what the keys and
// the mouse choose, what typing does, and a port plugged in while it is open.
#include "host/window/host_panel.h"

#include <gtest/gtest.h>

namespace {

class FakeSource : public HostPanelSource {
 public:
  HostPanelChoices Choices() override { return choices; }
  void Choose(HostPanelSection section, const std::string& value) override { chosen.emplace_back(section, value); }
  HostPanelChoices choices{{"synth", "Piano", "none"}, {"none", "Keys"}, {"/fonts/a.sf3", "/fonts/b.sf2"},
                           "Piano", "none", "/fonts/a.sf3", ""};
  std::vector<std::pair<HostPanelSection, std::string>> chosen;
};

std::string Under(const HostPanel& panel) { return panel.rows()[panel.cursor()].text; }

TEST(HostPanel, KeysWalkTheEntriesAndEnterChooses) {
  FakeSource source;
  HostPanel panel(source);
  panel.Open();
  EXPECT_EQ(Under(panel), "Piano") << "the cursor starts on the output in use";
  panel.Key(PanelKey::kUp);
  EXPECT_EQ(Under(panel), "synth (the built-in synth, a.sf3)");
  panel.Key(PanelKey::kUp);
  EXPECT_EQ(Under(panel), "synth (the built-in synth, a.sf3)") << "no entry above it";
  panel.Key(PanelKey::kDown), panel.Key(PanelKey::kDown), panel.Key(PanelKey::kDown);
  EXPECT_EQ(Under(panel), "none") << "the input's none: headers and blank lines are passed over";
  panel.Key(PanelKey::kDown);
  panel.Key(PanelKey::kEnter);
  panel.Key(PanelKey::kDown), panel.Key(PanelKey::kDown);
  EXPECT_EQ(Under(panel), "/fonts/b.sf2");
  panel.Key(PanelKey::kEnter);
  panel.Key(PanelKey::kDown), panel.Key(PanelKey::kDown);
  EXPECT_EQ(Under(panel), "path: _") << "the last row";
  panel.Key(PanelKey::kEnter);  // an empty path chooses nothing
  using S = HostPanelSection;
  EXPECT_EQ(source.chosen, (std::vector<std::pair<S, std::string>>{{S::kInput, "Keys"}, {S::kSoundfont, "/fonts/b.sf2"}}));
  panel.Key(PanelKey::kClose);
  EXPECT_FALSE(panel.open());
}

TEST(HostPanel, TypingGoesToThePathAndAClickChoosesItsRow) {
  FakeSource source;
  HostPanel panel(source);
  panel.Open();
  panel.Text("~/my.sf");
  panel.Text("2x");
  panel.Key(PanelKey::kBackspace);
  EXPECT_EQ(Under(panel), "path: ~/my.sf2_");
  panel.Key(PanelKey::kEnter);
  ASSERT_EQ(source.chosen.size(), 1u);
  EXPECT_EQ(source.chosen[0].second, "~/my.sf2");
  // Rows are 16 pixels from the panel's list (row 3 of the screen): the fourth is "none".
  panel.Click(100, 3 * 16 + 3 * 16 + 5);
  ASSERT_EQ(source.chosen.size(), 2u);
  EXPECT_EQ(source.chosen[1], std::make_pair(HostPanelSection::kOutput, std::string("none")));
  panel.Click(100, 3 * 16 + 5);  // a header: nothing
  EXPECT_EQ(source.chosen.size(), 2u);
}

// A port that comes while the panel is open is listed at its next look; the cursor stays on
// the entry it was on. A font in use that is not installed is listed too.
TEST(HostPanel, APortPluggedInShowsAndTheCursorKeepsItsEntry) {
  FakeSource source;
  HostPanel panel(source);
  panel.Open();
  source.choices.outputs = {"synth", "Organ", "Piano", "none"};
  source.choices.soundfont = "/home/me/grand.sf2";
  panel.Refresh();
  EXPECT_EQ(Under(panel), "Piano");
  std::vector<std::string> texts;
  for (const HostPanel::Row& row : panel.rows()) texts.push_back(row.text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Organ"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "/home/me/grand.sf2"), texts.end());
}

// Drawn over the picture: inside its frame the picture is covered, outside it is left alone.
TEST(HostPanel, DrawsOverThePictureOnlyWhileOpen) {
  FakeSource source;
  HostPanel panel(source);
  Frame frame;
  std::fill(frame.rgb.begin(), frame.rgb.end(), 200);
  panel.Draw(frame, nullptr);
  EXPECT_EQ(frame.rgb[(200 * Frame::kWidth + 320) * 3], 200) << "closed: nothing drawn";
  panel.Open();
  panel.Draw(frame, nullptr);
  EXPECT_NE(frame.rgb[(200 * Frame::kWidth + 320) * 3], 200);
  EXPECT_EQ(frame.rgb[(2 * Frame::kWidth + 2) * 3], 200) << "the corner of the picture";
}

}  // namespace
