// The peak date and time of a major shower in a year: the moment the Sun
// reaches the shower's peak solar longitude, interpolated over six days
// around the catalogue's nominal date. Pure computation: the screen does
// the asking, the printing and the beeping.
#include <cmath>

#include "showers/showers.h"

namespace {

const bool peak_information_registered = resets_to_start(peak_information);

constexpr double j2000_jd = 2451545.0;
constexpr double precession_deg_per_day = 0.0000382423003;
constexpr double search_half_width_days = 3;
constexpr double search_hours = 144;  // the six days searched
constexpr float hours_per_day = 24;
constexpr int minutes_step = 10;  // peak times are truncated to it

// The calendar's Julian date: days of the year and the month, the Gregorian
// correction, and the day number of 0 March of year 0.
constexpr double days_per_julian_year = 365.25;
constexpr double days_per_month_step = 30.6001;
constexpr double march_origin_jd = 1720994.5;
constexpr double months_per_year = 12;
constexpr double march_offset = 9.5;  // (month + 9.5) / 12 is 1 from March on

// The Sun's low-precision apparent longitude: mean longitude and mean
// anomaly at J2000 with their daily motions, and the two terms of the
// equation of centre.
constexpr double mean_longitude_j2000_deg = 280.46;
constexpr double mean_longitude_deg_per_day = 0.9856474;
constexpr double mean_anomaly_j2000_deg = 357.528;
constexpr double mean_anomaly_deg_per_day = 0.9856003;
constexpr double centre_first_term_deg = 1.915, centre_second_term_deg = 0.02;
constexpr double degrees_per_radian = 57.295781;
constexpr double radians_per_two_degrees = 0.0349065841;

// Into 0 <= angle < 360, whichever side of J2000 the date lies: an angle
// reduced only upwards would leave every date after 2000-01-01 12h past 360.
double reduced_deg(double angle) {
  double reduced = std::fmod(angle, 360.0);
  return reduced < 0 ? reduced + 360.0 : reduced;
}

ClockTime peak_time_of(float hours) {
  int whole_hours = static_cast<int>(std::floor(hours));
  int minutes =
      static_cast<int>(std::floor((hours - whole_hours) * 60 / minutes_step)) * minutes_step;
  return {whole_hours, minutes, 0};
}

}  // namespace

double julian_date(double year, double month, double day) {
  double century = std::floor(year / 100);
  double gregorian = 2 - century + std::floor(century / 4);
  return std::floor(days_per_julian_year * year) +
         std::floor(month * days_per_month_step + days_per_month_step) + day + gregorian +
         march_origin_jd;
}

double solar_longitude_deg(double julian_date) {
  double days = julian_date - j2000_jd;
  double mean_longitude = reduced_deg(mean_longitude_j2000_deg + mean_longitude_deg_per_day * days);
  double mean_anomaly = reduced_deg(mean_anomaly_j2000_deg + mean_anomaly_deg_per_day * days);
  return mean_longitude + centre_first_term_deg * std::sin(mean_anomaly / degrees_per_radian) +
         centre_second_term_deg * std::sin(mean_anomaly * radians_per_two_degrees);
}

PeakResult peak_of(int16_t shower, float year) {
  const MajorShowerRecord& record = major_showers[shower - 1];
  double month = record.nominal_month, day = record.nominal_day;
  double in_march_or_later = std::floor((month + march_offset) / months_per_year);
  double jd = julian_date(year - 1 + in_march_or_later,
                          (1 - in_march_or_later) * months_per_year + month, day);
  double target = record.peak_longitude - (j2000_jd - jd) * precession_deg_per_day;
  double before = solar_longitude_deg(jd - search_half_width_days);
  double after = solar_longitude_deg(jd + search_half_width_days);
  if (before > target) return {PeakFound::before_search, {}};
  if (after < target) return {PeakFound::after_search, {}};

  float hours = store32((target - before) / (after - before) * search_hours);
  int peak_day = record.nominal_day - static_cast<int>(search_half_width_days);
  while (hours > hours_per_day) {
    hours -= hours_per_day;
    ++peak_day;
  }
  int peak_month = static_cast<int>(std::lround(month));
  int month_length = days_in_month(static_cast<int>(year), peak_month);
  if (peak_day > month_length) {
    peak_day -= month_length;
    peak_month = peak_month % 12 + 1;
  }
  return {PeakFound::inside,
          {static_cast<int16_t>(peak_day), static_cast<int16_t>(peak_month),
           peak_time_of(hours)}};
}
