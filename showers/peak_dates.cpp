// The peak date and time of each major shower in a year: the moment the Sun
// reaches the shower's peak solar longitude, interpolated over six days
// around the catalogue's nominal date.
#include <cmath>

#include "showers/showers.h"

PeakInformation peak_information;

namespace {

constexpr double j2000_jd = 2451545.0;
constexpr double precession_deg_per_day = 0.0000382423003;
constexpr double search_half_width_days = 3;
constexpr double search_hours = 144;  // the six days searched
constexpr float hours_per_day = 24;

// Into 0 <= angle < 360, whichever side of J2000 the date lies: an angle
// reduced only upwards would leave every date after 2000-01-01 12h past 360.
double reduced_deg(double angle) {
  double reduced = std::fmod(angle, 360.0);
  return reduced < 0 ? reduced + 360.0 : reduced;
}


Text four_digit_time(float hours) {
  int whole_hours = static_cast<int>(std::floor(hours));
  int minutes = static_cast<int>(std::floor((hours - whole_hours) * 60 / 10)) * 10;
  Text digits = std::to_string(whole_hours * 100 + minutes);
  return Text(4 - digits.size(), '0') + digits;
}

// A peak outside the six days searched: the operator acknowledges with Enter.
void report_missed_peak(const char* side, int16_t shower) {
  beep();
  print_text(side, PrintEnd::stay);
  print_number(shower, PrintEnd::newline);
  typed_line();
}

void print_progress_line(float year) {
  for (int row = 4; row <= 6; ++row) print_at(row, 5, Text(70, ' '));
  locate(5, 10);
  print_text("computing..... for ", PrintEnd::stay);
  print_number(year, PrintEnd::newline);
}

void compute_peak(int16_t shower, float year) {
  const MajorShowerRecord& record = major_showers[shower - 1];
  double month = record.nominal_month, day = record.nominal_day;
  double in_march_or_later = std::floor((month + 9.5) / 12);
  double jd = julian_date(year - 1 + in_march_or_later, (1 - in_march_or_later) * 12 + month, day);
  double target = record.peak_longitude - (j2000_jd - jd) * precession_deg_per_day;
  double before = solar_longitude_deg(jd - search_half_width_days);
  double after = solar_longitude_deg(jd + search_half_width_days);
  if (before > target) return report_missed_peak("> ", shower);
  if (after < target) return report_missed_peak("< ", shower);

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
  PeakEntry& entry = peak_information.peaks[shower - 1];
  entry.peak_day = static_cast<int16_t>(peak_day);
  entry.peak_month = static_cast<int16_t>(peak_month);
  entry.peak_time = four_digit_time(hours);
}

}  // namespace

double julian_date(double year, double month, double day) {
  double century = std::floor(year / 100);
  double gregorian = 2 - century + std::floor(century / 4);
  return std::floor(365.25 * year) + std::floor(month * 30.6001 + 30.6001) + day + gregorian +
         1720994.5;
}

double solar_longitude_deg(double julian_date) {
  double days = julian_date - j2000_jd;
  double mean_longitude = reduced_deg(280.46 + 0.9856474 * days);
  double mean_anomaly = reduced_deg(357.528 + 0.9856003 * days);
  return mean_longitude + 1.915 * std::sin(mean_anomaly / 57.295781) +
         0.02 * std::sin(mean_anomaly * 0.0349065841);
}

void compute_peak_dates() {
  PeakInformation& info = peak_information;
  if (info.user_year != 1) info.working_year = store32(number_value(date_text().substr(6, 4)));
  if (!peak_year_supported(info.working_year)) {
    beep();
    return;
  }
  print_progress_line(info.working_year);
  for (int16_t shower = 1; shower <= major_shower_count; ++shower)
    compute_peak(shower, info.working_year);
}
