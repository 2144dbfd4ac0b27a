// The planning reports: the text report with its table and side-scatter
// panel, the 24-hour efficiency graph in its two sizes, the pointer
// read-out and the manual-radiant screen.
#include <cmath>

#include "planner/planner.h"
#include "station/station.h"
#include "showers/showers.h"

namespace {

constexpr const char* degree_sign = "\xF8";
constexpr int years_per_century = 100;
constexpr int minutes_per_hour = 60;
constexpr size_t clock_digits = 4;

// Side-scatter offsets and the lowest elevation still listed.
constexpr int first_offset_deg = 10, last_offset_deg = 90, offset_step_deg = 10;
constexpr float lowest_listed_elevation_deg = -5;

// The 640x350 graph: 3 pixels per percent, 12 per half hour.
constexpr int plot_left = 40, plot_right = 616, plot_top = 20, plot_bottom = 320;
// Scales and plot edges belong together: 48 half hours of 12 pixels make 576 = 616 - 40, and 100 %
// at 3 pixels makes 300 = 320 - 20. Change one and the other must follow.
constexpr int pixels_per_half_hour = 12;
constexpr int pixels_per_percent = 3;
// A grid step of 30 pixels is 10 %: y 290 is the 10 % line, y 50 the 90 % line and y 170 = 320 -
// 150 the 50 % line.
constexpr int grid_top = 50, grid_bottom = 290, grid_step = 30, half_level_y = 170;
constexpr uint16_t dotted_style = 61440;  // 4 on, 12 off
constexpr uint16_t dashed_style = 65280;  // 8 on, 8 off
constexpr int grid_colour = palette::cyan, plot_colour = palette::blue;

// The 320x200 graph: 1.6 pixels per percent, 6 per half hour.
constexpr int small_left = 20, small_right = 308, small_top = 20, small_bottom = 180;
// Here 48 steps of 6 pixels make 288 = 308 - 20, and 100 % at 1.6 pixels makes 160 = 180 - 20; the
// grid step of 16 pixels is again 10 %.
constexpr int small_pixels_per_half_hour = 6;
constexpr double small_pixels_per_percent = 1.6;
constexpr int small_grid_step = 16;

// Prints at the cursor, so the caller places it first. The year is taken from working_year: 2026 -
// 1900 = 126 is shown as 26.
void print_working_date() {
  print_number(working_date.table_day);
  print_text("-", PrintEnd::stay);
  print_number(working_date.table_month);
  print_text("-", PrintEnd::stay);
  print_number(shown_year2(static_cast<int16_t>(working_date.working_year - year_origin)));
}

void box(int x1, int y1, int x2, int y2, int colour) {
  draw_line(x1, y1, x2, y2, colour, BoxStyle::outline);
}

// Each label is 20 characters long, so the values line up behind column 33. The two text values
// need a blank of their own, because print_number already puts one before a positive number.
void print_data_block() {
  print_at(2, 14, "DATE :(DD-MM-YY)....");
  print_working_date();
  print_at(3, 14, "SHOWER :............ " + shower.shower_name);
  print_at(4, 14, "TO LOCATOR :........ " + partner.partner_locator);
  print_at(5, 14, "ANTENNA AZIM&ELEV:..");
  print_number(path_results.path_bearing);
  print_text(Text(degree_sign) + " ", PrintEnd::stay);
  print_number(path_results.antenna_elevation);
  print_text(degree_sign, PrintEnd::stay);
  print_at(6, 14, "DISTANCE :..........");
  print_number(path_results.path_distance);
  print_text(" km", PrintEnd::stay);
  print_at(7, 14, "MAXIMUM EFFICIENCY :");
  print_number(efficiency_table.max_efficiency);
  print_text("%  @ " + max_time_text(efficiency_table.max_efficiency_hour) + " UT",
             PrintEnd::stay);
}

// Only prints the choices, on rows 2 to 7; no key is read here.
void print_menu() {
  const char* entries[] = {"Graphic display <G>", "Other Locator.. <L>", "Other Shower... <S>",
                           "MS CW transmit. <C>", "Restart........ <R>",
                           "Edit skeds......<Insert>"};
  int row = 2;
  for (const char* entry : entries) print_at(row++, 54, entry);
}

// Lists the offsets 10 to 90 degrees for the current path, whose distance and trail height
// sidescatter_elevation takes as its default arguments. The path must therefore be computed
// before.
void print_sidescatter_panel() {
  set_colour(palette::yellow);
  print_at(9, 61, "Optimum elevation");
  print_at(10, 62, "for sidescatter");
  set_colour(palette::light_grey);
  print_at(11, 61, "offset opt.elev.");
  int row = 12;
  for (int offset = first_offset_deg; offset <= last_offset_deg; offset += offset_step_deg) {
    float elevation = sidescatter_elevation(offset);
    // The limit itself is dropped too: -5 is skipped and -4.9 is listed. A skipped offset does not
    // advance the row, so the list has no gaps.
    if (elevation <= lowest_listed_elevation_deg) continue;
    locate(row, 62);
    print_number(static_cast<int16_t>(offset));
    print_text(degree_sign, PrintEnd::stay);
    locate(row, 69);
    print_number(elevation);
    print_text(degree_sign, PrintEnd::stay);
    ++row;
  }
}

// Hours 12-23 on the right half first, then 0-11 on the left, from row 11.
void print_hour_table() {
  set_colour(palette::yellow);
  print_at(9, 4, "Reflection efficiency and shower radiant for each hour");
  set_colour(palette::light_grey);
  print_at(10, 5, "UT   eff.   AZ     EL         UT   eff.   AZ     EL");
  struct Half {
    int first_hour, columns[4];
  };
  const Half halves[] = {{12, {34, 40, 46, 53}}, {0, {4, 10, 16, 23}}};
  for (const Half& half : halves) {
    for (int k = 0; k < 12; ++k) {
      // The table holds half hours, so hour 13 reads index 26; the values at half past are not
      // listed. With k = 1 it stands on row 12 of the right half.
      int hour = half.first_hour + k, i = 2 * hour, row = 11 + k;
      const int16_t values[] = {static_cast<int16_t>(hour), efficiency_table.efficiency_pct[i],
                                efficiency_table.radiant_az_deg[i],
                                efficiency_table.radiant_el_deg[i]};
      for (int v = 0; v < 4; ++v) {
        locate(row, half.columns[v]);
        print_number(values[v]);
      }
    }
  }
}

// The day, month and year are compared as well as the flag, so the note disappears once the date
// is moved off the picked peak. The picked year counts from 1900: 126 matches a working year of
// 2026.
bool working_date_is_picked_peak() {
  return working_date.picked_peak_taken &&
         working_date.table_day == peak_hand_back.picked_peak_day &&
         working_date.table_month == peak_hand_back.picked_peak_month &&
         working_date.working_year == peak_hand_back.picked_peak_year2 + year_origin;
}

void print_peak_note(int row, int column) {
  if (working_date_is_picked_peak())
    print_at(row, column, "shower peaks @ " + shown_peak_time(peak_hand_back.picked_peak_time) + " UT");
}

// The day's curve, closed at 24 UT with the 0 UT value.
template <typename Y>
void draw_curve(int left, int right, int step, Y y_of) {
  // Each size of graph passes its own scale as y_of, and the curve takes the foreground colour set
  // by the caller.
  int colour = foreground_colour();
  for (int i = 1; i < half_hours_per_day; ++i)
    draw_line(left + step * (i - 1), y_of(i - 1), left + step * i, y_of(i), colour);
  // The closing value must be index 0: the table has a place 48, but fill_efficiency_table writes
  // only 0 to 47.
  draw_line(left + step * (half_hours_per_day - 1), y_of(half_hours_per_day - 1), right, y_of(0),
            colour);
}

void print_path_line() {
  print_text(partner.partner_locator + "  AZ=", PrintEnd::stay);
  print_number(path_results.path_bearing);
  print_text(Text(degree_sign) + "  EL=", PrintEnd::stay);
  print_number(path_results.antenna_elevation);
  print_text(Text(degree_sign) + "  ", PrintEnd::stay);
  print_number(path_results.path_distance);
  print_text("km", PrintEnd::stay);
}

// Draws in layers: the filled plot area first, then the peak note, curve and grid on top of it. It
// neither sets the screen mode nor waits for a key, so the graph stays up for pointer_readout.
void draw_large_graph() {
  set_colour(palette::light_grey, palette::black);
  locate(1, 6);
  print_text("COMPUTED TRAIL EFFICIENCY ", PrintEnd::stay);
  print_working_date();
  print_text(" (DD-MM-YY)   ", PrintEnd::stay);
  draw_line(plot_left, plot_top, plot_right, plot_bottom, plot_colour, BoxStyle::filled);
  print_peak_note(21, 40);  // inside the plot area: after its fill, or the fill hides it
  // The difference is negative inside the plot and abs turns it into a height from the top: 50 %
  // gives |150 - 320| = 170, 100 % gives 20.
  draw_curve(plot_left, plot_right, pixels_per_half_hour, [](int i) {
    return std::abs(pixels_per_percent * efficiency_table.efficiency_pct[i] - plot_bottom);
  });
  // At 8 pixels a character, column 65 starts at x 512 and column 68 at x 536, so each sign falls
  // inside one of the two boxes below.
  print_at(1, 65, "-  +");
  box(510, 1, 520, 13, foreground_colour());
  box(535, 1, 545, 13, foreground_colour());
  print_at(2, 1, "100%");
  print_at(13, 2, "50%");
  print_at(23, 3, "0%");
  // Column 6 starts at x 40, the plot's left edge, and three characters are 24 pixels, one hour of
  // the curve. Changing the spacing would move the figures off their hours.
  print_at(24, 6,
           "0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24UT");
  for (int y = grid_top; y <= grid_bottom; y += grid_step)
    draw_line(plot_left, y, plot_right, y, grid_colour, BoxStyle::line, dotted_style);
  // The loop has already dotted this level; the 8 pixels of a dash cover the 4 of a dot, so the
  // line reads as dashed.
  draw_line(plot_left, half_level_y, plot_right, half_level_y, grid_colour, BoxStyle::line,
            dashed_style);
  // Frames the place on row 25 where pointer_readout prints its hour and percentage.
  box(505, 335, 632, 350, foreground_colour());
  print_at(25, 36, Text(27, ' '));
  locate(25, 6);
  print_path_line();
  print_text("   ", PrintEnd::stay);
  // A line such as "JO40MM  AZ= 230" up to " 1463 km" takes 38 characters from column 6, and the
  // three blanks end at column 46, just before the name.
  print_at(25, 47, shower.shower_name);
  locate(24, 1);
  mouse_show();
}

// Unlike the large graph this one holds the program until a key or left click, then returns to
// text mode, so the graph is gone when it returns.
void draw_small_graph() {
  cls();
  set_mode(ScreenMode::cga320);
  print_at(1, 1, "COMPUTED TRAIL EFFICIENCY ");
  print_at(2, 7, shower.shower_name + "  ");
  print_working_date();
  print_peak_note(20, 5);
  int colour = foreground_colour();
  box(small_left, small_top, small_right, small_bottom, colour);
  draw_curve(small_left, small_right, small_pixels_per_half_hour, [](int i) {
    // The same mirroring as in the large graph: 50 % gives |80 - 180| = 100, and 100 % gives 20,
    // the top of the frame.
    return to_int16(std::fabs(store32(small_pixels_per_percent *
                                      efficiency_table.efficiency_pct[i]) - small_bottom));
  });
  print_at(2, 1, "100");
  print_at(13, 1, "50");
  print_at(23, 1, "0%");
  print_at(3, 2, "%");
  print_at(14, 2, "%");
  print_at(23, 6, "Z 0  2  4  6  8  10 12 14 16 18 20 22 24");
  for (int y = small_top; y <= small_bottom; y += small_grid_step)
    draw_line(small_left, y, small_right, y, colour, BoxStyle::line, dotted_style);
  locate(25, 1);
  print_path_line();
  locate(24, 1);
  wait_for_key_or_left_click();
  mouse_hide();
  cls();
  set_mode(ScreenMode::text);
  set_colour(palette::light_grey, palette::blue);
  mouse_show();
}

}  // namespace

// Callers test for VGA first and set their text colours again afterwards.
void draw_planning_background() {
  draw_random_star_field();
  draw_logo();
}

Text max_time_text(float hour) {
  float whole = std::floor(hour);
  // Hours become hundreds and the fraction becomes minutes: 0.5 h gives 0 + 30, and the padding
  // turns "30" into "0030".
  Text digits = number_digits(store32(whole * 100 + (hour - whole) * minutes_per_hour));
  while (digits.size() < clock_digits) digits = "0" + digits;
  return digits;
}

// The result is a number, so 105 comes out as 5, without a leading zero.
int16_t shown_year2(int16_t year2) { return static_cast<int16_t>(year2 % years_per_century); }

void draw_text_report() {
  if (display_is_cga()) {
    cls();
    set_mode(ScreenMode::text);
    set_colour(palette::light_grey, palette::blue);
  }
  set_colour(palette::light_grey, palette::blue);
  cls();
  if (display_is_vga()) {
    draw_planning_background();
    set_colour(palette::light_grey, palette::blue);
  }
  print_data_block();
  print_menu();
  if (display_is_vga()) box(88, 10, 400, 105, 3);
  print_sidescatter_panel();
  if (display_is_vga()) {
    // Rows are 14 pixels high, so y 140 to 154 frames row 11, the panel's column heading; the box
    // at y 126 to 139 does the same for row 10 of the hour table.
    box(475, 140, 620, 154, foreground_colour());
    box(475, 110, 620, 308, 2);
  }
  print_hour_table();
  if (display_is_vga()) {
    box(18, 126, 456, 139, foreground_colour());
    // Divides the hour table between its halves, whose columns start at 4 and 34.
    draw_line(240, 126, 240, 308, foreground_colour());
    box(18, 110, 456, 308, 2);
  }
}

void draw_graph() {
  if (display_is_cga())
    draw_small_graph();
  else
    draw_large_graph();
}

void pointer_readout() {
  // The small graph has already given way to the text screen by the time draw_graph returns, so
  // there is nothing to point at.
  if (display_is_cga()) return;
  MouseReport pointer = mouse_position(CellGrid::graphics);
  int column = pointer.x / 8 + 1;
  // Three columns belong to each hour, the last being the one where its figure stands: x 320 is
  // column 41, floor(37 / 3) = 12, index 24. Only full hours are read.
  int i = 2 * static_cast<int>(std::floor((column - 4) / 3.0));
  // Left of the plot the index is negative, and from column 76 on it is 48 or more; both fall back
  // to 0 UT.
  if (i < 0 || i >= half_hours_per_day) i = 0;
  set_colour(palette::yellow);
  locate(25, 65);
  print_number(static_cast<int16_t>(i / 2));
  print_text("UT ", PrintEnd::stay);
  locate(25, 72);
  print_number(efficiency_table.efficiency_pct[i]);
  // The blanks wipe what a longer number left behind, as when 5 follows 100.
  print_text("%   ", PrintEnd::stay);
  locate(1, 1);
}

// Stores the numbers and the name in `shower` before testing them, so after false it holds the
// refused entry until the next try. Drift, velocity and peak date stay as they were;
// radiant_direction ignores the drift for a name starting with "RA,".
bool read_manual_radiant() {
  auto read_field = [](int row, const char* prompt, int last_column, FieldMode mode) {
    print_at(row, 24, prompt);
    field.field_row = static_cast<int16_t>(row);
    field.field_first_column = 29;
    field.field_last_column = static_cast<int16_t>(last_column);
    field.field_mode = mode;
    field_editor();
    // The field record is shared by all callers of the editor, so the restriction must not outlast
    // this entry.
    field.field_mode = FieldMode::any_text;
    return store32(number_value(field.field_text));
  };
  shower.radiant_ra = read_field(21, "RA\xF8?", 32, FieldMode::digits);
  shower.radiant_de = read_field(22, "DE\xF8?", 34, FieldMode::signed_number);
  shower.shower_name = manual_radiant_name(shower.radiant_ra, shower.radiant_de);
  return shower.radiant_ra >= 0 && shower.radiant_ra <= 360 && shower.radiant_de >= -90 &&
         shower.radiant_de <= 90;
}

void read_date_fields(int row, int day_column) {
  auto read_field = [row](int first_column, FieldMode mode) {
    field.field_row = static_cast<int16_t>(row);
    field.field_first_column = static_cast<int16_t>(first_column);
    field.field_last_column = static_cast<int16_t>(first_column + 2);
    field.field_mode = mode;
    field_editor();
    return number_value(field.field_text);
  };
  // Three separate statements fix the order of the prompts; as arguments of one call they could be
  // evaluated in any order. From column 19 the fields start at 19, 22 and 25.
  double day = read_field(day_column, FieldMode::date_part);
  double month = read_field(day_column + 3, FieldMode::date_part);
  double year = read_field(day_column + 6, FieldMode::digits);
  field.field_mode = FieldMode::any_text;
  set_working_date(to_int16(day), store32(month), year2_from_digits(to_int16(year)), false);
}

void manual_radiant_screen() {
  const char* lines[] = {
      " Enter  RA and DE of desired shower or other celestial object (noise source).",
      " When tracking noise source, put any nearby locator as LOC and",
      " the shower azimuth = antenna bearing ",
      " and shower elevation = antenna elevation, disregard efficiency column.",
      "",
      "   Cassiopeia A          RA=350, DE=58",
      "   Cygnus A (polarised!) RA=299, DE=40",
      "   Taurus A              RA= 83, DE=22",
      "   Cold Sky              RA=150, DE=60"};
  // The whole screen is painted again after a refused entry, which also removes the old input. The
  // mouse stays hidden until the date is entered and the background redrawn.
  do {
    mouse_hide();
    cls();
    if (display_is_vga()) {
      draw_random_star_field();
      set_colour(palette::light_grey, palette::blue);
    }
    int row = 3;
    for (const char* line : lines) print_at(row++, 1, line);
  } while (!read_manual_radiant());
  print_at(14, 2, "DATE? [DD-MM-YY]");
  read_date_fields(14, 19);
  cls();
  if (display_is_vga()) {
    draw_planning_background();
    set_colour(palette::light_grey, palette::blue);
  }
  mouse_show();
}
