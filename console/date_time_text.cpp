// The texts of dates and times: read and written here only.
#include <cstdio>

#include "console/console.h"

namespace {

// The number at a text's 1-based position, 0 when the text ends before it.
int field(const Text& text, size_t position, size_t length) {
  // `position` must be 1 or more, as 0 would wrap in the subtraction. A text that ends inside the
  // field gives the digits it has.
  return position <= text.size() ? static_cast<int>(number_value(text.substr(position - 1, length)))
                                 : 0;
}

// `format` must take exactly three ints. Even at 11 characters each, with two separators and the
// final null, they fit in 48 bytes.
Text formatted(const char* format, int first, int second, int third) {
  char text[48];
  std::snprintf(text, sizeof text, format, first, second, third);
  return text;
}

}  // namespace

// 7:05:59 becomes 70000 + 500 + 59 = 70559; the leading zero of the hour is lost.
int32_t hhmmss_number(ClockTime time) {
  return time.hours * 10000 + time.minutes * 100 + time.seconds;
}

CalendarDate date_of_text(const Text& mm_dd_yyyy) {
  // The braces fill year, month, day, so the year is cut first although it stands last in the
  // text.
  return {field(mm_dd_yyyy, 7, 4), field(mm_dd_yyyy, 1, 2), field(mm_dd_yyyy, 4, 2)};
}

CalendarDate date_of_day_first_text(const Text& dd_mm_yyyy) {
  // Only the month and day positions differ from date_of_text; the text cannot show which order it
  // is in, so the caller must know.
  return {field(dd_mm_yyyy, 7, 4), field(dd_mm_yyyy, 4, 2), field(dd_mm_yyyy, 1, 2)};
}

CalendarDate date_of_compact_text(const Text& yyyymmdd) {
  return {field(yyyymmdd, 1, 4), field(yyyymmdd, 5, 2), field(yyyymmdd, 7, 2)};
}

ClockTime time_of_text(const Text& hh_mm_ss) {
  return {field(hh_mm_ss, 1, 2), field(hh_mm_ss, 4, 2), field(hh_mm_ss, 7, 2)};
}

ClockTime time_of_compact_text(const Text& hhmmss) {
  // "0705" ends before position 5, so its seconds become 0.
  return {field(hhmmss, 1, 2), field(hhmmss, 3, 2), field(hhmmss, 5, 2)};
}

Text two_digits(int field) {
  char text[16];
  // Two digits is a minimum width: 7 gives "07", but 123 stays "123".
  std::snprintf(text, sizeof text, "%02d", field);
  return text;
}

Text iso_text(CalendarDate date) {
  return formatted("%04d-%02d-%02d", date.year, date.month, date.day);
}

Text month_first_text(CalendarDate date) {
  return formatted("%02d-%02d-%04d", date.month, date.day, date.year);
}

Text day_first_text(CalendarDate date) {
  return formatted("%02d-%02d-%04d", date.day, date.month, date.year);
}

Text compact_text(CalendarDate date) {
  return formatted("%04d%02d%02d", date.year, date.month, date.day);
}

Text clock_text(ClockTime time) {
  return formatted("%02d:%02d:%02d", time.hours, time.minutes, time.seconds);
}

Text compact_text(ClockTime time) {
  return formatted("%02d%02d%02d", time.hours, time.minutes, time.seconds);
}

Text hours_minutes_text(ClockTime time) { return two_digits(time.hours) + two_digits(time.minutes); }
