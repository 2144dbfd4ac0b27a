// The yearly maximum ZHR of the selected shower since 1980, as bars on a
// logarithmic scale.
#include <cmath>

#include "showers/showers.h"

using namespace palette;

namespace {

// The box spans 280 pixels from chart_base up to chart_top; y grows downward, so larger values get
// a smaller y.
constexpr int chart_left = 50, chart_right = 600, chart_top = 20, chart_base = 300;
constexpr int grid_left = 40;
// Scales 1 to 1000 onto the box: 300 - 40.5 * ln(1000) is about 20.2, which lands on chart_top.
constexpr double pixels_per_e_fold = 40.5;
// Ticks start 3 pixels right of the bars, half of bar_width_px, so each one stands under the
// middle of its bar.
constexpr int year_step_px = 26, first_bar_x = 60, bar_width_px = 6, first_tick_x = 63;
constexpr int tick_years = 21;  // 1980 to 2000
constexpr int tick_length_px = 7;
constexpr int title_background = 49;

// The value must be above zero. 1 gives chart_base itself, so a bar for 1 has no height.
int height_of(double value) { return to_int16(chart_base - pixels_per_e_fold * std::log(value)); }

void draw_texts() {
  draw_line(chart_left, 1, chart_right, chart_top, blue, BoxStyle::filled);
  set_colour(light_cyan);
  print_at(1, 14, "Maximum ZHRs since 1980 according to Halvorsk & IMO");
  draw_line(chart_left, 1, chart_right, 1, blue);
  set_colour(yellow);
  print_at(2, 1, "1000");
  print_at(8, 2, "100");
  print_at(15, 3, "10");
  print_at(22, 4, "1");
  print_at(23, 7, "1980            1985            1990             1995            2000");
  set_colour(light_magenta);
  print_at(24, 35, major_showers[peak_information.current_shower - 1].name);
  set_colour(light_red);
  print_at(24, 72, "year");
  print_at(1, 1, "ZHR");
  set_colour(green);
  print_at(25, 5, "All/some data missing. Daylight, or full moon has prevented observations.");
  set_colour(yellow);
}

// Lines at 2..10, 10..100 and 100..1000.
void draw_grid() {
  draw_line(grid_left, chart_base, chart_left, chart_base, blue);
  // Steps start at 2 because step 10 of one decade is already step 1 of the next; the line for 1
  // is the short one drawn before the loop.
  for (int decade = 1; decade <= 100; decade *= 10)
    for (int step = 2; step <= 10; ++step) {
      int y = height_of(step * decade);
      draw_line(grid_left, y, chart_right, y, blue);
    }
}

void draw_bars() {
  const auto& history = zhr_history[peak_information.current_shower - 1];
  for (int year = 0; year < zhr_history_years; ++year) {
    // The skipped year keeps its slot, since x comes from the year and not from a count of bars.
    if (history[year] <= 0) continue;  // no logarithm: nothing to draw
    int x = first_bar_x + year_step_px * year;
    draw_line(x, chart_base, x + bar_width_px, height_of(history[year]), green, BoxStyle::filled);
  }
}

void draw_year_ticks() {
  for (int year = 0; year < tick_years; ++year) {
    int x = first_tick_x + year_step_px * year;
    draw_line(x, chart_base, x, chart_base + tick_length_px, foreground_colour());
  }
}

}  // namespace

void show_zhr_history() {
  mouse_hide();
  set_mode(ScreenMode::ega640);
  cls();
  set_colour(yellow, title_background);
  draw_texts();
  // The grid goes before the bars so that the filled bars cover its lines.
  draw_grid();
  draw_bars();
  draw_line(chart_left, chart_top, chart_right, chart_base, green, BoxStyle::outline);
  draw_year_ticks();
  while (poll_key().empty() && mouse_poll(CellGrid::graphics).buttons == 0) {}
}
