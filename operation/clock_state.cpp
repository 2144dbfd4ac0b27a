// What the operator is told about the station clock and the keyer before
// and during operation: periods locked to a clock that is a second off miss
// the partner's.
#include <cmath>
#include <cstdio>

#include "operation/operation.h"
#include "station/station.h"

namespace {

constexpr double largest_error_s = 0.5;

long whole_milliseconds(double seconds) { return std::lround(seconds * 1000); }

}  // namespace

bool clock_needs_warning(const ClockStatus& status) {
  return !status.synchronised || status.estimated_error_s > largest_error_s;
}

Text clock_status_text(const ClockStatus& status) {
  if (!status.synchronised) return "CLOCK NOT SYNCHRONISED";
  return "clock synchronised, +-" + std::to_string(whole_milliseconds(status.estimated_error_s)) +
         " ms";
}

Text clock_warning_text(const ClockStatus& status) {
  const Text tail = ": periods may miss the partner's. <Enter> = go on";
  if (!status.synchronised) return "CLOCK NOT SYNCHRONISED" + tail;
  char error[32];
  std::snprintf(error, sizeof error, "%.1f", status.estimated_error_s);
  return "CLOCK MAY BE " + Text(error) + " s OFF" + tail;
}

Text clock_offset_text(double offset_s) {
  long seconds = std::lround(offset_s);
  if (seconds == 0) return "";
  long size = std::labs(seconds);
  char text[48];
  std::snprintf(text, sizeof text, "set by hand (PgUp) %c%02ld:%02ld:%02ld", seconds < 0 ? '-' : '+',
                size / 3600, size / 60 % 60, size % 60);
  return text;
}

Text keyer_priority_text(bool realtime) {
  return realtime ? "keyer: real-time priority" : "keyer: no real-time priority";
}
