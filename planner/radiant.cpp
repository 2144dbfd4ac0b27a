// Where the shower radiant stands above the path midpoint, half hour by
// half hour, and how well its trails reflect along the path.
#include <cmath>
#include <cstdlib>

#include "planner/planner.h"
#include "station/station.h"

EfficiencyTable efficiency_table;

namespace {

const bool efficiency_table_registered = resets_to_start(efficiency_table);

constexpr double radiant_ra_degrees_per_radian = 57.2958;
constexpr double hours_per_day = 24;
constexpr int16_t full_circle_deg = 360, half_circle_deg = 180;
constexpr int16_t right_angle_deg = 90, three_right_angles_deg = 270;
constexpr double efficiency_scale = 100 / 0.5;  // 45 degrees high, 90 off the path: 100 %
constexpr double percent = 100;

// Manual radiants carry no drift.
bool has_no_drift(const Text& shower_name) {
  return shower_name.starts_with("RA,") || shower_name.empty();
}

// The arctangent of y over x in the quadrant of the point (x, y).
float quadrant_arctangent(float y, float x) {
  if (x > 0) return store32(std::atan(y / x));
  if (x < 0) return store32(std::atan(y / x) + (y >= 0 ? pi : -pi));
  return store32(y >= 0 ? pi / 2 : -pi / 2);
}

int16_t whole_degrees(float radians) {
  return to_int16(shown_whole(radians * radians_to_degrees));
}

// The set-up keys after which the planner keeps the known partner locator.
bool keeps_partner_locator(const Text& key) {
  return key == "+" || key == "-" || key == "L" || key == "O" || key == "+-RA,DE";
}

}  // namespace

RadiantDirection radiant_direction(float time_step, const ShowerRadiant& radiant,
                                   const DayCounts& counts, const PathResults& path) {
  float ra_deg = radiant.radiant_ra, de_deg = radiant.radiant_de;
  if (!has_no_drift(radiant.shower_name)) {
    float days = store32(time_step / double(half_hours_per_day) + counts.days_from_peak);
    ra_deg = store32(radiant.radiant_ra + days * radiant.ra_drift);
    de_deg = store32(radiant.radiant_de + days * radiant.de_drift);
  }
  float ra = store32(ra_deg / radiant_ra_degrees_per_radian);
  float de = store32(de_deg * degrees_to_radians);
  float sidereal_hours = sidereal_time(time_step, counts);
  float hour_angle = store32(sidereal_hours / hours_per_day * two_pi - ra);
  if (hour_angle < 0) hour_angle = store32(hour_angle + two_pi);
  if (hour_angle > two_pi) hour_angle = store32(hour_angle - two_pi);
  float p = store32(path.path_mid_west_longitude - hour_angle);  // negated local hour angle
  float lat = path.path_mid_latitude;

  float sin_el = store32(std::cos(lat) * std::cos(p) * std::cos(de) + std::sin(de) * std::sin(lat));
  float cos_el = store32(std::sqrt(1 - double(sin_el) * sin_el));
  float elevation = quadrant_arctangent(sin_el, cos_el);
  // A radiant at the zenith or nadir leaves no azimuth: the division error.
  float cos_el_lat = std::cos(elevation) * std::cos(lat);
  float de_term = store32(checked_divide(std::sin(de), cos_el_lat));
  float lat_term = store32(checked_divide(std::sin(lat) * std::sin(elevation), cos_el_lat));
  float cos_az = store32(de_term - lat_term);
  float k = store32(std::sin(lat) * std::sin(de) + std::cos(lat) * std::cos(de) * std::cos(p));
  float sin_az =
      store32(checked_divide(std::sin(p) * std::cos(de), std::sqrt(1 - double(k) * k)));
  float azimuth = quadrant_arctangent(sin_az, cos_az);
  if (azimuth <= 0) azimuth = store32(azimuth + two_pi);  // due north is 2 pi
  return {azimuth, elevation};
}

void radiant_position(float time_step) {
  RadiantDirection direction = radiant_direction(time_step, shower, day_counts, path_results);
  efficiency_table.radiant_azimuth = direction.azimuth_rad;
  efficiency_table.radiant_elevation = direction.elevation_rad;
}

int16_t efficiency(int16_t azimuth_deg, int16_t elevation_deg, int16_t path_direction_deg,
                   double radians_per_degree) {
  // The angle between the radiant's azimuth line and the path line, 0..90.
  int delta = std::abs(path_direction_deg - azimuth_deg);
  int off_path = delta >= three_right_angles_deg ? std::abs(full_circle_deg - delta)
                 : delta >= right_angle_deg      ? std::abs(half_circle_deg - delta)
                                                 : delta;
  if (elevation_deg < 0) return 0;
  double e = elevation_deg * radians_per_degree;
  double g = off_path * radians_per_degree;
  // Kept as a 32-bit real before the floor: the best geometry then reaches
  // 100 although pi and the factors are rounded.
  float scaled = store32(std::sin(e) * std::cos(e) * std::sin(g) * efficiency_scale);
  float fraction = store32(std::floor(scaled) / percent);
  return to_int16(fraction * percent);
}

void fill_efficiency_table(EfficiencyTable& table, const ShowerRadiant& radiant,
                           const DayCounts& counts, const PathResults& path) {
  table.max_efficiency = 0;
  for (int16_t t = 0; t < half_hours_per_day; ++t) {
    RadiantDirection direction = radiant_direction(t, radiant, counts, path);
    table.radiant_azimuth = direction.azimuth_rad;
    table.radiant_elevation = direction.elevation_rad;
    table.radiant_az_deg[t] = whole_degrees(direction.azimuth_rad);
    table.radiant_el_deg[t] = whole_degrees(direction.elevation_rad);
    table.efficiency_pct[t] =
        efficiency(table.radiant_az_deg[t], table.radiant_el_deg[t], path.path_direction_mid);
    if (table.efficiency_pct[t] > table.max_efficiency) {
      table.max_efficiency = table.efficiency_pct[t];
      table.max_efficiency_hour = t / 2.0f;
    }
  }
}

void run_planner() {
  set_day_counts();
  if (!(keeps_partner_locator(navigation.last_key) && partner_locator_accepted()))
    ask_partner_locator();
  compute_path();
  compute_midpoint();
  fill_efficiency_table(efficiency_table, shower, day_counts, path_results);
}
