// The planner: locators and the path, the working date and sidereal time,
// the built-in shower catalogue, the radiant and efficiency model and the
// planning report screens, with the program-wide records they own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "station/station.h"

// ---------------------------------------------------------------- catalogue
// The shower chosen for planning, or a radiant typed by hand.
struct ShowerRadiant {
  Text shower_name;         // empty = none; "RA,DE=..." for a manual radiant
  float radiant_ra = 0;     // degrees at the peak
  float radiant_de = 0;     // degrees at the peak
  float ra_drift = 0;       // degrees per day
  float de_drift = 0;       // degrees per day
  float shower_velocity = 0;  // km/s
  int16_t peak_day = 0;
  int16_t peak_month = 0;
};
extern ShowerRadiant shower;

constexpr const char* manual_radiant_prefix = "RA,DE=";
bool is_manual_radiant(const Text& shower_name);
// "RA,DE=" + the number texts of right ascension and declination.
Text manual_radiant_name(float ra_deg, float de_deg);

// The first shower-by-date row whose date test holds for the day and month.
std::optional<ShowerRadiant> shower_for_date(int16_t day, int16_t month);
// Takes the shower for table_day and table_month; a manual radiant, or a date
// no row accepts, leaves the choice as it was.
void shower_by_date();

// ---------------------------------------------------------------- working date
struct WorkingDate {
  int16_t work_day = 0;
  float work_month = 0;     // a whole number
  int16_t work_year2 = 0;   // years since 1900 (2026 is 126)
  float working_year = 0;   // work_year2 + 1900 after an entry or a step
  int16_t table_day = 0;    // work_day, for the shower table and the reports
  int16_t table_month = 0;  // work_month rounded
};
extern WorkingDate working_date;

struct DayCounts {
  float days_since_epoch = 0;  // 0 on 1 January 1950
  float sidereal_drift_hours = 0;
  float days_from_peak = 0;  // working date minus the shower's peak date
  float time_step = 0;       // time of day in half hours
};
extern DayCounts day_counts;

// Two typed year digits as years since 1900: 80-99 are 1980-1999, 00-79 are
// 2000-2079.
int16_t year2_from_digits(int16_t two_digits);
// One day forwards ('+') or backwards ('-'); impossible dates are stepped
// by the same rules and never repaired.
void step_date(char direction, WorkingDate& date = working_date);
float day_number(float year, float month, float day);
DayCounts day_counts_for(float year, float month, float day, float peak_month, float peak_day);
void set_day_counts();    // from the working date and the shower's peak
void time_of_day_step();  // time_step from the clock's time text
// Apparent sidereal time at Greenwich in hours, 0 <= value < 24.
float sidereal_time(float time_step, const DayCounts& counts = day_counts);

// ---------------------------------------------------------------- locators and path
struct PartnerLocator {
  Text partner_locator;
  std::array<char, 6> cells{};  // the accepted locator letter by letter
  int16_t locator_invalid = 0;  // 1 when the last check refused the entry
};
extern PartnerLocator partner;

// Upper-cased, and a four-character entry completed with "MM".
Text completed_locator(const Text& entry);
bool locator_well_formed(const Text& locator);
// Whether the text is the settings' own locator, in either case.
bool is_own_locator(const Text& locator);
void check_locator(const Text& entry);
bool partner_locator_accepted();  // once, ever, in this run
void store_partner_cells();       // partner_locator into the six cells

struct Position {
  float longitude_rad = 0;  // east positive
  float latitude_rad = 0;   // north positive
};
// The centre of the locator's subsquare.
Position position_of_locator(const std::array<char, 6>& cells);
void locator_to_position();  // the partner cells into far_longitude, far_latitude

struct PathResults {
  float far_longitude = 0;  // radians, east positive
  float far_latitude = 0;   // radians
  int16_t path_distance = 0;  // km
  int16_t path_bearing = 0;   // degrees, 0..360
  int16_t trail_height = 0;   // km
  float antenna_elevation = 0;  // degrees, one decimal
  float path_mid_latitude = 0;        // radians
  float path_mid_west_longitude = 0;  // radians, west positive
  int16_t path_direction_mid = 0;     // degrees
  // The partner's centre lies in the own subsquare: distance 0, no bearing,
  // the middle at the own station.
  bool zero_length = false;
};
extern PathResults path_results;

// Elevation in degrees towards a trail at the given height above the middle
// of a path of the given length, refraction included.
float reflection_elevation_deg(double path_km, double trail_height_km);
// Distance, bearing, trail height and elevation from the own position to far_*;
// a partner centre within the own subsquare is a path of no length.
void fill_path(PathResults& path, float own_longitude_deg, float own_latitude_deg,
               float velocity_km_s);
// The midpoint and the path's direction there; needs fill_path first.
void fill_midpoint(PathResults& path, float own_west_longitude_rad, float own_latitude_rad);
void compute_path();
void compute_midpoint();
// Bearing, elevation and distance back to 0, as before any partner.
void clear_path_figures();
// Elevation for a reflection point displaced sideways by the offset angle,
// rounded down to one decimal.
float sidescatter_elevation(float offset_deg, int16_t path_distance = path_results.path_distance,
                            int16_t trail_height = path_results.trail_height);

struct CallLocator {
  Text prefix;
  Text locator;
};
// The default locator of a call sign's prefix, when the list knows it.
std::optional<CallLocator> locator_from_call(const Text& call);

// The locator prompt of planning; returns once a locator is accepted.
// One entry in the locator field of the row (columns 35-41): the own
// locator and a malformed one beep and are refused.
enum class LocatorEntry { accepted, own, malformed };
LocatorEntry edit_partner_locator(int16_t row);
void ask_partner_locator();

// ---------------------------------------------------------------- radiant and efficiency
constexpr int half_hours_per_day = 48;

struct EfficiencyTable {
  std::array<int16_t, half_hours_per_day + 1> efficiency_pct{};
  std::array<int16_t, half_hours_per_day + 1> radiant_az_deg{};
  std::array<int16_t, half_hours_per_day + 1> radiant_el_deg{};
  int16_t max_efficiency = 0;
  float max_efficiency_hour = 0;  // a multiple of 0.5
  float radiant_azimuth = 0;      // radians, last time computed
  float radiant_elevation = 0;    // radians, last time computed
};
extern EfficiencyTable efficiency_table;

struct RadiantDirection {
  float azimuth_rad = 0;  // 0 < value <= 2 pi, due north is 2 pi
  float elevation_rad = 0;
};
RadiantDirection radiant_direction(float time_step, const ShowerRadiant& radiant,
                                   const DayCounts& counts, const PathResults& path);
void radiant_position(float time_step);
// The partner box turns the angles into radians with a factor of its own.
int16_t efficiency(int16_t azimuth_deg, int16_t elevation_deg, int16_t path_direction_deg,
                   double radians_per_degree = degrees_to_radians);
// The 48 half hours and the maximum, for the given radiant and path.
void fill_efficiency_table(EfficiencyTable& table, const ShowerRadiant& radiant,
                           const DayCounts& counts, const PathResults& path);
void run_planner();

// ---------------------------------------------------------------- partner path box
// The path to the station being worked and today's shower as it stands now,
// on rows 11-17 of the operating screen.
struct PartnerBox {
  Text last_partner_call;  // the partner call the previous update saw
  Text partner_prefix;
  int16_t current_efficiency = 0;        // percent
  int16_t current_shower_azimuth = 0;    // whole degrees
  int16_t current_shower_elevation = 0;  // whole degrees
};
extern PartnerBox partner_box;
// Recomputes the path and today's radiant from the clock and prints the box.
void update_partner_box();
// The values of the last computation at column 16 and the prefix (or the
// known locator) after the heading; the operating screen's redraw prints them
// again over its labels.
void print_partner_box_values();

// ---------------------------------------------------------------- report screens
// The maximum's time as four digits: 10.5 h is "1030".
Text max_time_text(float hour);
// A year in a DD-MM-YY place.
int16_t shown_year2(int16_t year2);
// The star field and the title lettering behind the planning screens on "VGA".
void draw_planning_background();
void draw_text_report();
void draw_graph();
void pointer_readout();
// Asks for a manual radiant and the date.
void manual_radiant_screen();
// Asks for right ascension and declination at rows 21 and 22; false when
// either is out of range and the caller repeats its screen.
bool read_manual_radiant();
// The three date fields on the given row from the day field's column on.
void read_date_fields(int row, int day_column);
