/*
 * Checks the two shower lists by drawing them and reading the text screen back. Each test installs
 * a script as the host, which supplies the waits, keys and clicks, and then calls the drawing
 * function directly. The script must be in place before the call, because the smaller list takes
 * its input from it.
 */
#include <gtest/gtest.h>

#include <string>

#include "radio/scripted_radio.h"
#include "station/station.h"
#include "showers/showers.h"

namespace {

// On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is an empty
// string.
std::string trimmed_row(int row) {
  std::string text = screen_row_text(row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

class ShowerLists : public ::testing::Test {
 protected:
  // The settings outlive a test, and one test leaves "CGA" behind, so the display type is set
  // again each time.
  void SetUp() override { settings.display_type = "VGA"; }
  static void run_on_script(const std::string& script) { set_host(make_script_host(script)); }
};

TEST_F(ShowerLists, MajorListAndItsMenuLines) {
  run_on_script("wait 3600");
  set_mode(ScreenMode::text);
  // Light grey on blue is set first so that the foreground check below can show the list keeps it.
  set_colour(7, 1);
  draw_major_shower_list();
  const std::string pad(24, ' ');
  EXPECT_EQ(trimmed_row(2), pad + "List of major showers and dates:(DD-MM)");
  EXPECT_EQ(trimmed_row(3), pad + "QUADRANTIDS          01...05-01");
  EXPECT_EQ(trimmed_row(12), pad + "PERSEIDS          31-07...24-08");
  EXPECT_EQ(trimmed_row(16), pad + "GEMINIDS             07...16-12");
  EXPECT_EQ(trimmed_row(17), "");
  EXPECT_EQ(trimmed_row(19), pad + "manual RIGHT ASCENSION/DECLINATION");
  EXPECT_EQ(trimmed_row(20), pad + "small shower list");
  EXPECT_EQ(trimmed_row(21), std::string(22, ' ') + "> date");
  EXPECT_EQ(trimmed_row(25), pad + "<use \x18\x19 to move, Enter to select>");
  EXPECT_EQ(cell_at(3, 25).foreground, 7) << "the caller's colours";
  EXPECT_EQ(cell_at(21, 23).foreground, 15);
}

// The expected rows start with seven blanks, so their text begins in column 8, the column used for
// the colour checks.
const char* const page_1_first = "       Delta Cancrids     17-01  (5...24-1)       130,+20";
const char* const page_1_last = "       Alpha Capricornids 30-07  (03-07...25-08)  307,-10";
const char* const page_2_first = "       Iota Aquarids S    04-08  (15-07...25-08)  333,-15";
const char* const page_2_last = "       Coma Berenicids    19-12  (12-12...23-01)  175,+25";
const char* const heading = "       name               peak   active (DD-MM)    RA, DE";

TEST_F(ShowerLists, ClickOnCalculateReturnsFromPageOne) {
  for (const char* display : {"VGA", "CGA"}) {
    settings.display_type = display;
    // Row 20, column 9 is the C of "<C>" in the menu line.
    run_on_script("wait 0.2\nclick left 20 9\nwait 3600");
    set_mode(ScreenMode::text);
    show_smaller_shower_list();
    EXPECT_EQ(trimmed_row(1), "       LIST OF SMALLER METEOR SHOWERS, ZHR 3...10") << display;
    EXPECT_EQ(trimmed_row(2), heading) << display;
    EXPECT_EQ(trimmed_row(4), page_1_first) << display;
    EXPECT_EQ(trimmed_row(19), page_1_last) << display;
    EXPECT_EQ(trimmed_row(20), "       <C> = calculate    <SPACE> = next page") << display;
    EXPECT_EQ(cell_at(1, 8).foreground, 14);
    EXPECT_EQ(cell_at(2, 8).foreground, 2);
    EXPECT_EQ(cell_at(4, 8).foreground, 7);
  }
  // The loop ends on "CGA", so this checks the mode of that display only.
  EXPECT_EQ(screen_mode(), ScreenMode::text) << "the text display keeps its mode";
}

TEST_F(ShowerLists, AnyOtherKeyOrTheSpaceClickShowsPageTwo) {
  // Column 30 of row 20 falls within "<SPACE>", which covers columns 27 to 33.
  for (const char* input : {"key x", "key Space", "click left 20 30"}) {
    run_on_script(std::string("wait 0.2\n") + input + "\nwait 3600");
    show_smaller_shower_list();
    EXPECT_EQ(screen_mode(), ScreenMode::ega640) << "the star field behind the list";
    EXPECT_EQ(trimmed_row(1), "") << input;
    EXPECT_EQ(trimmed_row(2), heading) << input;
    EXPECT_EQ(trimmed_row(4), page_2_first) << input;
    EXPECT_EQ(trimmed_row(20), page_2_last) << input;
  }
}

TEST_F(ShowerLists, LowerCaseCalculateKeyReturnsFromPageOne) {
  run_on_script("wait 0.2\nkey c\nwait 3600");
  show_smaller_shower_list();
  EXPECT_EQ(trimmed_row(4), page_1_first);
}

}  // namespace
