// The meteor rate expected along a path hour by hour: the major showers
// weighted by their activity (peak, ZHR and profile of the built-in tables)
// and the sporadic background from the apex, each through the planner's
// reflection efficiency for its radiant; and its fit to counted hours.
#pragma once

#include <vector>

#include "planner/planner.h"

// The path from the own position to a locator's centre, with its midpoint.
PathResults path_to_locator(const Text& locator, float own_longitude_deg, float own_latitude_deg);

// Echoes an hour before scaling, for the hour from `hour_start_ut_s`
// (seconds since 1970): ZHR times efficiency, summed over the radiants.
double predicted_hourly_rate(double hour_start_ut_s, const PathResults& path);

struct ShowerPeakTime {
  Text name;
  double peak_ut_s = 0;
};
// The major showers' peaks between two times (years 1986-2050).
std::vector<ShowerPeakTime> shower_peaks_between(double from_ut_s, double to_ut_s);

// Counted hours against the prediction: the one factor that brings the
// prediction (taken over the minutes heard) nearest the counts by least
// squares, and their correlation; hours not heard take no part.
struct PredictionFit {
  double scale = 0;
  double correlation = 0;
  bool has_correlation = false;  // two heard hours of some spread at least
};
struct HeardHour {
  double echoes = 0;
  double minutes = 0;
  double predicted = 0;  // predicted_hourly_rate
};
PredictionFit fit_prediction(const std::vector<HeardHour>& hours);
