/*
 * Predicts how many meteors an hour a path should yield, lists shower peaks in a span of time and
 * measures how well predictions match the echoes heard. A rate is the sporadic background plus the
 * showers active at the middle of the hour, each as its ZHR times the path's efficiency in
 * percent. path_to_locator prepares the path that predicted_hourly_rate needs, and fit_prediction
 * works on predictions already made. Times are UT seconds from the Unix epoch.
 */
#include "planner/meteor_rates.h"

#include <cmath>
#include <optional>

#include "showers/showers.h"

namespace {

// Seen through a good path the sporadic background gives about this many
// meteors an hour, the figure a shower's ZHR is set against.
constexpr double sporadic_zhr = 10;
// The apex of the Earth's way lies this far west of the Sun on the ecliptic.
constexpr double apex_from_sun_deg = 90;
constexpr double obliquity_deg = 23.44;
// A shower's activity halves every half of its duration from the peak, and
// is left out past this many durations.
constexpr double profile_reach_durations = 3;
constexpr double seconds_per_hour = 3600, seconds_per_day = 86400;
constexpr double unix_epoch_jd = 2440587.5;

struct UtParts {
  int year, month, day;
  double hour;  // with its fraction
};

// 18:30:15.5 becomes 18 + 0.5 + 15.5 / 3600 = 18.5043 hours. Taking floor keeps the fraction of a
// second positive for times before 1970 as well.
UtParts ut_parts(double ut_s) {
  DateTime at = date_time_at(ut_s);
  return {at.date.year, at.date.month, at.date.day,
          at.time.hours + at.time.minutes / 60.0 +
              (at.time.seconds + ut_s - std::floor(ut_s)) / 3600};
}

double ut_seconds(int year, int month, int day, double hour) {
  return ut_seconds_at({year, month, day}) + hour * seconds_per_hour;
}

// "10 hours", "2 days", "½ day" (code page 437 171).
double duration_hours(const Text& text) {
  // The half sign is a single byte and no digit, so it is recognised before number_value is used.
  // The texts above give 10, 48 and 12 hours; "day" is also found in "days".
  double amount = text.starts_with("\xAB") ? 0.5 : number_value(text);
  return text.find("day") != Text::npos ? amount * 24 : amount;
}

// The first figure of "110", "95-400+", "10-15+".
double peak_zhr(const Text& text) { return number_value(text); }

// Gives nothing for a year outside the supported range or without a peak inside it; callers skip
// such a year.
std::optional<double> peak_ut_s(int shower, int year) {
  if (!peak_year_supported(static_cast<float>(year))) return std::nullopt;
  PeakResult peak = peak_of(static_cast<int16_t>(shower), static_cast<float>(year));
  if (peak.found != PeakFound::inside) return std::nullopt;
  ClockTime peak_time = *peak.peak.peak_time;  // a peak inside the year has its time
  double hour = peak_time.hours + peak_time.minutes / 60.0;
  return ut_seconds(year, peak.peak.peak_month, peak.peak.peak_day, hour);
}

// The shower's ZHR at a time: its nearest peak and its profile.
double activity_zhr(int shower, double ut_s) {
  const MajorShowerRecord& record = major_showers[shower - 1];
  double duration_s = duration_hours(record.duration_text) * seconds_per_hour;
  int year = ut_parts(ut_s).year;
  double zhr = 0;
  // The neighbouring years count too: at the end of December the nearest peak may be the one in
  // early January.
  for (int y = year - 1; y <= year + 1; ++y) {
    std::optional<double> peak = peak_ut_s(shower, y);
    if (!peak) continue;
    double from_peak_s = std::abs(ut_s - *peak);
    if (from_peak_s > profile_reach_durations * duration_s) continue;
    // With a duration of 24 hours and a ZHR of 110, 12 hours from the peak leave 55 and 24 hours
    // 27.5; at the cut-off of 72 hours 1/64 is left. The largest value is kept, not the sum, so
    // only the nearest peak counts.
    zhr = std::max(zhr, peak_zhr(record.zhr_text) * std::exp2(-from_peak_s / (duration_s / 2)));
  }
  return zhr;
}

int16_t whole_degrees(float radians) { return to_int16(shown_whole(radians * radians_to_degrees)); }

// The planner's efficiency, percent, for a radiant at the time.
double efficiency_at(const ShowerRadiant& radiant, double ut_s, const PathResults& path) {
  UtParts t = ut_parts(ut_s);
  DayCounts counts = day_counts_for(static_cast<float>(t.year), static_cast<float>(t.month),
                                    static_cast<float>(t.day), radiant.peak_month, radiant.peak_day);
  // The time of day goes in as a count of half hours: 18.5 hours is passed as 37.
  RadiantDirection d = radiant_direction(static_cast<float>(2 * t.hour), radiant, counts, path);
  return efficiency(whole_degrees(d.azimuth_rad), whole_degrees(d.elevation_rad),
                    path.path_direction_mid);
}

// The apex as a radiant without drift, from the Sun's longitude at the time.
ShowerRadiant apex_radiant(double ut_s) {
  double longitude = (solar_longitude_deg(unix_epoch_jd + ut_s / seconds_per_day) - apex_from_sun_deg) *
                     degrees_to_radians;
  double obliquity = obliquity_deg * degrees_to_radians;
  // Turns a point on the ecliptic into right ascension and declination. With the Sun at 180
  // degrees the apex is at 90, which gives 90 and 23.44 degrees.
  double ra = std::atan2(std::sin(longitude) * std::cos(obliquity), std::cos(longitude));
  double de = std::asin(std::sin(longitude) * std::sin(obliquity));
  // atan2 gives -180 to 180; adding 360 before fmod turns -90 into 270.
  float ra_deg = static_cast<float>(std::fmod(ra * radians_to_degrees + 360, 360));
  float de_deg = static_cast<float>(de * radians_to_degrees);
  ShowerRadiant apex;
  apex.shower_name = manual_radiant_name(ra_deg, de_deg);
  apex.radiant_ra = ra_deg;
  apex.radiant_de = de_deg;
  return apex;
}

}  // namespace

// Four characters are enough, as the locator is completed first, but its form is not checked:
// cells beyond a shorter text stay zero.
PathResults path_to_locator(const Text& locator, float own_longitude_deg, float own_latitude_deg) {
  Text completed = completed_locator(locator);
  std::array<char, 6> cells{};
  for (size_t i = 0; i < cells.size() && i < completed.size(); ++i) cells[i] = completed[i];
  Position far = position_of_locator(cells);
  PathResults path;
  path.far_longitude = far.longitude_rad;
  path.far_latitude = far.latitude_rad;
  // Velocity 0 gives the trail height used before any shower is chosen, so one path serves every
  // shower and the sporadics.
  fill_path(path, own_longitude_deg, own_latitude_deg, 0);
  // Must not be left out: efficiency_at reads the direction at the midpoint.
  fill_midpoint(path, store32(-own_longitude_deg * degrees_to_radians),
                store32(own_latitude_deg * degrees_to_radians));
  return path;
}

double predicted_hourly_rate(double hour_start_ut_s, const PathResults& path) {
  double middle = hour_start_ut_s + seconds_per_hour / 2;
  double rate = sporadic_zhr * efficiency_at(apex_radiant(middle), middle, path) / 100;
  for (int shower = 1; shower <= major_shower_count; ++shower) {
    double zhr = activity_zhr(shower, middle);
    if (zhr <= 0) continue;
    const MajorShowerRecord& record = major_showers[shower - 1];
    // The radiant is looked up by the shower's nominal date, not the date of the hour; without one
    // the shower adds nothing.
    std::optional<ShowerRadiant> radiant =
        shower_for_date(record.nominal_day, static_cast<int16_t>(record.nominal_month));
    if (radiant) rate += zhr * efficiency_at(*radiant, middle, path) / 100;
  }
  return rate;
}

std::vector<ShowerPeakTime> shower_peaks_between(double from_ut_s, double to_ut_s) {
  std::vector<ShowerPeakTime> peaks;
  for (int year = ut_parts(from_ut_s).year; year <= ut_parts(to_ut_s).year; ++year)
    for (int shower = 1; shower <= major_shower_count; ++shower) {
      std::optional<double> peak = peak_ut_s(shower, year);
      // The start belongs to the span and the end does not, so a peak on the border of two
      // adjoining spans is listed once. The list runs by year and then by shower number, not by
      // time.
      if (peak && *peak >= from_ut_s && *peak < to_ut_s)
        peaks.push_back({major_showers[shower - 1].name, *peak});
    }
  return peaks;
}

PredictionFit fit_prediction(const std::vector<HeardHour>& hours) {
  double cc = 0, ee = 0, ce = 0, c_sum = 0, e_sum = 0;
  int n = 0;
  for (const HeardHour& h : hours) {
    if (h.minutes <= 0) continue;
    // The prediction is for a full hour: 40 an hour over 30 minutes of listening is 20 expected.
    double expected = h.predicted * h.minutes / 60;
    cc += h.echoes * h.echoes, ee += expected * expected, ce += h.echoes * expected;
    c_sum += h.echoes, e_sum += expected;
    ++n;
  }
  PredictionFit fit;
  // Least-squares factor through zero: 10 and 20 expected against 5 and 10 heard give 250 / 500 =
  // 0.5. With nothing expected the scale keeps its initial value.
  if (ee > 0) fit.scale = ce / ee;
  if (n < 2) return fit;
  double c_spread = cc - c_sum * c_sum / n, e_spread = ee - e_sum * e_sum / n;
  // Hours that are all alike have no spread and would divide by zero, so has_correlation is set
  // only here. The example above gives 25 / sqrt(12.5 * 50) = 1.
  if (c_spread > 0 && e_spread > 0) {
    fit.correlation = (ce - c_sum * e_sum / n) / std::sqrt(c_spread * e_spread);
    fit.has_correlation = true;
  }
  return fit;
}
