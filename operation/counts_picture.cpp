// The counts hour by hour as bars, the fitted prediction as a line over
// them and the showers named at their peaks: for vexlo-count's picture and
// the receive view's counts page alike.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "operation/meteor_counts.h"

using namespace palette;

namespace {

constexpr double seconds_per_hour = 3600;
constexpr int row_px = 14, column_px = 8;
// Six text columns stay free on the left for the scale figures, so the plot runs from pixel 48 to
// 631.
constexpr int left_px = 6 * column_px, right_px = 639 - column_px;
constexpr int axis_colour = light_grey, bar_colour = cyan, line_colour = yellow,
              peak_colour = light_magenta, caption_colour = white;
constexpr uint16_t dotted = 0x8888;


// A fit without a correlation shows "-" in place of a figure. The line is cut at 95 characters if
// the path text is long.
Text caption(const CountsPicture& p) {
  char text[96];
  Text correlation = "-";
  if (p.fit.has_correlation) {
    char figure[16];
    std::snprintf(figure, sizeof figure, "%.2f", p.fit.correlation);
    correlation = figure;
  }
  std::snprintf(text, sizeof text, "echoes/h %s  prediction x%.2f  correlation %s",
                p.path_text.c_str(), p.fit.scale, correlation.c_str());
  return text;
}

// Hours count from the picture's start and may be fractional: with 24 hours, 12 gives 48 + 291 =
// 339. An empty picture counts as one hour, which avoids a division by zero.
int x_of(const CountsPicture& p, double hours) {
  double span = std::max<size_t>(1, p.heard.size());
  return left_px + static_cast<int>(hours / span * (right_px - left_px));
}

// Time labels under the axis: every hour's start where they fit, else days.
void draw_time_labels(const CountsPicture& p, int row) {
  size_t hours = p.heard.size();
  // In hours: 3 up to a day, 12 up to four days, then whole days, one more for each further ten
  // days begun. So 240 hours give 24 and 241 give 48.
  int step = hours <= 24 ? 3 : hours <= 96 ? 12 : 24 * static_cast<int>((hours + 24 * 10 - 1) / (24 * 10));
  set_colour(axis_colour);
  for (size_t h = 0; h < hours; ++h) {
    double ut_s = p.from_ut_s + static_cast<double>(h) * seconds_per_hour;
    DateTime at = date_time_at(ut_s);
    int hour = at.time.hours;
    if (hour % std::min(step, 24) != 0 || (step > 24 && h % step != 0)) continue;
    Text label = hour == 0 ? two_digits(at.date.day) + "." + two_digits(at.date.month)
                           : two_digits(hour) + "h";
    int column = x_of(p, static_cast<double>(h)) / column_px + 1;
    if (column + static_cast<int>(label.size()) <= screen_columns) print_at(row, column, label);
  }
}

}  // namespace

// The start is floored to a whole hour because the totals are looked up by exact hour start. The
// heard hours and the prediction get one entry each per hour, so one index serves both; an hour
// begun before the end is included, so 10:20 to 12:30 gives 10, 11 and 12.
CountsPicture counts_picture(double from_ut_s, double to_ut_s, const Text& partner_locator) {
  CountsPicture p;
  p.from_ut_s = std::floor(from_ut_s / seconds_per_hour) * seconds_per_hour;
  std::map<double, HourTotal> totals = hour_totals(p.from_ut_s, to_ut_s);
  PathResults path = path_to_locator(partner_locator, settings.own_longitude, settings.own_latitude);
  std::vector<HeardHour> heard;
  for (double hour = p.from_ut_s; hour < to_ut_s; hour += seconds_per_hour) {
    auto found = totals.find(hour);
    HourTotal total = found == totals.end() ? HourTotal{} : found->second;
    p.heard.push_back(total);
    p.prediction.push_back(predicted_hourly_rate(hour, path));
    heard.push_back({static_cast<double>(total.echoes), total.minutes, p.prediction.back()});
  }
  p.fit = fit_prediction(heard);
  // Scaled only after the fit, which needs the unscaled rates.
  for (double& rate : p.prediction) rate *= p.fit.scale;
  p.peaks = shower_peaks_between(p.from_ut_s, to_ut_s);
  p.path_text = settings.own_locator + "-" + completed_locator(partner_locator) + " " +
                std::to_string(path.path_distance) + " km";
  return p;
}

// Text rows count from 1, pixels from 0. With top 0 and bottom 350 the caption is row 1, the plot
// spans pixels 28 to 334, the axis is at 335 and the labels are in row 25, from pixel 336. The
// bars go first so that the prediction and peak lines stay visible over them.
void draw_counts_picture(const CountsPicture& p, int top_px, int bottom_px) {
  int caption_row = top_px / row_px + 1;
  int label_row = bottom_px / row_px;  // the last whole row
  int plot_top = caption_row * row_px + row_px, plot_bottom = (label_row - 1) * row_px - 2;
  draw_line(0, top_px, 639, bottom_px, black, BoxStyle::filled);
  set_colour(caption_colour);
  print_at(caption_row, 1, caption(p));
  // Starting at 1 keeps the division in y_of valid when nothing was heard or predicted.
  double highest = 1;
  for (size_t h = 0; h < p.heard.size(); ++h)
    highest = std::max({highest, static_cast<double>(p.heard[h].echoes), p.prediction[h]});
  auto y_of = [&](double value) {
    return plot_bottom - static_cast<int>(value / highest * (plot_bottom - plot_top));
  };
  draw_line(left_px - 1, plot_top, left_px - 1, plot_bottom, axis_colour);
  draw_line(left_px - 1, plot_bottom + 1, right_px, plot_bottom + 1, axis_colour);
  set_colour(axis_colour);
  print_at(plot_top / row_px + 1, 1, std::to_string(static_cast<int>(std::ceil(highest))));
  print_at(plot_bottom / row_px + 1, 1, "0");
  for (size_t h = 0; h < p.heard.size(); ++h) {
    if (p.heard[h].minutes <= 0) continue;  // not heard: left blank
    // Two pixels are left between bars, but a bar never ends left of its start when the hours get
    // narrow.
    int x1 = x_of(p, static_cast<double>(h)), x2 = std::max(x1, x_of(p, h + 1.0) - 2);
    // An hour heard without an echo keeps a sliver, so it is not taken for one not heard.
    int top = std::min(y_of(p.heard[h].echoes), plot_bottom - 2);
    draw_line(x1, top, x2, plot_bottom, bar_colour, BoxStyle::filled);
  }
  // Each rate is placed at the middle of its hour, so a single hour draws no line.
  for (size_t h = 1; h < p.prediction.size(); ++h)
    draw_line(x_of(p, h - 0.5), y_of(p.prediction[h - 1]), x_of(p, h + 0.5), y_of(p.prediction[h]),
              line_colour);
  for (const ShowerPeakTime& peak : p.peaks) {
    int x = x_of(p, (peak.peak_ut_s - p.from_ut_s) / seconds_per_hour);
    draw_line(x, plot_top, x, plot_bottom, peak_colour, BoxStyle::line, dotted);
    set_colour(peak_colour);
    // The name starts just right of its line and is moved left where it would run off the screen.
    int column = std::clamp(x / column_px + 2, 1, screen_columns - static_cast<int>(peak.name.size()));
    print_at(plot_top / row_px + 1, column, peak.name);
  }
  draw_time_labels(p, label_row);
}
