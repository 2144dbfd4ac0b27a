// The measured-activity charts: total reflection time, bursts and longest
// burst of a receiving station, read from the shower's measurement and burst
// files in "msdata" and drawn page by page against time.
#include <cmath>

#include "showers/showers.h"

using namespace palette;

namespace {

// ---------------------------------------------------------------- the visit

const char* const shower_codes[major_shower_count] = {
    "qua", "alyr", "eaqu", "ari", "zper", "daqu", "per", "sex", "ori", "leo", "gem", "urs",
};

struct YPreset {
  const char* text;
  float factor;
};
const YPreset y_presets[] = {
    {"12min/h, 1000 b/h", 1}, {"6min/h, 500 b/h", 2}, {"72s/h, 100 b/h", 10},
    {"60min/h, 5000 b/h", 0.2f},
};
constexpr int y_preset_count = 4;
constexpr float longest_x_scale_h = 96, shortest_x_scale_h = 1;
constexpr int measurement_channel = 1, burst_channel = 2;
constexpr int records_per_day = 24;
constexpr int years_per_century = 100;

struct ChartVisit {
  float x_scale_h = longest_x_scale_h;  // hours per page
  int y_preset = 0;
  int year2 = 0;  // the year's last two digits, 0-99
  bool first_segment_drawn = false;  // only charts after a year step draw it
};

// The last two digits of a year stepped by one, 99 + 1 being 0 and 0 - 1 99.
int stepped_year2(int year2, int step) {
  return (year2 + step + years_per_century) % years_per_century;
}

Text data_file(const ChartVisit& visit, const char* extension) {
  return shower_codes[peak_information.current_shower - 1] + two_digits(visit.year2) + extension;
}

void close_data_files() {
  close_file(measurement_channel);
  close_file(burst_channel);
}

// ---------------------------------------------------------------- the visit's scope

void chart_error(int error_number);

// What a visit changes and puts back however it ends (a quit, the last
// chart, a missing or damaged data file, the program's end): the working
// folder, the open data files, the error trap and the data-file meaning of
// "file not found". It also holds what the chart's error trap needs to
// know; nothing of a visit outlives it.
class ChartVisitScope {
 public:
  ChartVisitScope() : station_folder_(working_folder()) {
    current_ = this;
    activity_charts_shown = true;
    install_error_trap(chart_error);
  }
  ChartVisitScope(const ChartVisitScope&) = delete;
  ChartVisitScope& operator=(const ChartVisitScope&) = delete;
  ~ChartVisitScope() {
    close_data_files();
    set_working_folder(station_folder_);
    activity_charts_shown = false;
    install_error_handler();
    current_ = nullptr;
  }

  static ChartVisitScope& current() { return *current_; }

  bool entering_data_folder = false;
  // The data file each channel reads and the channel read last, so that a
  // fault in the data can name its file.
  std::array<Text, burst_channel + 1> data_file_names;
  int channel_being_read = measurement_channel;

 private:
  Text station_folder_;
  static inline ChartVisitScope* current_ = nullptr;
};

void enter_data_folder() {
  ChartVisitScope::current().entering_data_folder = true;
  change_directory("msdata");
  ChartVisitScope::current().entering_data_folder = false;
}

// A channel still open from the year before is closed first.
void open_data_file(int channel, const Text& name) {
  close_file(channel);
  ChartVisitScope::current().data_file_names[channel] = name;
  open_file(channel, name, FileMode::input);
}

Text read_text_from(int channel) {
  ChartVisitScope::current().channel_being_read = channel;
  return read_text_item(channel);
}

double read_number_from(int channel) {
  ChartVisitScope::current().channel_being_read = channel;
  return read_number_item(channel);
}

// A missing data folder or file: the error trap's message (which moves one
// folder up and waits), then back to the peak screen instead of retrying
// ever higher up. A data file that ends inside a record is named, and the
// visit ends the same way.
struct DataNotAvailable {};

void report_damaged_data_file() {
  const ChartVisitScope& visit = ChartVisitScope::current();
  cls();
  set_colour(light_red);
  locate(12, 30);
  print_text("DAMAGED DATA FILE: " + visit.data_file_names[visit.channel_being_read],
             PrintEnd::stay);
  wait_for_key_or_left_click();
}

void chart_error(int error_number) {
  bool& entering_data_folder = ChartVisitScope::current().entering_data_folder;
  if (error_number == error::file_not_found || entering_data_folder) {
    entering_data_folder = false;
    handle_error(error::file_not_found);
    throw DataNotAvailable{};
  }
  if (error_number == error::input_past_end) {
    report_damaged_data_file();
    throw DataNotAvailable{};
  }
  handle_error(error_number);
}

// ---------------------------------------------------------------- scale screen

struct ScaleItem {
  int row, block_column;
};
// 0 accept settings, 1 return to calculator, 2 Y-scale, 3 X-scale.
const ScaleItem scale_items[] = {{22, 22}, {15, 5}, {10, 5}, {5, 5}};
constexpr int accept_item = 0, return_item = 1, y_scale_item = 2, x_scale_item = 3;
constexpr int item_text_offset = 4;  // " " + two blocks + " "
constexpr int x_scale_row = 5, x_scale_entry_column = 21;

Text item_text(const ChartVisit& visit, int item) {
  switch (item) {
    case accept_item: return "accept settings";
    case return_item: return "return to calculator";
    case y_scale_item: return Text("Y-scale   : ") + y_presets[visit.y_preset].text + "   ";
    default: return "X-scale   :" + number_text(visit.x_scale_h) + " ";
  }
}

void draw_scale_items(const ChartVisit& visit, int selected) {
  for (int item = 0; item < 4; ++item) {
    const ScaleItem& at = scale_items[item];
    set_colour(item == selected ? blinking + green : green, blue);
    print_at(at.row, at.block_column + item_text_offset, item_text(visit, item));
  }
}

void draw_scale_screen() {
  set_mode(ScreenMode::text);
  set_colour(magenta, blue);
  cls();
  set_colour(magenta, black);
  print_at(1, 1, "               SET SCALES" + Text(55, ' '));
  set_colour(green, blue);
  for (const ScaleItem& at : scale_items) print_at(at.row, at.block_column, " \xDB\xDB ");
  set_colour(blue, cyan);
  print_at(25, 1, "  <press \x18\x19 to move, Enter to change>   ");
  mouse_show();
}

void enter_x_scale(ChartVisit& visit) {
  for (;;) {
    print_at(x_scale_row, 9, "X-scale   :");
    locate(x_scale_row, x_scale_entry_column);
    double hours = number_value(typed_line());
    print_at(x_scale_row, 20, Text(24, ' '));
    if (hours >= shortest_x_scale_h && hours <= longest_x_scale_h) {
      visit.x_scale_h = store32(hours);
      locate(x_scale_row, x_scale_entry_column);
      print_number(visit.x_scale_h);
      return;
    }
    beep();
  }
}

// The item a left click on its block stands for, or -1.
int clicked_item(const MouseReport& click) {
  if (click.buttons != 1) return -1;
  for (int item = 0; item < 4; ++item) {
    const ScaleItem& at = scale_items[item];
    if (click.row == at.row && click.column > at.block_column &&
        click.column < at.block_column + 3)
      return item;
  }
  return -1;
}

// False when the operator goes back to the peak screen.
bool set_scales(ChartVisit& visit) {
  draw_scale_screen();
  int selected = accept_item;
  for (;;) {
    draw_scale_items(visit, selected);
    int perform = -1;
    while (perform < 0) {
      Text key = poll_key();
      int clicked = clicked_item(mouse_poll(CellGrid::text));
      if (clicked >= 0) {
        selected = perform = clicked;
      } else if (key == "\r") {
        perform = selected;
      } else if (key == extended_key(scan::up) && selected < x_scale_item) {
        draw_scale_items(visit, ++selected);
      } else if (key == extended_key(scan::down) && selected > accept_item) {
        draw_scale_items(visit, --selected);
      }
    }
    draw_scale_items(visit, selected);
    if (perform == accept_item) return true;
    if (perform == return_item) return false;
    if (perform == y_scale_item) visit.y_preset = (visit.y_preset + 1) % y_preset_count;
    if (perform == x_scale_item) enter_x_scale(visit);
  }
}

// ---------------------------------------------------------------- records and points

struct Sample {
  double time_h = 0, reflection = 0, bursts = 0, longest_s = 0;
};

struct Header {
  Text date, time;
};

Header read_header(int channel) {
  Header header;
  header.date = read_text_from(channel);
  header.time = read_text_from(channel);
  return header;
}

Sample read_sample() {
  Sample s;
  s.time_h = read_number_from(measurement_channel);
  s.reflection = read_number_from(measurement_channel);
  s.bursts = read_number_from(measurement_channel);
  read_number_from(burst_channel);  // the burst file's time repeats the measurement's
  s.longest_s = read_number_from(burst_channel);
  return s;
}

constexpr int series_count = 3;
struct SeriesStyle {
  int colour;
  uint16_t pattern;
};
const SeriesStyle series_styles[series_count] = {
    {green, solid_line}, {cyan, 0xCCCC}, {light_red, 0x8888}};

constexpr int plot_left = 50, plot_width_px = 500, plot_base = 300, plot_top = 50;
constexpr double full_scale_px = plot_base - plot_top;
constexpr double full_scale_units_px = 50;  // a plotted value of 1 is 50 pixels

struct Point {
  int x = plot_left, y = plot_base;
};

struct Page {
  double origin_h = 0;      // T0: the time at x = 50
  double start_h = 0;       // Ts: where the page's hours are counted from
  double tick_start_h = 0;  // the previous page's end time
  Sample last;
  std::array<Point, series_count> previous{};
  // The footer shows the day header in force when the page began; a header
  // read after a page's last record belongs to the page that follows.
  Header remembered;  // empty once shown
  Header latest;
  int records = 0;
};

std::array<double, series_count> plotted_values(const Sample& s, float factor) {
  return {s.reflection * 5 * factor, s.bursts / 200 * factor, s.longest_s / 12};
}

std::array<Point, series_count> points_of(const Sample& s, const Page& page,
                                          const ChartVisit& visit) {
  std::array<Point, series_count> points;
  auto values = plotted_values(s, y_presets[visit.y_preset].factor);
  int x = to_int16((s.time_h - page.origin_h) / visit.x_scale_h * plot_width_px + plot_left);
  for (int i = 0; i < series_count; ++i)
    points[i] = {x, to_int16(plot_base - values[i] * full_scale_units_px)};
  return points;
}

// ---------------------------------------------------------------- finishing a page

Text two_digit_hours(double hours) {
  Text digits = std::to_string(static_cast<long>(std::trunc(hours)));
  return digits.size() < 2 ? "0" + digits : digits;
}

void draw_time_ticks(double span_h, int right_x, float x_scale_h) {
  double units = span_h;
  if (span_h > 13 && span_h <= 130) {
    units = span_h / 12;
  } else if (span_h > 130) {
    double divisor = 100, threshold = 1300;
    while (span_h > threshold && divisor < 1e7) {
      divisor *= 10;
      threshold *= 10;
    }
    units = span_h / divisor;
  }
  double spacing = (right_x - plot_left) / units;
  if (!(spacing > 0)) return;  // data going backwards in time: no scale to mark
  double last_major = plot_left;
  for (double x = plot_left; x < right_x + 1; x += spacing) {
    draw_line(to_int16(x), plot_base, to_int16(x), plot_base + 10, light_green);
    last_major = x;
  }
  double minor = spacing / (x_scale_h <= 13 ? 6 : 12);
  for (double x = last_major; x >= plot_left; x -= minor)
    draw_line(to_int16(x), plot_base, to_int16(x), plot_base + 4, light_green);
  for (double x = last_major + minor; x < right_x + 1; x += minor)
    draw_line(to_int16(x), plot_base, to_int16(x), plot_base + 4, light_green);
}

void draw_headings(const ChartVisit& visit, const Text& caption) {
  set_colour(cyan);
  print_at(1, 5, "Measured meteor activity on 87MHz 1300...2000km SW-NE path");
  set_colour(magenta);
  print_at(2, 7, Text("FULL SCALE: ") + y_presets[visit.y_preset].text + ", 60 seconds");
  draw_line(50, 36, 100, 36, green);
  set_colour(green);
  print_at(3, 14, "tot.ref.time");
  draw_line(210, 36, 260, 36, cyan, BoxStyle::line, series_styles[1].pattern);
  set_colour(cyan);
  print_at(3, 34, "bursts");
  draw_line(320, 36, 370, 36, light_red, BoxStyle::line, series_styles[2].pattern);
  set_colour(red);
  print_at(3, 48, "longest burst");
  set_colour(green);
  print_at(4, 2, "F.S.");
  set_colour(light_cyan);
  print_at(24, 27, major_showers[peak_information.current_shower - 1].name);
  set_colour(yellow);
  print_at(24, 44, " " + caption);
}

void draw_footer(Page& page, const ChartVisit& visit) {
  float x_scale = visit.x_scale_h;
  if (x_scale == 24 || x_scale == 48 || x_scale == 96) {
    set_colour(light_grey);
    print_at(25, 6, page.remembered.date.substr(0, 8) + " " + page.remembered.time + " UT");
  }
  page.remembered = {};
}

void draw_value_ticks() {
  for (int y = plot_top; y <= plot_base; y += 125) draw_line(42, y, 50, y, light_green);
  for (int y = plot_top; y <= plot_base; y += 25) draw_line(47, y, 50, y, light_green);
}

enum class Outcome { go_on, quit, end_screen };

// Waits at the end of a page; a page ending at hour 96 does not wait.
Outcome wait_after_page(double end_h) {
  if (end_h == 96) return Outcome::end_screen;
  for (;;) {
    Text key = poll_key();
    int buttons = mouse_poll(CellGrid::graphics).buttons;
    if (buttons == 1) key = " ";
    if (buttons == 2) key = "Q";
    if (key.empty()) continue;
    if (upper_cased(key) != "Q") return Outcome::go_on;
    mouse_hide();
    return Outcome::quit;
  }
}

Outcome finish_page(Page& page, const ChartVisit& visit, const Text& caption) {
  double end_h = std::trunc(page.last.time_h * 100) / 100;
  set_colour(light_grey);
  Text end_hours = two_digit_hours(end_h);
  print_at(23, 70 - static_cast<int>(end_hours.size()), end_hours + "h   ");
  print_at(24, 68, "end");
  print_at(23, 7, two_digit_hours(page.start_h));
  print_at(24, 6, "start");
  double span_h = end_h - page.tick_start_h;
  if (span_h != 0) {
    int right_x = page.previous[0].x;
    draw_time_ticks(span_h, right_x, visit.x_scale_h);
    draw_line(plot_left, plot_top, right_x, plot_base, green, BoxStyle::outline);
    draw_headings(visit, caption);
  } else if (Outcome waited = wait_after_page(end_h); waited != Outcome::go_on) {
    return waited;
  }
  draw_footer(page, visit);
  draw_value_ticks();
  page.tick_start_h = end_h;
  return wait_after_page(end_h);
}

// ---------------------------------------------------------------- drawing

void draw_segments(const std::array<Point, series_count>& from,
                   const std::array<Point, series_count>& to) {
  for (int i = 0; i < series_count; ++i)
    draw_line(from[i].x, from[i].y, to[i].x, to[i].y, series_styles[i].colour, BoxStyle::line,
              series_styles[i].pattern);
}

// "Q" while drawing: acknowledged with a typed line, then back to the caller.
bool interrupted() {
  if (upper_cased(poll_key()) != "Q") return false;
  print_text("-interrupted!", PrintEnd::stay);
  typed_line();
  mouse_hide();
  return true;
}

void start_new_page(Page& page, const ChartVisit& visit) {
  cls();
  page.origin_h = page.last.time_h;
  page.start_h += visit.x_scale_h;
  page.remembered = page.latest;
  for (Point& p : page.previous) p.x = plot_left;
}

// Outcome::quit returns to the caller, Outcome::end_screen follows the last page.
Outcome draw_charts(ChartVisit& visit) {
  open_data_file(measurement_channel, data_file(visit, ".m1"));
  open_data_file(burst_channel, data_file(visit, ".b1"));
  Page page;
  page.remembered = page.latest = read_header(measurement_channel);
  read_header(burst_channel);
  Text caption = page.remembered.date.size() > 8 ? page.remembered.date.substr(9) : "";
  page.last = read_sample();
  page.origin_h = page.start_h = page.tick_start_h = page.last.time_h;
  page.previous = points_of(page.last, page, visit);
  // Only the measurement file's end is looked at, and only after a record: a
  // day header that ends the file is read past like any other.
  bool ended = end_of_file(measurement_channel);
  for (bool first_segment = true; !ended; first_segment = false) {
    if (page.last.time_h - page.start_h >= visit.x_scale_h) {
      if (Outcome waited = finish_page(page, visit, caption); waited != Outcome::go_on)
        return waited;
      start_new_page(page, visit);
    }
    page.last = read_sample();
    auto points = points_of(page.last, page, visit);
    if (!first_segment || visit.first_segment_drawn) draw_segments(page.previous, points);
    page.previous = points;
    ended = end_of_file(measurement_channel);
    if (ended) break;
    ++page.records;
    if (page.records % records_per_day == 0) {
      page.latest = read_header(measurement_channel);
      read_header(burst_channel);
    }
    if (page.records % 2 == 0 && interrupted()) return Outcome::quit;
  }
  return finish_page(page, visit, caption) == Outcome::quit ? Outcome::quit
                                                             : Outcome::end_screen;
}

// ---------------------------------------------------------------- end screen

// The year step asked for ("+" or "-"), or "" to leave the charts.
Text end_screen_choice(const ChartVisit& visit) {
  bool can_step = visit.x_scale_h == longest_x_scale_h;
  mouse_show();
  if (can_step) {
    print_at(2, 65, "+  -");
    draw_line(510, 15, 520, 26, foreground_colour(), BoxStyle::outline);
    draw_line(534, 15, 545, 26, foreground_colour(), BoxStyle::outline);
  }
  for (;;) {
    Text key = poll_key();
    if (can_step) {
      MouseReport click = mouse_poll(CellGrid::graphics);
      if (click.buttons == 1)
        key = click.row == 2 && click.column == 65 ? "+"
              : click.row == 2 && click.column == 68 ? "-"
                                                      : " ";
    }
    if (key.empty()) continue;
    return can_step && (key == "+" || key == "-") ? key : "";
  }
}

void start_graphics_page() {
  set_mode(ScreenMode::ega640);
  cls();
  set_colour(green);
}

void run_charts(ChartVisit& visit) {
  mouse_hide();
  set_mode(ScreenMode::ega640);
  set_colour(blue, dark_grey);
  cls();
  enter_data_folder();
  for (;;) {
    if (draw_charts(visit) == Outcome::quit) return;
    Text step = end_screen_choice(visit);
    if (step.empty()) return mouse_hide();
    visit.year2 = stepped_year2(visit.year2, step == "+" ? 1 : -1);
    visit.first_segment_drawn = true;
    mouse_hide();
    start_graphics_page();
  }
}

}  // namespace

void show_activity_charts() {
  mouse_hide();
  ChartVisit visit;
  visit.year2 = working_date.working_year % years_per_century;
  start_graphics_page();
  ChartVisitScope scope;
  if (!set_scales(visit)) return;
  try {
    run_charts(visit);
  } catch (const DataNotAvailable&) {
    // the scope puts everything back
  }
}
