// Meteor counts of the station: every heard stretch's echoes by UT hour in
// counts/YYYYMM.csv, the RMOB monthly file made from them, and the picture
// of the counts beside the prediction for a path.
#pragma once

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "planner/meteor_rates.h"

// One line of a month's counts: what one source heard of one UT hour. An
// hour heard by several sources (recordings, stretches of operation) has a
// line from each; the hour's figures are their sums.
struct HourCount {
  CalendarDate date;
  int hour = 0;
  int echoes = 0;
  double minutes = 0;  // heard
  Text source;         // the recording's name, or how the stretch was heard
};

// The hours a heard stretch [from_ut_s, to_ut_s) touches, with the echoes
// that began in each.
std::vector<HourCount> hour_counts(double from_ut_s, double to_ut_s,
                                   const std::vector<double>& echo_ut_s, const Text& source);
Text counts_file_name(int year, int month);  // "counts/YYYYMM.csv", in the working folder
Text count_line(const HourCount& count);     // "2027-01-04,16,12,60.0,SOURCE"
std::optional<HourCount> parse_count_line(const Text& line);
// The month's lines as the file holds them; none when it is missing.
std::vector<HourCount> read_month_counts(int year, int month);
// The lines of the months from..to that are passed over as damaged, each as
// "counts/YYYYMM.csv line N: TEXT".
std::vector<Text> damaged_count_lines(double from_ut_s, double to_ut_s);
// Whether a line of any month the counts fall in already names their source.
bool already_counted(const std::vector<HourCount>& counts);
// Each month's lines appended in one write, so the file ends in whole lines
// whatever happens; the folder is made when missing. Failures go to the trap.
void append_hour_counts(const std::vector<HourCount>& counts);

// An hour's sums over its sources.
struct HourTotal {
  int echoes = 0;
  double minutes = 0;
};
// By UT hour start (seconds since 1970), for the hours from..to.
std::map<double, HourTotal> hour_totals(double from_ut_s, double to_ut_s);

// An hour heard for less than this is "???" in the RMOB file.
constexpr double rmob_least_minutes = 30;
// The RMOB file's text: the month's table and the key block, each value
// from `keys` ("[Observer]" ... "[E]"), empty where it has none.
Text rmob_text(int year, int month, const std::map<std::pair<int, int>, HourTotal>& day_hours,
               const std::map<Text, Text>& keys);
// counts/RMOB_YYYYMM.TXT from the month's counts, the settings (call and
// position) and counts/observer.txt ("[Key]value" lines) for the rest.
// Returns the file's name.
Text write_rmob_file(int year, int month);

// The counts and the fitted prediction hour by hour, with the showers'
// peaks, for a path and a stretch of whole hours.
struct CountsPicture {
  double from_ut_s = 0;
  std::vector<HourTotal> heard;     // per hour
  std::vector<double> prediction;   // per hour, already scaled by the fit
  PredictionFit fit;
  std::vector<ShowerPeakTime> peaks;
  Text path_text;                   // what the caption says of the path
};
CountsPicture counts_picture(double from_ut_s, double to_ut_s, const Text& partner_locator);
// Drawn on the 640x350 screen between the pixel rows, in the program's colours.
void draw_counts_picture(const CountsPicture& picture, int top_px, int bottom_px);
