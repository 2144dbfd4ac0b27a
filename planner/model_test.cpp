// The radiant and efficiency model against the published worked example and
// the geometric cases that pin the efficiency formula.
#include <gtest/gtest.h>

#include <cmath>

#include "planner/planner.h"

namespace {

// Own station 24.94 E, 60.17 N; partner JO40MM; 12 August 1995; PERSEIDS.
struct WorkedExample {
  // The dereference relies on a catalogue row accepting 12 August. Member initialisers run before
  // the constructor body, so the peak date and velocity are ready when it starts.
  ShowerRadiant radiant = *shower_for_date(12, 8);
  DayCounts counts;
  PathResults path;
  EfficiencyTable table;

  // The steps feed each other: fill_path needs the far position, fill_midpoint works from the
  // distance and bearing that fill_path stored, and the table takes the midpoint and the direction
  // there.
  WorkedExample() {
    counts = day_counts_for(1995, 8, 12, radiant.peak_month, radiant.peak_day);
    Position far = position_of_locator({'J', 'O', '4', '0', 'M', 'M'});
    path.far_longitude = far.longitude_rad;
    path.far_latitude = far.latitude_rad;
    fill_path(path, 24.94f, 60.17f, radiant.shower_velocity);
    // The midpoint wants radians with west positive, while fill_path takes degrees with east
    // positive, hence the minus sign.
    fill_midpoint(path, -24.94f / 57.29578049f, 60.17f / 57.29578049f);
    fill_efficiency_table(table, radiant, counts, path);
  }
};

TEST(WorkedExample, PathToThePartner) {
  WorkedExample example;
  EXPECT_EQ(example.radiant.shower_name, "PERSEIDS");
  EXPECT_EQ(example.counts.days_from_peak, 0);
  EXPECT_EQ(example.path.trail_height, 115);
  EXPECT_NEAR(example.path.path_distance, 1463, 1);
  EXPECT_NEAR(example.path.path_bearing, 230, 1);
  // The elevation is held to one decimal, so 5.6 and 5.8 are both to pass; the extra 1e-4 absorbs
  // the error of a 32-bit float.
  EXPECT_NEAR(example.path.antenna_elevation, 5.7, 0.1 + 1e-4);
  EXPECT_NEAR(example.path.path_mid_latitude * 57.29578049, 55.61, 0.01 + 1e-4);
  EXPECT_NEAR(-example.path.path_mid_west_longitude * 57.29578049, 16.00, 0.01 + 1e-4);
  // The direction at the middle differs from the 230 degrees at the start because a great circle
  // changes its bearing along the way.
  EXPECT_NEAR(example.path.path_direction_mid, 222, 1);
}

TEST(WorkedExample, HalfHourTableAndMaximum) {
  WorkedExample example;
  struct Row {
    int hour, efficiency, azimuth, elevation;
  };
  const Row rows[] = {{0, 26, 58, 53},    {4, 10, 72, 84},    {5, 10, 300, 87},
                      {10, 98, 306, 48},  {11, 99, 313, 42},  {16, 53, 354, 23},
                      {22, 3, 44, 40}};
  for (const Row& row : rows) {
    // Index i is a time in half hours, so hour 11 is entry 22.
    int i = 2 * row.hour;
    SCOPED_TRACE(row.hour);
    EXPECT_NEAR(example.table.efficiency_pct[i], row.efficiency, 1);
    EXPECT_NEAR(example.table.radiant_az_deg[i], row.azimuth, 1);
    EXPECT_NEAR(example.table.radiant_el_deg[i], row.elevation, 1);
  }
  EXPECT_NEAR(example.table.max_efficiency, 99, 1);
  // Exact comparison works because multiples of 0.5 have no rounding error in a float; 10.5 h is
  // entry 21.
  EXPECT_EQ(example.table.max_efficiency_hour, 10.5f);
  EXPECT_EQ(example.table.efficiency_pct[48], 0);  // never written
}

TEST(Efficiency, GeometryOfTheRadiantAgainstThePath) {
  struct Case {
    const char* what;
    int azimuth, elevation, path_direction, expected;
  };
  // The expected figures fit 100 * sin(2 * elevation) * |sin(azimuth - direction)| above the
  // horizon: 30 high and 60 off gives 0.866 * 0.866, or 75, and 20 degrees off at 45 high gives
  // 34.
  const Case cases[] = {
      {"45 high, at right angles to the path", 90, 45, 0, 100},
      {"45 high, at right angles on the other side", 270, 45, 180, 100},
      {"in line with the path", 222, 45, 222, 0},
      {"opposite the path's direction is the same line", 42, 45, 222, 0},
      {"across north: 350 against 10 is 20 degrees", 350, 45, 10, 34},
      {"on the horizon", 90, 0, 0, 0},
      {"below the horizon", 90, -1, 0, 0},
      {"far below the horizon", 300, -60, 222, 0},
      {"overhead", 90, 90, 0, 0},
      {"30 high, 60 off", 60, 30, 0, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(efficiency(c.azimuth, c.elevation, c.path_direction), c.expected);
  }
}

TEST(Efficiency, TiesKeepTheEarlierHalfHourAndNoneKeepsTheOldTime) {
  // A radiant on the celestial pole stands still: every half hour is alike.
  ShowerRadiant pole{"RA,DE= 0, 90", 0, 90, 0, 0, 0, 0, 0};
  WorkedExample example;
  EfficiencyTable table;
  // 7.5 is a marker that neither fill would produce here, so it shows whether the hour was
  // written.
  table.max_efficiency_hour = 7.5f;
  fill_efficiency_table(table, pole, example.counts, example.path);
  ASSERT_GT(table.max_efficiency, 0);
  EXPECT_EQ(table.max_efficiency_hour, 0);

  // From a midpoint near 55.6 N this radiant stays below the horizon all day, so no half hour has
  // an efficiency above 0.
  ShowerRadiant south_pole{"RA,DE= 0,-90", 0, -90, 0, 0, 0, 0, 0};
  table.max_efficiency_hour = 7.5f;
  fill_efficiency_table(table, south_pole, example.counts, example.path);
  // The first fill left a positive maximum in the same table, so this also shows that a fill
  // starts its maximum again from 0.
  EXPECT_EQ(table.max_efficiency, 0);
  EXPECT_EQ(table.max_efficiency_hour, 7.5f);
}

}  // namespace

TEST(RadiantDirection, AtTheZenithIsTheDivisionError) {
  struct DivisionError {};
  // Throwing from the trap turns the run-time error into something EXPECT_THROW can see. The type
  // is local to the test, so no other exception can pass for it.
  install_error_trap([](int number) {
    if (number == error::division_by_zero) throw DivisionError{};
  });
  ShowerRadiant overhead;
  overhead.shower_name = "RA,DE=0,90";  // manual: no drift
  overhead.radiant_de = 90;
  PathResults path;
  // Declination 90 seen from latitude 90 puts the radiant exactly overhead, where no azimuth is
  // defined.
  path.path_mid_latitude = store32(90 * degrees_to_radians);
  EXPECT_THROW(radiant_direction(0, overhead, DayCounts{}, path), DivisionError);
  // The trap is program-wide and would otherwise stay installed for the tests that follow.
  install_error_trap(nullptr);
}
