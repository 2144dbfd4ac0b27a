// Stepping the working date, the two-digit year window, day counts and the
// sidereal time.
#include <gtest/gtest.h>

#include "planner/planner.h"

namespace {

// Checks date stepping from a table of before and after dates, then the two-digit year window, the
// day counts and the sidereal time against worked values. Years in the table count from 1900, so
// 128 is 2028. The table test steps a date of its own; only the test of the default argument
// writes the shared working_date, and it leaves it changed.
struct Step {
  const char* what;
  int day, month, year2;
  char direction;
  int new_day, new_month, new_year2;
};

TEST(StepDate, MonthAndYearEnds) {
  const Step steps[] = {
      {"leap February goes on to the 29th", 28, 2, 92, '+', 29, 2, 92},
      {"leap February ends on the 29th", 29, 2, 92, '+', 1, 3, 92},
      {"common February ends on the 28th", 28, 2, 93, '+', 1, 3, 93},
      {"back into a leap February", 1, 3, 96, '-', 29, 2, 96},
      {"back into a common February", 1, 3, 97, '-', 28, 2, 97},
      {"back into a 31-day month", 1, 8, 95, '-', 31, 7, 95},
      {"back into a 30-day month", 1, 5, 95, '-', 30, 4, 95},
      {"back over the new year", 1, 1, 95, '-', 31, 12, 94},
      {"31-day month ends", 31, 7, 95, '+', 1, 8, 95},
      {"30-day month ends", 30, 9, 95, '+', 1, 10, 95},
      {"1999 becomes 2000", 31, 12, 99, '+', 1, 1, 100},
      {"2000 is a leap year", 28, 2, 100, '+', 29, 2, 100},
      {"2028 is a leap year", 28, 2, 128, '+', 29, 2, 128},
      {"2100 is not", 28, 2, 200, '+', 1, 3, 200},
      {"back from 2000 into 1999", 1, 1, 100, '-', 31, 12, 99},
      {"an impossible day is stepped as it is", 35, 8, 95, '+', 36, 8, 95},
      {"day 0 of a month outside the year stays 0", 1, 13, 95, '-', 0, 13, 95},
      {"month 13 becomes January of the next year", 5, 13, 95, '+', 1, 1, 96},
  };
  for (const Step& s : steps) {
    // A failed expectation does not stop the loop, so this text tells which row failed.
    SCOPED_TRACE(s.what);
    WorkingDate date;
    date.work_day = s.day, date.work_month = s.month, date.work_year2 = s.year2;
    step_date(s.direction, date);
    EXPECT_EQ(date.work_day, s.new_day);
    EXPECT_EQ(date.work_month, s.new_month);
    EXPECT_EQ(date.work_year2, s.new_year2);
  }
}

TEST(StepDate, StepsTheProgramsWorkingDateByDefault) {
  // 2028 is a leap year, so the step must give the 29th and not 1 March.
  working_date.work_day = 28, working_date.work_month = 2, working_date.work_year2 = 128;
  step_date('+');
  EXPECT_EQ(working_date.work_day, 29);
}

TEST(YearWindow, TwoDigitsReadAsYearsSince1900) {
  EXPECT_EQ(year2_from_digits(80), 80);
  EXPECT_EQ(year2_from_digits(95), 95);
  EXPECT_EQ(year2_from_digits(99), 99);
  EXPECT_EQ(year2_from_digits(0), 100);
  EXPECT_EQ(year2_from_digits(26), 126);
  EXPECT_EQ(year2_from_digits(79), 179);
  // The way back for display: the century is dropped, so 2000 shows as 0.
  EXPECT_EQ(shown_year2(126), 26);
  EXPECT_EQ(shown_year2(100), 0);
  EXPECT_EQ(shown_year2(95), 95);
}

TEST(DayCounts, DaysSinceTheEpochAndFromThePeak) {
  // The counts are whole numbers small enough for a float to hold exactly, so plain equality
  // works.
  EXPECT_EQ(day_counts_for(1950, 1, 1, 1, 1).days_since_epoch, 0);
  EXPECT_EQ(day_counts_for(1995, 8, 12, 8, 12).days_since_epoch, 16659);
  EXPECT_EQ(day_counts_for(2000, 1, 1, 1, 1).days_since_epoch, 18262);
  // The same two dates are 1 day apart in a common year and 2 in a leap year.
  EXPECT_EQ(day_counts_for(2026, 3, 1, 2, 28).days_from_peak, 1);
  EXPECT_EQ(day_counts_for(2028, 3, 1, 2, 28).days_from_peak, 2);
  EXPECT_EQ(day_counts_for(1995, 12, 31, 12, 19).days_from_peak, 12);
  // The peak is taken in the same calendar year, so 2 January lies 351 days before it, not 14
  // after the last one.
  EXPECT_EQ(day_counts_for(1995, 1, 2, 12, 19).days_from_peak, -351);
  EXPECT_FLOAT_EQ(day_counts_for(1995, 8, 12, 8, 12).sidereal_drift_hours,
                  16659 * 0.0657098232f);
}

TEST(DayCounts, ImpossibleDatesAreCountedAsTheyAre) {
  float thirty_first = day_number(1995, 8, 31);
  EXPECT_EQ(day_number(1995, 8, 35), thirty_first + 4);
  // Day 0 of August counts as 31 July.
  EXPECT_EQ(day_number(1995, 8, 0), thirty_first - 31);
}

TEST(SiderealTime, AtTheEpochAndThroughTheDay) {
  DayCounts epoch;
  // 6.67170278 h plus the nutation term 0.00029 sin(372.113311768 deg).
  EXPECT_NEAR(sidereal_time(0, epoch), 6.67170278 + 0.0000609, 2e-6);
  // A solar day later the clock has gained the daily drift.
  EXPECT_NEAR(sidereal_time(48, epoch), 6.67170278 + 0.0657098232, 1e-4);
  // Puts the drift at about 1094.66 hours, so the range check depends on whole days being taken
  // off.
  DayCounts later = day_counts_for(1995, 8, 12, 8, 12);
  for (int t = 0; t < 48; ++t) {
    float hours = sidereal_time(t, later);
    EXPECT_GE(hours, 0);
    EXPECT_LT(hours, 24);
  }
}

}  // namespace
