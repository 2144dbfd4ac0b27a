// The program's clock: the host's UT plus the offset that set_time moves.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <utility>

#include "console/host.h"
#include "console/state.h"

namespace {

constexpr double seconds_per_day = 86400;
constexpr double timer_ticks_per_second = 18.2;

// Read by the capture on the audio thread too.
std::atomic<double> clock_offset_s = 0;

// The finest clock a loop has read since it last waited for input.
enum class ClockRead { seconds, timer, monotonic };
ClockRead finest_read = ClockRead::seconds;

void note_read(ClockRead read) { finest_read = std::max(finest_read, read); }

// A loop that reads the timer draws fractions of a second (a progress bar):
// a quarter of a second moves it by less than a pixel. One that times with
// the monotonic clock keeps the short wait it always had.
constexpr int64_t timer_reader_wait_us = 250'000;
constexpr int64_t monotonic_reader_wait_us = 15'000;
// Woken this long after the second turns, the clock reads the new second.
constexpr int64_t past_second_us = 2'000;

double program_now() {
  host().step();
  service_traps();
  return host().ut_epoch_seconds() + clock_offset_s;
}

}  // namespace

DateTime date_time_at(double ut_s) {
  std::time_t whole = static_cast<std::time_t>(std::floor(ut_s));
  std::tm t{};
  gmtime_r(&whole, &t);
  return {{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday}, {t.tm_hour, t.tm_min, t.tm_sec}};
}

double ut_seconds_at(CalendarDate date, ClockTime time) {
  std::tm t{};
  t.tm_year = date.year - 1900;
  t.tm_mon = date.month - 1;
  t.tm_mday = date.day;
  t.tm_hour = time.hours;
  t.tm_min = time.minutes;
  t.tm_sec = time.seconds;
  return static_cast<double>(timegm(&t));
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

bool is_calendar_date(CalendarDate date) {
  return date.month >= 1 && date.month <= 12 && date.day >= 1 &&
         date.day <= days_in_month(date.year, date.month);
}

bool is_clock_time(ClockTime time) {
  return time.hours >= 0 && time.hours <= 23 && time.minutes >= 0 && time.minutes <= 59 &&
         time.seconds >= 0 && time.seconds <= 59;
}

CalendarDate day_after(CalendarDate date) {
  if (++date.day <= days_in_month(date.year, date.month)) return date;
  date.day = 1;
  if (++date.month > 12) {
    date.month = 1;
    ++date.year;
  }
  return date;
}

namespace {

float seconds_since_midnight_of(double epoch_seconds) {
  double of_day = std::fmod(epoch_seconds, seconds_per_day);
  return static_cast<float>(std::floor(of_day * timer_ticks_per_second) / timer_ticks_per_second);
}

}  // namespace

CalendarDate today() { return date_time_at(program_now()).date; }

ClockTime time_now() { return date_time_at(program_now()).time; }

Text date_text() { return month_first_text(today()); }

Text time_text() { return clock_text(time_now()); }

float seconds_since_midnight() {
  note_read(ClockRead::timer);
  return seconds_since_midnight_of(program_now());
}

ClockReading read_clock(ClockNeed need) {
  note_read(need == ClockNeed::fractions ? ClockRead::timer : ClockRead::seconds);
  double now = program_now();
  DateTime at = date_time_at(now);
  return {.date = at.date, .time = at.time,
          .seconds_since_midnight = seconds_since_midnight_of(now),
          .monotonic_us = host().monotonic_us()};
}

void set_time(ClockTime time) {
  if (!is_clock_time(time)) {
    raise_error(error::illegal_function);
    return;
  }
  double now = program_now();
  double wanted = time.hours * 3600.0 + time.minutes * 60.0 + time.seconds;
  clock_offset_s = clock_offset_s + wanted - std::fmod(now, seconds_per_day);
}

ClockStatus clock_status() { return host().clock_status(); }

double clock_offset_seconds() { return clock_offset_s; }

double program_ut_seconds() { return host().ut_epoch_seconds() + clock_offset_s; }

int64_t monotonic_us() {
  note_read(ClockRead::monotonic);
  host().step();
  return host().monotonic_us();
}

void wait_until_us(int64_t deadline_us) {
  reset_empty_polls();
  for (;;) {
    service_traps();
    if (host().monotonic_us() >= deadline_us) return;
    host().wait_until(deadline_us);
  }
}

int64_t idle_deadline_us() {
  ClockRead read = std::exchange(finest_read, ClockRead::seconds);
  int64_t now_us = host().monotonic_us();
  if (read == ClockRead::monotonic) return now_us + monotonic_reader_wait_us;
  double now_s = host().ut_epoch_seconds() + clock_offset_s;
  int64_t wait_us = std::llround((std::floor(now_s) + 1 - now_s) * 1e6) + past_second_us;
  if (read == ClockRead::timer) wait_us = std::min(wait_us, timer_reader_wait_us);
  return now_us + wait_us;
}

void reset_clock() {
  clock_offset_s = 0;
  finest_read = ClockRead::seconds;
}
