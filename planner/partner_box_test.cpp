// The partner path box at the clock's date and time: the guessed locator,
// the values it prints and the cases where it prints less or nothing.
#include <gtest/gtest.h>

#include <chrono>

#include "planner/planner.h"
#include "radio/scripted_radio.h"
#include "station/station.h"

namespace {

// Screen columns count from 1 and Text positions from 0, hence the `- 1`: row 12, column 16,
// length 9 gives the cells of columns 16 to 24.
Text row_text(int row, int column, int length) {
  return screen_row_text(row).substr(column - 1, length);
}

// Puts the scripted clock at a chosen moment and the own station in KP20LE. A test that needs
// another date calls start again before its first update.
struct PartnerBoxAt : testing::Test {
  void start(const std::string& when) {
    set_host(make_script_host("at " + when + "\nwait 100000\n"));
    set_time(time_of_text(when.substr(11)));  // the clock's offset outlives the host
    set_mode(ScreenMode::text);
    settings.own_locator = "KP20LE";
    settings.own_longitude = 24.94f, settings.own_latitude = 60.17f;
    // The own position is held in degrees and again in radians, there with west positive, so 24.94
    // E turns negative. The two forms must name the same place, since fill_path takes degrees and
    // fill_midpoint the west longitude in radians.
    settings.own_west_longitude_rad = -24.94f * degrees_to_radians;
    settings.own_latitude_rad = 60.17f * degrees_to_radians;
  }
  void SetUp() override { start("1995-08-12 12:30:00"); }
};

// With call and locator both empty the update returns before compute_box, so the figures set by
// hand here are printed as they stand.
TEST_F(PartnerBoxAt, NeitherCallNorLocatorShowsADashAndTheLastValues) {
  path_results.path_bearing = 230;
  path_results.antenna_elevation = 5.7f;
  path_results.path_distance = 1463;
  print_at(15, 2, "unchanged");
  update_partner_box();
  EXPECT_EQ(row_text(11, 27, 1), "-");
  EXPECT_EQ(row_text(12, 16, 9), " 230 \xF8   ");
  EXPECT_EQ(row_text(13, 16, 10), " 5.7 \xF8    ");
  EXPECT_EQ(row_text(14, 16, 11), " 1463 km   ");
  EXPECT_EQ(cell_at(12, 17).foreground, 14);
  EXPECT_EQ(row_text(15, 2, 9), "unchanged") << "no shower, no shower lines";
  EXPECT_EQ(foreground_colour(), 7);
}

TEST_F(PartnerBoxAt, KnownPrefixGuessesTheLocatorAndMatchesThePlanner) {
  // A wrong date on purpose: compute_box must overwrite it with 12 and 8 before it looks up the
  // shower.
  working_date.table_day = 1, working_date.table_month = 1;  // the box takes the clock's date
  operating.partner_call = "DL1ABC";
  update_partner_box();
  EXPECT_EQ(partner.partner_locator, "JO40MM");
  EXPECT_EQ(row_text(11, 2, 31), "PATH AND SHOWER DATA TO: DL    ");
  EXPECT_EQ(shower.shower_name, "PERSEIDS");
  EXPECT_EQ(working_date.table_day, 12);
  EXPECT_EQ(working_date.table_month, 8);
  EXPECT_EQ(path_results.path_bearing, 230);
  EXPECT_EQ(path_results.path_distance, 1463);
  EXPECT_EQ(path_results.antenna_elevation, 5.7f) << "the trail height of today's shower";
  // 12:30 UT is half hour 25 of the planner's table for the same day and path.
  EfficiencyTable table;
  // Fills a local table from the day counts and path the box has just left behind. The box rounds
  // its angles and converts degrees with code of its own, so equal figures show that both ways
  // agree.
  fill_efficiency_table(table, shower, day_counts, path_results);
  EXPECT_EQ(partner_box.current_efficiency, table.efficiency_pct[25]);
  EXPECT_EQ(partner_box.current_shower_azimuth, table.radiant_az_deg[25]);
  EXPECT_EQ(partner_box.current_shower_elevation, table.radiant_el_deg[25]);
  Text efficiency_line = " " + std::to_string(table.efficiency_pct[25]) + " %, PERSEIDS";
  // The 14 extra characters are the 13 of the label in columns 2 to 14 and the blank in column 15;
  // the value starts at column 16.
  EXPECT_EQ(row_text(15, 2, 14 + efficiency_line.size()), "Efficiency:.. " + efficiency_line);
  EXPECT_EQ(row_text(16, 2, 13), "Shower azim:.");
  // A known locator is shown in place of the prefix.
  operating.partner_locator_known = true;
  update_partner_box();
  EXPECT_EQ(row_text(11, 27, 6), "JO40MM");
}

// However it got there, a partner in the own subsquare is shown at 0 km
// with no bearing, the antenna straight up.
TEST_F(PartnerBoxAt, APartnerInTheOwnSubsquareHasNoBearing) {
  // The trap throws, so an error raised through it while the path has no length fails the
  // ASSERT_NO_THROW below.
  install_error_trap([](int) { throw EndProgram{}; });
  operating.partner_call = "OH2ZZ";
  operating.partner_locator_known = true;
  partner.partner_locator = "KP20LE";
  print_at(12, 16, Text(9, '#'));
  ASSERT_NO_THROW(update_partner_box());
  EXPECT_EQ(row_text(12, 16, 9), " -       ") << "over the old figures";
  EXPECT_EQ(row_text(13, 16, 9), " 90 \xF8    ");
  EXPECT_EQ(row_text(14, 16, 9), " 0 km    ");
}

TEST_F(PartnerBoxAt, S5CallsGetTheirOwnLocator) {
  operating.partner_call = "S59ABC";
  update_partner_box();
  EXPECT_EQ(partner.partner_locator, "JN75MX");
  // The blank in third place shows that the prefix is S5 and not S59.
  EXPECT_EQ(row_text(11, 27, 3), "S5 ");
}

// Without a guess the update returns before compute_box and both print steps, so the filled rows
// keep every mark.
TEST_F(PartnerBoxAt, UnknownPrefixPrintsNothing) {
  for (int row = 11; row <= 17; ++row) print_at(row, 1, Text(40, '#'));
  operating.partner_call = "QQ1ZZ";
  update_partner_box();
  for (int row = 11; row <= 17; ++row) EXPECT_EQ(row_text(row, 1, 40), Text(40, '#')) << row;
  EXPECT_EQ(partner.partner_locator, "");
}

TEST_F(PartnerBoxAt, ANewPartnerStartsANewCount) {
  // An empty last call would not count as a change of partner, and the old locator and sked line
  // would then stay.
  partner_box.last_partner_call = "OH1ZZ";
  partner.partner_locator = "KP11AA";
  operating.partner_call = "DL1ABC";
  operating.sked_line = "12-08.1230 OH1ZZ";
  operating.period_number = 5;
  print_at(24, 1, Text(80, '#'));
  update_partner_box();
  EXPECT_EQ(partner.partner_locator, "JO40MM") << "guessed again for the new call";
  EXPECT_EQ(operating.sked_line, "");
  EXPECT_EQ(operating.period_number, 1);
  // The 75 blanks go from column 2 to 76, so column 1 and columns 77 to 80 keep their marks.
  EXPECT_EQ(row_text(24, 1, 80), "#" + Text(75, ' ') + "####");
  // The same partner again changes nothing.
  operating.period_number = 4;
  update_partner_box();
  EXPECT_EQ(operating.period_number, 4);
}

// Below the horizon the box sets 0 % without calling efficiency, yet still prints the shower's
// name and the negative elevation.
TEST_F(PartnerBoxAt, RadiantBelowTheHorizonGivesNoEfficiency) {
  start("1995-05-05 18:00:00");
  operating.partner_call = "DL1ABC";
  update_partner_box();
  ASSERT_EQ(shower.shower_name, "ETA AQUARIDS");
  EXPECT_LT(partner_box.current_shower_elevation, 0);
  EXPECT_EQ(partner_box.current_efficiency, 0);
  EXPECT_EQ(row_text(15, 16, 18), " 0 %, ETA AQUARIDS");
  Text elevation = number_text(partner_box.current_shower_elevation) + " \xF8";
  EXPECT_EQ(row_text(17, 16, elevation.size()), elevation);
}

TEST_F(PartnerBoxAt, TodayIsCountedInTheRightCentury) {
  using namespace std::chrono;
  start("2026-08-12 12:30:00");
  operating.partner_call = "DL1ABC";
  update_partner_box();
  // The box cuts the year to 26 and year2_from_digits makes it 126, thus 2026. The count is 27982
  // days, which a 32-bit float holds exactly.
  auto days = (sys_days{year{2026} / 8 / 12} - sys_days{year{1950} / 1 / 1}).count();
  EXPECT_EQ(day_counts.days_since_epoch, days);
  EXPECT_EQ(day_counts.days_from_peak, 0);
}

}  // namespace
