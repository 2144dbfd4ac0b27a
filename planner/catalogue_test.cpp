// The built-in catalogue and the choice of shower by date.
#include <gtest/gtest.h>

#include "planner/planner.h"

namespace {

// Spot checks in the first, seventh and last entries, so a row lost or shifted while loading shows
// up as a wrong name or number.
TEST(Catalogue, LoadsTheMajorShowersAndTheirHistory) {
  load_catalogue();
  EXPECT_EQ(major_showers[0].name, "Quadrantids");
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the 3
  // would become part of the character code.
  EXPECT_EQ(major_showers[0].accuracy_text, "\xF1" "3 hours");
  EXPECT_FLOAT_EQ(major_showers[6].peak_longitude, 139.566f);
  EXPECT_EQ(major_showers[6].nominal_day, 11);
  EXPECT_EQ(major_showers[6].nominal_month, 8);
  EXPECT_EQ(major_showers[6].zhr_text, "95-400+");
  EXPECT_EQ(major_showers[11].name, "Ursids");
  EXPECT_EQ(major_showers[11].duration_text, "\xAB day");
  EXPECT_EQ(major_showers[11].comment, "Sharp maxima");
  EXPECT_EQ(zhr_history[0][0], 58);
  EXPECT_EQ(zhr_history[6][13], 305);
  EXPECT_EQ(zhr_history[10][11], 110);
  EXPECT_EQ(zhr_history[11][5], zhr_unknown);
}

// Most cases sit on the edge of a window, where a slip between < and <= would pick the
// neighbouring row.
TEST(ShowerByDate, FirstRowWhoseTestHolds) {
  struct Case {
    int day, month;
    const char* shower;
  };
  // 10 March fits both the Delta Leonids and the Virginids, and the earlier row wins. Day 0 of
  // April passes through an open lower bound. 31 September falls to the Capricornids, since the
  // Sextantids stop before 31.
  const Case cases[] = {
      {1, 1, "QUADRANTIDS"},      {5, 1, "QUADRANTIDS"},     {6, 1, "Delta Cancrids"},
      {23, 1, "CAP/SAGITTARIDS"}, {4, 2, "CAP/SAGITTARIDS"}, {10, 3, "Delta Leonids"},
      {20, 3, "Virginids"},       {0, 4, "Virginids"},       {22, 4, "APRIL LYRIDS"},
      {30, 7, "DELTA AQUARIDS S"}, {31, 7, "PERSEIDS"},      {12, 8, "PERSEIDS"},
      {24, 8, "PERSEIDS"},        {25, 8, "Alpha Aurigids"}, {30, 9, "SEXTANTIDS"},
      {31, 9, "Capricornids"},    {1, 10, "Capricornids"},   {3, 11, "ORIONIDS"},
      {31, 12, "Coma Berenicids"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.day << "-" << c.month);
    auto found = shower_for_date(c.day, c.month);
    // Must be fatal: the next line dereferences the result.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->shower_name, c.shower);
  }
  // January's first window starts above 0 and has no open side, unlike April's, so day 0 finds
  // nothing.
  EXPECT_FALSE(shower_for_date(0, 1).has_value());
  EXPECT_FALSE(shower_for_date(5, 0).has_value());
  EXPECT_FALSE(shower_for_date(5, 13).has_value());
}

// Dereferences without a check, so both dates must stay covered by the table.
TEST(ShowerByDate, CarriesTheRadiantOfItsRow) {
  ShowerRadiant perseids = *shower_for_date(12, 8);
  EXPECT_FLOAT_EQ(perseids.radiant_ra, 46);
  EXPECT_FLOAT_EQ(perseids.radiant_de, 57);
  EXPECT_FLOAT_EQ(perseids.ra_drift, 1.35f);
  EXPECT_FLOAT_EQ(perseids.de_drift, 0.12f);
  EXPECT_FLOAT_EQ(perseids.shower_velocity, 59.4f);
  EXPECT_EQ(perseids.peak_day, 12);
  EXPECT_EQ(perseids.peak_month, 8);
  ShowerRadiant coma = *shower_for_date(31, 12);
  EXPECT_EQ(coma.peak_day, 19);  // the peak lies before the days it is chosen for
}

// The steps build on each other through the globals shower and working_date, so their order
// matters.
TEST(ShowerByDate, KeepsAManualRadiantAndTheChoiceWhenNoRowHolds) {
  shower.shower_name = manual_radiant_name(350, 58);
  shower.radiant_ra = 350;
  working_date.table_day = 12, working_date.table_month = 8;
  shower_by_date();
  // The blanks before 350 and 58 come from number_text, not from the prefix or the comma.
  EXPECT_EQ(shower.shower_name, "RA,DE= 350, 58");
  EXPECT_FLOAT_EQ(shower.radiant_ra, 350);

  // Assigning a whole row also replaces the manual name, which lets shower_by_date choose again.
  shower = *shower_for_date(12, 8);
  // No row holds for 0 January, so the Perseids must survive the call.
  working_date.table_day = 0, working_date.table_month = 1;
  shower_by_date();
  EXPECT_EQ(shower.shower_name, "PERSEIDS");
  working_date.table_day = 1;
  shower_by_date();
  EXPECT_EQ(shower.shower_name, "QUADRANTIDS");
}

// Hours with a decimal fraction become hours and minutes: 10.5 gives 10 and 0.5 * 60 = 30, so
// "1030".
TEST(ReportTexts, TimeOfTheMaximum) {
  EXPECT_EQ(max_time_text(0), "0000");
  EXPECT_EQ(max_time_text(0.5f), "0030");
  EXPECT_EQ(max_time_text(10.5f), "1030");
  EXPECT_EQ(max_time_text(13), "1300");
  EXPECT_EQ(max_time_text(23.5f), "2330");
}

}  // namespace
