/*
 * Splits a heard stretch into UT hours, keeps the echoes and minutes of each hour in one CSV file
 * per month, and adds them up again by hour. hour_counts makes the lines, append_hour_counts files
 * them by month, and the readers parse them back, passing over lines that do not hold together.
 * Appending does not look for duplicates, so a caller that may meet the same source twice has to
 * ask already_counted first. Reading and writing share one file channel, which each use closes
 * before the next one opens it.
 */
#include "operation/meteor_counts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int counts_channel = 7;
constexpr const char* counts_folder = "counts";
constexpr const char* counts_header = "date,hour,echoes,minutes,source";
constexpr double seconds_per_hour = 3600;

double hour_start_s(const CalendarDate& date, int hour) { return ut_seconds_at(date, {hour, 0, 0}); }

// The months a set of counts falls in, as (year, month).
std::vector<std::pair<int, int>> months_of(const std::vector<HourCount>& counts) {
  std::vector<std::pair<int, int>> months;
  for (const HourCount& c : counts)
    if (std::find(months.begin(), months.end(), std::pair{c.date.year, c.date.month}) == months.end())
      months.push_back({c.date.year, c.date.month});
  return months;
}

// The months from the one holding from_ut_s to the one holding the last second before to_ut_s.
std::vector<std::pair<int, int>> months_between(double from_ut_s, double to_ut_s) {
  // The end is exclusive: a stretch ending at midnight on 1 February takes in January only.
  CalendarDate first = date_time_at(from_ut_s).date, last = date_time_at(to_ut_s - 1).date;
  std::vector<std::pair<int, int>> months;
  // Year and month are compared as one running number of months. The year goes up in the body
  // while the month is still 12, and then the loop step turns 12 into 1.
  for (int year = first.year, month = first.month; year * 12 + month <= last.year * 12 + last.month;
       month = month % 12 + 1) {
    months.push_back({year, month});
    if (month == 12) ++year;
  }
  return months;
}

}  // namespace

std::vector<HourCount> hour_counts(double from_ut_s, double to_ut_s,
                                   const std::vector<double>& echo_ut_s, const Text& source) {
  std::vector<HourCount> counts;
  for (double hour = std::floor(from_ut_s / seconds_per_hour) * seconds_per_hour; hour < to_ut_s;
       hour += seconds_per_hour) {
    DateTime at = date_time_at(hour);
    HourCount c;
    c.date = at.date;
    c.hour = at.time.hours;
    // Only the part of the hour inside the stretch counts: 12:40 to 14:10 gives 20, 60 and 10
    // minutes.
    c.minutes = (std::min(to_ut_s, hour + seconds_per_hour) - std::max(from_ut_s, hour)) / 60;
    c.echoes = static_cast<int>(std::count_if(echo_ut_s.begin(), echo_ut_s.end(), [&](double e) {
      // The hour's end is excluded, so an echo exactly on the hour belongs to the later hour
      // alone.
      return e >= hour && e < hour + seconds_per_hour;
    }));
    c.source = source;
    counts.push_back(c);
  }
  return counts;
}

Text counts_file_name(int year, int month) {
  return Text(counts_folder) + "/" + std::to_string(year) + two_digits(month) + ".csv";
}

Text count_line(const HourCount& c) {
  char text[64];
  // The source is added last and outside the fixed buffer, so its length is not limited and it may
  // contain commas.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d,%d,%d,%.1f,", c.date.year, c.date.month,
                c.date.day, c.hour, c.echoes, c.minutes);
  return text + c.source;
}

std::optional<HourCount> parse_count_line(const Text& line) {
  HourCount c;
  int consumed = 0;
  // The %n is not among the six values counted. It is reached only if the comma after the minutes
  // matched, so a zero in consumed reveals a line cut off before its source.
  if (std::sscanf(line.c_str(), "%4d-%2d-%2d,%d,%d,%lf,%n", &c.date.year, &c.date.month,
                  &c.date.day, &c.hour, &c.echoes, &c.minutes, &consumed) != 6 ||
      consumed == 0)
    return std::nullopt;
  bool sound = is_calendar_date(c.date) && c.hour >= 0 && c.hour < 24 && c.echoes >= 0 &&
               c.minutes >= 0 && c.minutes <= 60;
  if (!sound) return std::nullopt;
  c.source = line.substr(static_cast<size_t>(consumed));
  return c;
}

namespace {

// The month's file line by line; none when it is missing.
std::vector<Text> month_lines(int year, int month) {
  Text name = counts_file_name(year, month);
  std::vector<Text> lines;
  if (file_is_empty(name)) return lines;
  open_file(counts_channel, name, FileMode::input);
  while (!end_of_file(counts_channel)) lines.push_back(read_line(counts_channel));
  close_file(counts_channel);
  return lines;
}

}  // namespace

std::vector<HourCount> read_month_counts(int year, int month) {
  std::vector<HourCount> counts;
  for (const Text& line : month_lines(year, month))
    if (auto c = parse_count_line(line)) counts.push_back(*c);
  return counts;
}

std::vector<Text> damaged_count_lines(double from_ut_s, double to_ut_s) {
  std::vector<Text> damaged;
  for (auto [year, month] : months_between(from_ut_s, to_ut_s)) {
    std::vector<Text> lines = month_lines(year, month);
    // Blank lines and the header are not damage. Line numbers count from 1, as an editor shows
    // them.
    for (size_t i = 0; i < lines.size(); ++i)
      if (!lines[i].empty() && lines[i] != counts_header && !parse_count_line(lines[i]))
        damaged.push_back(counts_file_name(year, month) + " line " + std::to_string(i + 1) + ": " + lines[i]);
  }
  return damaged;
}

bool already_counted(const std::vector<HourCount>& counts) {
  if (counts.empty()) return false;
  for (auto [year, month] : months_of(counts))
    for (const HourCount& line : read_month_counts(year, month))
      if (line.source == counts.front().source) return true;
  return false;
}

void append_hour_counts(const std::vector<HourCount>& counts) {
  if (counts.empty()) return;
  make_folder(counts_folder);  // a folder that cannot be made fails the open below
  for (auto [year, month] : months_of(counts)) {
    Text name = counts_file_name(year, month);
    // A line left unfinished (a writer killed, an editor) must not swallow the first one added.
    Text lines = file_is_empty(name) ? Text(counts_header) + "\r\n" : ends_mid_line(name) ? "\r\n" : "";
    // A batch may cross a month's end, so each file takes only its own month's lines.
    for (const HourCount& c : counts)
      if (c.date.year == year && c.date.month == month) lines += count_line(c) + "\r\n";
    open_file(counts_channel, name, FileMode::append);
    write_text(counts_channel, lines, PrintEnd::stay);
    close_file(counts_channel);
  }
}

std::map<double, HourTotal> hour_totals(double from_ut_s, double to_ut_s) {
  std::map<double, HourTotal> totals;
  for (auto [year, month] : months_between(from_ut_s, to_ut_s))
    for (const HourCount& c : read_month_counts(year, month)) {
      double start = hour_start_s(c.date, c.hour);
      // Whole months are read, so hours outside the range are dropped here. An hour belongs by its
      // start, and one that began before from_ut_s is left out.
      if (start < from_ut_s || start >= to_ut_s) continue;
      totals[start].echoes += c.echoes;
      // Sources may have heard the same minutes, so the sum stops at the hour's length: 40 and 35
      // minutes give 60. Echoes are added without such a limit.
      totals[start].minutes = std::min(60.0, totals[start].minutes + c.minutes);
    }
  return totals;
}
