// The title screen as the running program shows it, through the headless runner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/script_runner.h"

namespace {

struct Placed {
  int row, column;
  std::string text;
};

const std::vector<Placed> menu_texts = {
    {15, 17, "edit log <L>"}, {17, 15, "peak  <P>"},      {17, 25, "gradient <G>"},
    {17, 38, "MS CW <C>"},    {19, 17, "skeds <Insert>"}, {25, 1, "DOS"},
    {17, 49, "V4.2e"},
};

// The column range is inclusive at both ends, hence the minus 1: "peak  <P>" at column 15 has nine
// characters and is read from columns 15 to 23.
void expect_placed(const std::vector<std::string>& screen, const std::vector<Placed>& texts) {
  for (const Placed& p : texts)
    EXPECT_EQ(screen_text(screen, p.row, p.column, p.column + int(p.text.size()) - 1), p.text)
        << "row " << p.row << ", column " << p.column;
}

TEST(TitleScenario, GraphicsTitleShowsTheMenuAndRebuildsAfterTheReadme) {
  StationFolder station(example_setup("VGA"));
  // The trace is opened before the click so that it records the viewer's command. Row 17, column
  // 50 lies in the version text, which starts at column 49, and the second screen is saved after a
  // pause that leaves time for the rebuild.
  ScriptRun run = run_script(station,
                             "trace shell shell.trace\n"
                             "wait 3\n"
                             "screen title.txt\n"
                             "click left 17 50\n"
                             "wait 1\n"
                             "screen again.txt\n");
  // The checks below read files that the run writes, so a failed run stops the test here and shows
  // its errors.
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  std::vector<std::string> title = read_screen(station.file("title.txt"));
  expect_placed(title, menu_texts);
  // These are the five columns where the text variant prints the name.
  EXPECT_EQ(screen_text(title, 23, 14, 18), "     ") << "the logo is drawn, not printed";

  EXPECT_NE(read_file(station.file("shell.trace")).find(" README42\n"), std::string::npos);
  expect_placed(read_screen(station.file("again.txt")), menu_texts);
}

TEST(TitleScenario, TextTitleHasTheCharacterStarField) {
  StationFolder station(example_setup("CGA"));
  ScriptRun run = run_script(station, "wait 1\nscreen title.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  std::vector<std::string> title = read_screen(station.file("title.txt"));
  expect_placed(title, menu_texts);
  expect_placed(title, {{23, 14, "VEXLO"}});
  // A sample of the star field: its first and last rows and the row that
  // mixes both characters.
  expect_placed(title, {{2, 15, "."},
                        {2, 63, "."},
                        {8, 9, "."},
                        {8, 10, "*"},
                        {8, 18, "*"},
                        {23, 40, ".."},
                        {23, 77, "."}});
  // No star belongs to row 1, so it must be blank over its full width.
  EXPECT_EQ(screen_text(title, 1, 1, 80), std::string(80, ' '));
}

}  // namespace
