// The working date, its day counts and the sidereal time for a half hour.
#include <cmath>

#include "planner/planner.h"
#include "station/station.h"

// Keeps the calendar date the planner works with, steps it a day at a time and turns it into day
// differences and sidereal time. set_day_counts reads the shared working_date and shower and
// refills day_counts, so it has to run again after either changes. The time_step in the same
// struct is filled separately by time_of_day_step, while sidereal_time works from its arguments
// alone.
DayCounts day_counts;

namespace {

const bool day_counts_registered = resets_to_start(day_counts);

constexpr int16_t first_year2_of_window = 80;  // "80" is 1980, "79" is 2079
constexpr int16_t years_per_century = 100;
constexpr float day_number_offset = 676534;
constexpr float epoch_day_number = 35735;                 // 1 January 1950
constexpr double sidereal_hours_per_day = 0.0657098232;   // gained per solar day
constexpr double sidereal_hours_at_epoch = 6.67170278;
// The 24 hours of a day plus the daily gain above, so the two must agree: one serves whole days
// since the epoch, the other the part of a day.
constexpr double sidereal_hours_per_solar_day = 24.0657098232;
constexpr double node_at_epoch_deg = 372.113311768;       // Moon's node, for nutation
constexpr double node_deg_per_day = 0.0529539;
constexpr double nutation_hours = 0.00029;
constexpr double hours_per_day = 24;

bool is_31_day_month(float month) {
  return month == 1 || month == 3 || month == 5 || month == 7 || month == 8 || month == 10 ||
         month == 12;
}
bool is_30_day_month(float month) {
  return month == 4 || month == 6 || month == 9 || month == 11;
}

void step_forwards(WorkingDate& date) {
  date.work_day += 1;
  if (date.work_month == 2) {
    int last_day = is_leap_year(date.working_year) ? 29 : 28;
    if (date.work_day == last_day + 1) date.work_day = 1, date.work_month = 3;
    return;
  }
  // From 31 December this gives day 1 of month 13, which the next test turns into 1 January of the
  // following year, so that test must come after this one. The day is compared for equality, so an
  // impossible 35 August simply steps to 36.
  if (is_31_day_month(date.work_month) && date.work_day == 32)
    date.work_day = 1, date.work_month += 1;
  if (date.work_month == 13) date.work_day = 1, date.work_month = 1, date.working_year += 1;
  if (is_30_day_month(date.work_month) && date.work_day == 31)
    date.work_day = 1, date.work_month += 1;
}

void step_backwards(WorkingDate& date) {
  date.work_day -= 1;
  if (date.work_day != 0) return;
  float month = date.work_month;
  if (month == 3) {
    date.work_day = is_leap_year(date.working_year) ? 29 : 28;
    date.work_month = 2;
  } else if (month == 1) {
    date.work_day = 31, date.work_month = 12, date.working_year -= 1;
  } else if (month == 5 || month == 7 || month == 10 || month == 12) {
    date.work_day = 30, date.work_month = month - 1;
  } else if (month == 2 || month == 4 || month == 6 || month == 8 || month == 9 ||
             month == 11) {
    date.work_day = 31, date.work_month = month - 1;
  }
}

}  // namespace

// 5 becomes 105 and 79 becomes 179, while 95 and negative values pass unchanged. The result counts
// years from year_origin, as set_working_date expects.
int16_t year2_from_digits(int16_t two_digits) {
  bool next_century = two_digits >= 0 && two_digits < first_year2_of_window;
  return next_century ? two_digits + years_per_century : two_digits;
}

void set_working_date(int16_t day, float month, int16_t year2, bool picked_peak) {
  working_date.work_day = day;
  working_date.work_month = month;
  working_date.working_year = static_cast<int16_t>(year2 + year_origin);
  working_date.picked_peak_taken = picked_peak;
}

// The peak mark is dropped on every step, so stepping away and back does not restore it. Any
// character but '+' steps backwards.
void step_date(char direction, WorkingDate& date) {
  date.picked_peak_taken = false;
  if (direction == '+')
    step_forwards(date);
  else
    step_backwards(date);
}

// Day count by whole-number terms; 1 January 1950 gives 715650 - 3412 + 30 + 1 - 676534 = 35735,
// the epoch above. The day is simply added, so 35 August counts as 4 September.
float day_number(float year, float month, float day) {
  float month_shift = store32(std::floor((month + 9) / 12.0));
  float leap_days = store32(std::floor(7 * (year + month_shift) / 4.0));
  float month_days = store32(std::floor(275 * month / 9.0));
  return store32(367.0 * year - leap_days + month_days + day - day_number_offset);
}

DayCounts day_counts_for(float year, float month, float day, float peak_month, float peak_day) {
  float n = day_number(year, month, day);
  float n_peak = day_number(year, peak_month, peak_day);
  DayCounts counts;
  counts.days_from_peak = store32(n - n_peak);
  counts.days_since_epoch = store32(n - epoch_day_number);
  counts.sidereal_drift_hours = store32(counts.days_since_epoch * sidereal_hours_per_day);
  return counts;
}

void set_day_counts() {
  // The assignment below replaces the whole struct, so the time of day is carried across it.
  float time_step = day_counts.time_step;
  day_counts = day_counts_for(working_date.working_year, working_date.work_month,
                              working_date.work_day, shower.peak_month, shower.peak_day);
  day_counts.time_step = time_step;
}

void time_of_day_step() {
  ClockTime now = time_now();
  double hours = now.hours + now.minutes / 60.0 + now.seconds / 3600.0;
  // Counted in half hours: 16:30 gives 33, and minutes and seconds leave a fraction.
  day_counts.time_step = store32(2 * hours);
}

float sidereal_time(float time_step, const DayCounts& counts) {
  float day_fraction = store32(time_step / double(half_hours_per_day));
  float drift = counts.sidereal_drift_hours;
  // Rounding down keeps the reduced drift non-negative even for dates before the epoch. The sum
  // can still pass 24 hours, hence the second reduction at the end.
  float mean = store32(drift - std::floor(drift / hours_per_day) * hours_per_day +
                       sidereal_hours_at_epoch + day_fraction * sidereal_hours_per_solar_day);
  float node = store32((node_at_epoch_deg -
                        (day_fraction + double(counts.days_since_epoch)) * node_deg_per_day) *
                       degrees_to_radians);
  float apparent = store32(mean + nutation_hours * std::sin(node));
  return store32(apparent - std::floor(apparent / hours_per_day) * hours_per_day);
}
