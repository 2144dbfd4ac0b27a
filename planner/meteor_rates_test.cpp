// The expected meteor rate along a path and its fit to counted hours.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "planner/meteor_rates.h"

namespace {

double ut(int year, int month, int day, int hour, int minute = 0) {
  std::tm t{};
  t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day, t.tm_hour = hour, t.tm_min = minute;
  return static_cast<double>(timegm(&t));
}

// The worked example's path: 24.94 E, 60.17 N to JO40MM.
PathResults example_path() { return path_to_locator("JO40MM", 24.94f, 60.17f); }

TEST(MeteorRates, ThePathIsThePlannersOwn) {
  PathResults path = example_path();
  EXPECT_EQ(path.path_distance, 1463);
  EXPECT_EQ(path.path_bearing, 230);
  EXPECT_EQ(path.path_direction_mid, 222);
}

// With no shower near, the sporadic background alone: the apex is up in the
// morning and below the horizon in the evening.
TEST(MeteorRates, SporadicsComeInTheMorning) {
  load_catalogue();
  PathResults path = example_path();
  double morning = 0, evening = 0;
  for (int hour = 0; hour < 24; ++hour) {
    double rate = predicted_hourly_rate(ut(1995, 3, 1, hour), path);
    EXPECT_GE(rate, 0);
    EXPECT_LE(rate, 10);
    (hour < 12 ? morning : evening) += rate;
  }
  EXPECT_GT(morning, 3 * evening);
  EXPECT_GT(morning, 0);
}

TEST(MeteorRates, AShowerAtItsPeakOutweighsTheSporadics) {
  load_catalogue();
  PathResults path = example_path();
  // 10-11 h UT the Perseids reflect at 98-99 % along this path.
  double peak = predicted_hourly_rate(ut(1995, 8, 12, 10), path);
  double month_later = predicted_hourly_rate(ut(1995, 9, 12, 10), path);
  EXPECT_GT(peak, 60);
  EXPECT_GT(peak, 5 * month_later);
  // two days off the peak (a duration of 4 days) the Perseids are at about half
  double off_peak = predicted_hourly_rate(ut(1995, 8, 14, 10), path) - month_later;
  EXPECT_NEAR(off_peak / (peak - month_later), 0.5, 0.15);
}

TEST(MeteorRates, ShowerPeaksAreNamedInTheirRange) {
  load_catalogue();
  auto peaks = shower_peaks_between(ut(1995, 8, 1, 0), ut(1995, 9, 1, 0));
  ASSERT_EQ(peaks.size(), 1u);
  EXPECT_EQ(peaks[0].name, "Perseids");
  EXPECT_DOUBLE_EQ(peaks[0].peak_ut_s, ut(1995, 8, 12, 16, 30));
  EXPECT_TRUE(shower_peaks_between(ut(1995, 3, 1, 0), ut(1995, 4, 1, 0)).empty());
}

TEST(MeteorRates, OneFactorFitsTheHeardHours) {
  struct Case {
    const char* description;
    std::vector<HeardHour> hours;
    double scale;
    bool has_correlation;
    double correlation;
  };
  const Case cases[] = {
      {"counts three times the prediction", {{30, 60, 10}, {15, 60, 5}, {60, 60, 20}}, 3, true, 1},
      {"half an hour heard takes half the prediction", {{15, 30, 10}, {30, 60, 10}, {6, 60, 2}}, 3, true, 1},
      {"hours not heard take no part", {{30, 60, 10}, {999, 0, 1}, {15, 60, 5}}, 3, true, 1},
      {"counts against the prediction", {{0, 60, 10}, {10, 60, 0}}, 0, true, -1},
      {"one hour has no correlation", {{12, 60, 4}}, 3, false, 0},
      {"nothing heard", {{5, 0, 4}}, 0, false, 0},
  };
  for (const Case& c : cases) {
    PredictionFit fit = fit_prediction(c.hours);
    EXPECT_NEAR(fit.scale, c.scale, 1e-9) << c.description;
    EXPECT_EQ(fit.has_correlation, c.has_correlation) << c.description;
    if (c.has_correlation) {
      EXPECT_NEAR(fit.correlation, c.correlation, 1e-9) << c.description;
    }
  }
}

}  // namespace
