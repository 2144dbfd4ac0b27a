/*
 * Checks the title screens and pictures by drawing them on a scripted host and reading back
 * characters, colours and single pixels. The drawing functions work on the console's one screen
 * and on the global title_pictures, which lasts from call to call, so tests plant or reset its
 * fields where the outcome depends on them. Input and time come from the installed script, which
 * has to be set before a function that polls for keys or clicks.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/state.h"
#include "radio/scripted_radio.h"
#include "station/station.h"
#include "showers/showers.h"

namespace {

using Pixel = std::pair<int, int>;

class TitleScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.display_type = "VGA";
    run_on_script("wait 3600");
  }

  // The console's input and clock come from a headless script.
  static void run_on_script(const std::string& script) { set_host(make_script_host(script)); }

  // Screen columns count from 1 and string offsets from 0: column 49 with length 5 reads offsets
  // 48 to 52.
  static std::string text_at(int row, int column, size_t length) {
    return screen_row_text(row).substr(column - 1, length);
  }

  // Both corners are included. The set orders its pixels by x first and then by y, which the logo
  // test uses to find the left and right ends.
  static std::set<Pixel> pixels_of_colour(int colour, int x0, int y0, int x1, int y1) {
    std::set<Pixel> found;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (point(x, y) == colour) found.insert({x, y});
    return found;
  }
};

TEST_F(TitleScreens, TextStarFieldPutsItsCharactersAndNothingElse) {
  struct Star {
    int row, column;
    char star;
  };
  std::vector<Star> stars;
  auto add = [&](int row, char star, std::vector<int> columns) {
    for (int c : columns) stars.push_back({row, c, star});
  };
  add(2, '.', {15, 63});
  add(3, '.', {29});
  add(4, '.', {13, 45, 60, 72});
  add(6, '*', {38});
  add(7, '*', {25});
  add(8, '.', {9, 54, 69});
  add(8, '*', {10, 18});
  add(9, '*', {40});
  add(10, '.', {55});
  add(10, '*', {31});
  add(11, '.', {20, 47, 64});
  add(11, '*', {4});
  add(12, '.', {4, 16, 24, 38, 50, 72});
  add(13, '.', {11, 24, 33, 39, 51, 71});
  add(14, '.', {9, 17, 26, 44, 50, 58, 69});
  add(18, '.', {4, 13, 38, 64});
  add(20, '.', {2, 15, 21, 49, 64});
  add(23, '.', {5, 28, 40, 41, 61, 71, 77});

  // One extra row lets the screen's row numbers, which start at 1, serve as the index; row 0 is
  // unused. Comparing complete rows also catches characters that should not be there.
  std::vector<std::string> expected(screen_rows + 1, std::string(screen_columns, ' '));
  for (const Star& s : stars) expected[s.row][s.column - 1] = s.star;

  draw_text_star_field();
  EXPECT_EQ(screen_mode(), ScreenMode::text);
  for (int row = 1; row <= screen_rows; ++row)
    EXPECT_EQ(screen_row_text(row), expected[row]) << "row " << row;
  for (const Star& s : stars) EXPECT_EQ(cell_at(s.row, s.column).foreground, 9);
  EXPECT_EQ(foreground_colour(), 7);
}

TEST_F(TitleScreens, TitleMenuTextsAtTheirPlacesAndColours) {
  struct Entry {
    int row, column;
    const char* text;
    int colour;
  };
  const Entry entries[] = {
      {15, 17, "edit log <L>", 9}, {17, 15, "peak  <P>", 9},      {17, 25, "gradient <G>", 9},
      {17, 38, "MS CW <C>", 9},    {19, 17, "skeds <Insert>", 9}, {25, 1, "DOS", 9},
      {17, 49, "V4.2e", 14},
  };
  for (const char* display : {"VGA", "CGA"}) {
    settings.display_type = display;
    start_screen_background();
    draw_title_menu();
    for (const Entry& e : entries) {
      EXPECT_EQ(text_at(e.row, e.column, std::string(e.text).size()), e.text) << display;
      EXPECT_EQ(cell_at(e.row, e.column).foreground, e.colour) << display << " " << e.text;
    }
  }
  // Only the text variant spells the name; the graphics one draws the logo.
  EXPECT_EQ(text_at(23, 14, 5), "VEXLO");
  EXPECT_EQ(cell_at(23, 14).foreground, 14);
  // The loop above ended on "CGA", so the graphics variant needs the display type set back first.
  settings.display_type = "VGA";
  draw_random_star_field();
  draw_title_menu();
  EXPECT_EQ(text_at(23, 14, 5), "     ");
}

TEST_F(TitleScreens, LogoGrowsOnceThenAppearsAtOnceAtFullSize) {
  constexpr int area_x0 = 90, area_y0 = 290, area_x1 = 460, area_y1 = 345;
  auto prepare = [&] {
    set_mode(ScreenMode::ega640);
    // Colour 5 is neither the logo's 14 nor the erasing colour 0, so any pixel of colour 0 found
    // in this area afterwards was put there by draw_logo.
    draw_line(area_x0, area_y0, area_x1, area_y1, 5, BoxStyle::filled);
  };

  prepare();
  draw_logo();
  EXPECT_EQ(title_pictures.logo_scale, logo_full_scale);
  EXPECT_FALSE(pixels_of_colour(0, area_x0, area_y0, area_x1, area_y1).empty())
      << "the smaller copies are erased in colour 0";
  std::set<Pixel> first = pixels_of_colour(14, 0, 0, 639, 349);
  ASSERT_FALSE(first.empty());
  // Pixels compare by x before y, so the smallest and largest elements are the leftmost and
  // rightmost points of the logo.
  auto [left, right] = std::minmax_element(first.begin(), first.end());
  EXPECT_GE(left->first, 100);
  EXPECT_LE(right->first, 440);
  for (const Pixel& p : first) {
    EXPECT_GE(p.second, 333 - 21) << p.first;
    EXPECT_LE(p.second, 333) << p.first;
  }

  // Painting the area again removes the traces of the first drawing. The second call then has to
  // produce the same yellow pixels without leaving a single one of colour 0.
  prepare();
  draw_logo();
  EXPECT_TRUE(pixels_of_colour(0, area_x0, area_y0, area_x1, area_y1).empty())
      << "nothing grows or is erased the second time";
  EXPECT_EQ(pixels_of_colour(14, 0, 0, 639, 349), first);
}

TEST_F(TitleScreens, BarPictureTailsAndTips) {
  set_mode(ScreenMode::ega640);
  draw_bar_picture();
  struct Check {
    const char* what;
    int x, y, colour;
  };
  // The samples sit inside the fills, on outlines and in the gaps between shapes. The last one
  // lies outside the picture and has to stay 0, which fails if a fill spills out that far.
  const Check checks[] = {
      {"upper bar", 180, 200, 8},
      {"groove on the middle bar", 292, 230, 0},
      {"groove across the upper bar", 150, 186, 0},
      {"tail filled", 88, 197, 8},
      {"tail stripe 1", 85, 197, 1},
      {"tail stripe 2", 91, 197, 1},
      {"gap between tail and bar", 99, 197, 0},
      {"tip filled", 265, 196, 8},
      {"tip outline", 285, 196, 7},
      {"tip joined to its bar", 250, 195, 8},
      {"tip's foot keeps its outline", 250, 212, 7},
      {"middle tip filled", 460, 230, 8},
      {"lower tip filled", 265, 264, 8},
      {"outside the picture", 300, 190, 0},
  };
  for (const Check& c : checks) EXPECT_EQ(point(c.x, c.y), c.colour) << c.what;
}

TEST_F(TitleScreens, GlobeEmblemLayout) {
  set_mode(ScreenMode::ega640);
  draw_globe_emblem();
  EXPECT_EQ(point(101, 46), 15) << "polar cap";
  EXPECT_EQ(point(100, 60), 2) << "green land";
  EXPECT_EQ(point(104, 69), 14) << "yellow land";
  EXPECT_EQ(point(119, 63), 9) << "blue water";
  EXPECT_EQ(point(480, 35), 2) << "planet";
  EXPECT_EQ(point(488, 35), 8) << "ring";
  EXPECT_EQ(point(124, 60), 1) << "outline on the lit side";
  EXPECT_EQ(point(78, 60), 0) << "shadow on the left edge";
  // Asks only for some grey within the band, where the checks above each name one exact pixel.
  EXPECT_FALSE(pixels_of_colour(8, 78, 44, 90, 76).empty()) << "grey shadow band";
}

TEST_F(TitleScreens, ParticlesLeaveStreaksTowardsTheLowerRight) {
  draw_random_star_field();
  // The background stars are white like the streaks, so their places are recorded before the
  // animation and skipped in the count below.
  std::set<Pixel> stars = pixels_of_colour(15, 0, 0, 639, 349);
  animate_particles();
  EXPECT_TRUE(pixels_of_colour(12, 0, 0, 639, 349).empty()) << "the starting points are erased";
  std::set<Pixel> white = pixels_of_colour(15, 0, 0, 639, 349);
  size_t streaks = 0;
  for (const Pixel& p : white) {
    if (stars.count(p)) continue;
    ++streaks;
    EXPECT_GE(p.first, 644 - 500) << p.second;
    EXPECT_GE(p.second, 250 - 200) << p.first;
  }
  // More than 40 new white pixels are required, so on average each of the star_count particles has
  // to leave more than one.
  EXPECT_GT(streaks, size_t(star_count));
}

TEST_F(TitleScreens, DriftingStarsMoveLeftAndWrapAtTheEdge) {
  set_mode(ScreenMode::ega640);
  drift_stars_step();
  EXPECT_EQ(title_pictures.drift_stars_created, 1);
  for (int i = 0; i < star_count; ++i) {
    EXPECT_GE(title_pictures.star_y[i], 15);
    EXPECT_EQ(point(title_pictures.star_x[i], title_pictures.star_y[i]), 7);
  }

  set_mode(ScreenMode::ega640);
  // The first step has already created the stars, so the next one moves these planted positions.
  // Star 0 is placed at the left edge to test the wrap, and the others share one point well away
  // from it, so they cannot disturb its pixels.
  title_pictures.star_x.fill(300);
  title_pictures.star_y.fill(200);
  title_pictures.star_x[0] = 0;
  title_pictures.star_y[0] = 100;
  drift_stars_step();
  EXPECT_EQ(title_pictures.star_x[0], 640) << "off the visible edge";
  EXPECT_EQ(point(639, 100), 7);
  // After a move the lit pixel is one column left of the stored x: 299 lights 298, and the wrapped
  // 640 lights 639, the last visible column.
  EXPECT_EQ(title_pictures.star_x[1], 299);
  EXPECT_EQ(point(298, 200), 7);
  drift_stars_step();
  EXPECT_EQ(title_pictures.star_x[0], 639);
  EXPECT_EQ(point(638, 100), 7);
  drift_stars_step();
  EXPECT_EQ(point(639, 100), 0) << "the trailing pixel is erased";
  EXPECT_EQ(point(637, 100), 7);
  EXPECT_EQ(point(300, 200), 0);
}

TEST_F(TitleScreens, TitleClicksStandForMenuKeys) {
  struct Click {
    int buttons, row, column;
    Text key;
  };
  const Text insert = extended_key(scan::insert);
  // The pairs test the first and last column that answer and the columns just beyond them. The
  // peak text, for example, starts in column 15 and is nine characters long, so 15 and 23 give "P"
  // while 14 and 24 give nothing. The log entry answers up to column 29, one past its text. Button
  // 2 gives nothing even over the gradient entry, and neither does the DOS text.
  const Click clicks[] = {
      {1, 15, 16, ""},     {1, 15, 17, "L"},    {1, 15, 29, "L"}, {1, 15, 30, ""},
      {1, 19, 17, insert}, {1, 19, 30, insert}, {1, 19, 31, ""},  {1, 17, 14, ""},
      {1, 17, 15, "P"},    {1, 17, 23, "P"},    {1, 17, 24, ""},  {1, 17, 25, "G"},
      {1, 17, 36, "G"},    {1, 17, 37, ""},     {1, 17, 38, "C"}, {1, 17, 46, "C"},
      {1, 17, 47, ""},     {1, 16, 20, ""},     {2, 17, 30, ""},  {1, 25, 2, ""},
  };
  for (const Click& c : clicks) {
    MouseReport report;
    report.buttons = c.buttons;
    report.row = c.row;
    report.column = c.column;
    EXPECT_EQ(title_click_to_key(report), c.key)
        << "button " << c.buttons << " at " << c.row << "," << c.column;
  }
}

TEST_F(TitleScreens, VersionClickRunsTheReadmeViewerAndRebuildsTheTitle) {
  // A writable array, because mkstemp replaces the six X characters in place with the name it
  // chose.
  char trace_path[] = "/tmp/vexlo_shell_trace_XXXXXX";
  int fd = mkstemp(trace_path);
  ASSERT_GE(fd, 0);
  // Only the unique name is needed; the script opens the file by its path.
  close(fd);
  run_on_script(std::string("trace shell ") + trace_path + "\nwait 3600");
  seconds_since_midnight();  // one step: the script opens its trace
  // Marks the logo as already grown, so the rebuilt title shows it at full size at once.
  title_pictures.logo_scale = logo_full_scale;
  set_mode(ScreenMode::text);

  MouseReport report;
  report.buttons = 1;
  report.row = 17;
  // Column 50 falls inside the version text, which starts in column 49.
  report.column = 50;
  EXPECT_EQ(title_click_to_key(report), "");

  std::ifstream trace(trace_path);
  std::stringstream lines;
  lines << trace.rdbuf();
  // The leading blank and the newline require README42 to be the last word of a traced line,
  // whatever command stands before it.
  EXPECT_NE(lines.str().find(" README42\n"), std::string::npos) << lines.str();
  std::remove(trace_path);
  EXPECT_EQ(screen_mode(), ScreenMode::ega640);
  EXPECT_EQ(text_at(17, 49, 5), "V4.2e");
  EXPECT_FALSE(pixels_of_colour(14, 100, 312, 440, 333).empty()) << "the logo again";
  EXPECT_EQ(point(480, 35), 2) << "the globe emblem again";
  EXPECT_EQ(point(110, 200), 8) << "the bars again";
}

TEST_F(TitleScreens, ClosingAnimationEndsOnAKeyOrAClick) {
  for (const char* input : {"key x", "click left 5 5"}) {
    // Resets the creation flag as well, so the value 1 checked below has to come from this round
    // and not from the one before.
    title_pictures = {};
    run_on_script(std::string("wait 0.5\n") + input + "\nwait 3600");
    // The function never returns normally; here it ends by throwing EndProgram, which lets the
    // test go on and inspect the screen left behind.
    EXPECT_THROW(play_closing_animation(), EndProgram) << input;
    EXPECT_EQ(title_pictures.drift_stars_created, 1) << input;
    EXPECT_EQ(screen_mode(), ScreenMode::text) << input;
    for (int row = 1; row <= screen_rows; ++row)
      EXPECT_EQ(screen_row_text(row), std::string(screen_columns, ' ')) << input;
    EXPECT_EQ(poll_key(), "") << input << ": the key is consumed";
  }
}

}  // namespace
