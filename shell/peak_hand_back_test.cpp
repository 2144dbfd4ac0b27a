// The date confirmation offers a peak handed back by the peak screen and
// plans for it.
#include <gtest/gtest.h>

#include "planner/planner.h"
#include "radio/scripted_radio.h"
#include "shell/shell.h"

namespace {

// Runs the date confirmation on a plain text display until the keys run out.
void confirm_with_keys(const std::string& script) {
  set_host(make_script_host(script));
  set_mode(ScreenMode::text);
  settings.own_locator = "KP20LE";
  settings.own_longitude = 24.94f, settings.own_latitude = 60.17f;
  settings.own_west_longitude_rad = -24.94f / 57.29578049f;
  settings.own_latitude_rad = 60.17f / 57.29578049f;
  settings.display_type = "TEXT";
  try {
    confirm_date();
  } catch (const EndProgram&) {
  }
}

TEST(PeakHandBack, OfferedAndTakenAsTheWorkingDate) {
  peak_hand_back = {12, 8, 95, ClockTime{16, 30, 0}};
  confirm_with_keys("key Y\ntype JO40MM\n");
  EXPECT_EQ(working_date.work_day, 12);
  EXPECT_EQ(working_date.work_month, 8);
  EXPECT_EQ(working_date.working_year, 1995);
  EXPECT_TRUE(working_date.picked_peak_taken);
  EXPECT_EQ(shower.shower_name, "PERSEIDS");
  EXPECT_EQ(efficiency_table.max_efficiency_hour, 10.5f);
}

TEST(PeakHandBack, ShownOnTheConfirmationScreen) {
  peak_hand_back = {3, 1, 99, ClockTime{23, 10, 0}};
  confirm_with_keys("");
  EXPECT_EQ(screen_row_text(3).substr(18, 38), "shower peaks @  3 - 1 - 99  (DD-MM-YY)");
}

}  // namespace
