// The program's clock: the host's UT plus the offset that set_time moves.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "console/host.h"
#include "console/state.h"

namespace {

constexpr double seconds_per_day = 86400;
constexpr double timer_ticks_per_second = 18.2;

double clock_offset_s = 0;

double program_now() {
  host().step();
  service_traps();
  return host().ut_epoch_seconds() + clock_offset_s;
}

std::tm broken_down(double epoch_seconds) {
  std::time_t whole = static_cast<std::time_t>(std::floor(epoch_seconds));
  std::tm parts{};
  gmtime_r(&whole, &parts);
  return parts;
}

}  // namespace

namespace {

Text date_of(double epoch_seconds) {
  std::tm t = broken_down(epoch_seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  return text;
}

Text time_of(double epoch_seconds) {
  std::tm t = broken_down(epoch_seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

float seconds_since_midnight_of(double epoch_seconds) {
  double of_day = std::fmod(epoch_seconds, seconds_per_day);
  return static_cast<float>(std::floor(of_day * timer_ticks_per_second) / timer_ticks_per_second);
}

}  // namespace

Text date_text() { return date_of(program_now()); }

Text time_text() { return time_of(program_now()); }

float seconds_since_midnight() { return seconds_since_midnight_of(program_now()); }

ClockReading read_clock() {
  double now = program_now();
  return {time_of(now), seconds_since_midnight_of(now), host().monotonic_us()};
}

void set_time(const Text& hh_mm_ss) {
  int hours = 0, minutes = 0, seconds = 0;
  if (std::sscanf(hh_mm_ss.c_str(), "%d:%d:%d", &hours, &minutes, &seconds) < 2 || hours < 0 ||
      hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) {
    raise_error(error::illegal_function);
    return;
  }
  double now = program_now();
  double wanted = hours * 3600.0 + minutes * 60.0 + seconds;
  clock_offset_s += wanted - std::fmod(now, seconds_per_day);
}

int64_t monotonic_us() {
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

void reset_clock() { clock_offset_s = 0; }
