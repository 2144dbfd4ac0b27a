// The partner path box of the operating screen: bearing, elevation and
// distance to the partner, and today's shower as it stands at this moment.
// It works with the clock's date and time, not with the working date.
#include <cmath>

#include "planner/planner.h"
#include "station/station.h"

PartnerBox partner_box;

namespace {

const bool partner_box_registered = resets_to_start(partner_box);

using namespace palette;

constexpr int label_colour = light_grey, value_colour = yellow;
constexpr int value_column = 16;
constexpr int heading_row = 11, first_shower_row = 15;
constexpr double box_degrees_per_radian = 57.295781;
const char* const degree_tail = "\xF8   ";      // degree sign, code 248
const char* const elevation_tail = "\xF8    ";
const char* const no_bearing = " -       ";  // as wide as " 360 " and its tail

bool has_shower() { return !shower.shower_name.empty(); }

// A new partner starts a new contact: a new period count and no schedule line.
void forget_previous_partner() {
  partner.partner_locator.clear();
  operating.sked_line.clear();
  operating.period_number = 1;
  print_at(24, 2, Text(75, ' '));
  locate(1, 1);
}

int16_t whole_degrees(float radians) {
  return to_int16(std::floor(radians * radians_to_degrees + 0.5));
}

// The radiant of today's shower above the path midpoint at this moment.
void compute_shower_now(int16_t day, int16_t month, int16_t year2) {
  float year = year2_from_digits(year2) + year_origin;
  day_counts = day_counts_for(year, month, day, shower.peak_month, shower.peak_day);
  time_of_day_step();
  compute_midpoint();
  radiant_position(day_counts.time_step);
  PartnerBox& box = partner_box;
  box.current_shower_azimuth = whole_degrees(efficiency_table.radiant_azimuth);
  box.current_shower_elevation = whole_degrees(efficiency_table.radiant_elevation);
  box.current_efficiency =
      box.current_shower_elevation < 0
          ? 0
          : efficiency(box.current_shower_azimuth, box.current_shower_elevation,
                       path_results.path_direction_mid, 1 / box_degrees_per_radian);
}

// The path to the partner's locator and, on a day with a shower, its radiant.
void compute_box() {
  store_partner_cells();
  CalendarDate date = today();
  int16_t day = to_int16(date.day);
  int16_t month = to_int16(date.month);
  int16_t year2 = to_int16(date.year % 100);
  working_date.table_day = day;
  working_date.table_month = month;
  // Today's shower first: its velocity sets the trail height of the path.
  shower_by_date();
  compute_path();
  if (has_shower()) compute_shower_now(day, month, year2);
}

void print_labels() {
  set_colour(label_colour);
  print_at(heading_row, 2, "PATH AND SHOWER DATA TO: ");
  print_at(12, 2, "Bearing:.....");
  print_at(13, 2, "Elevation:...");
  print_at(14, 2, "QRB:.........");
  if (!has_shower()) return;
  print_at(first_shower_row, 2, "Efficiency:..");
  print_at(16, 2, "Shower azim:.");
  print_at(17, 2, "Shower elev:.");
}

void print_value_at(int row, int16_t value, const char* tail) {
  locate(row, value_column);
  print_number(value);
  print_text(tail, PrintEnd::stay);
}

}  // namespace

void print_partner_box_values() {
  PartnerBox& box = partner_box;
  set_colour(value_colour);
  if (box.partner_prefix.empty() && partner.partner_locator.empty()) box.partner_prefix = "-";
  print_at(heading_row, 27, box.partner_prefix);
  if (operating.partner_locator_known) print_at(heading_row, 27, partner.partner_locator);
  if (path_results.zero_length) print_at(12, value_column, no_bearing);
  else print_value_at(12, path_results.path_bearing, degree_tail);
  locate(13, value_column);
  print_number(path_results.antenna_elevation);
  print_text(elevation_tail, PrintEnd::stay);
  print_value_at(14, path_results.path_distance, "km    ");
  if (has_shower()) {
    print_at(first_shower_row, value_column, Text(22, ' '));
    locate(first_shower_row, value_column);
    print_number(box.current_efficiency);
    print_text("%, " + shower.shower_name, PrintEnd::stay);
    print_value_at(16, box.current_shower_azimuth, degree_tail);
    print_value_at(17, box.current_shower_elevation, degree_tail);
  }
  set_colour(label_colour);
}

void update_partner_box() {
  PartnerBox& box = partner_box;
  Text& locator = partner.partner_locator;
  if (!box.last_partner_call.empty() && operating.partner_call != box.last_partner_call)
    forget_previous_partner();
  box.last_partner_call = operating.partner_call;
  if (operating.partner_call.empty()) {
    box.partner_prefix.clear();
    if (locator.empty()) {
      print_partner_box_values();
      return;
    }
  }
  if (locator.size() == 4) locator += "MM";
  if (locator.empty()) {
    std::optional<CallLocator> guessed = locator_from_call(operating.partner_call);
    if (!guessed) return;  // an unknown prefix leaves the box as it was
    box.partner_prefix = guessed->prefix;
    locator = guessed->locator;
  }
  compute_box();
  print_labels();
  print_partner_box_values();
}
