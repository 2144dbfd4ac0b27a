// Shower information and charts: the peak dates and the peak information
// screen, the ZHR history and measured-activity charts, the title screens
// and pictures that give the program its look, and the two shower lists.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "station/station.h"

// ---------------------------------------------------------------- title state
constexpr int star_count = 40;
constexpr int16_t logo_full_scale = 4;

struct TitlePictures {
  int16_t logo_scale = 0;  // 0 until the logo has grown once, then logo_full_scale
  // Shared by the particle animation and the drifting stars.
  std::array<int16_t, star_count> star_x{}, star_y{};
  // Only for the closing animation's slower layer.
  std::array<int16_t, star_count> closing_star_x{}, closing_star_y{};
  int16_t drift_stars_created = 0;
};
extern TitlePictures title_pictures;

// The product name the logo spells.
inline const Text logo_text = "VEXLO";

// ---------------------------------------------------------------- title screens
void start_screen_background();
void draw_text_star_field();
void draw_random_star_field();  // sets the 640x350 mode
void draw_globe_emblem();
void draw_bar_picture();
void draw_logo();  // grows through its scales the first time
void draw_title_menu();
void animate_particles();
// The key a left click on the title screen stands for ("" for none); a click
// on the version text runs the readme viewer and redraws the title.
Text title_click_to_key(const MouseReport& click);
void drift_stars_step();
// Drifting stars until a key or a click, then ends the program.
[[noreturn]] void play_closing_animation();

// ---------------------------------------------------------------- shower lists
void draw_major_shower_list();
void show_smaller_shower_list();

// ---------------------------------------------------------------- peak information
constexpr int first_peak_year = 1986, last_peak_year = 2050;
inline bool peak_year_supported(float year) {
  return year >= first_peak_year && year <= last_peak_year;
}

struct PeakEntry {
  int16_t peak_day = 0;
  int16_t peak_month = 0;
  std::optional<ClockTime> peak_time;  // UT, minutes a multiple of 10
};

// The screen's year is the working date's year (working_date.working_year).
struct PeakInformation {
  int16_t user_year = 0;                // 1: chosen with the year keys, keep it
  int16_t remembered_selection = 0;     // 0, or the shower kept across a year step
  int16_t current_shower = 1;           // 1..12
  std::array<PeakEntry, major_shower_count> peaks{};  // index 0 = shower 1
};
extern PeakInformation peak_information;

// The Sun's apparent longitude in degrees, 0 <= value < 360, at a Julian date.
double solar_longitude_deg(double julian_date);
// The Julian date at 0 h UT of a day (the month may be 13 or 14 of the year before).
double julian_date(double year, double month, double day);
// Where the Sun reaches a shower's peak longitude: inside the six days
// searched around its nominal date, or before or after them.
enum class PeakFound { inside, before_search, after_search };
struct PeakResult {
  PeakFound found = PeakFound::inside;
  PeakEntry peak;  // when inside
};
PeakResult peak_of(int16_t shower, float year);
// The peak of every major shower in the working year (the system's year
// unless the year keys chose one), with the progress line; a year out of
// range beeps, a missed peak is shown and waits for a line.
void compute_peak_dates();
// The peak information screen; Enter hands the selected peak to the date
// confirmation through peak_hand_back.
void show_peak_information();

// ---------------------------------------------------------------- charts
void show_zhr_history();
// Text typed at the cursor until Enter, echoed, Enter ending the screen line;
// Backspace takes back a character.
Text typed_line();
// The activity charts of the current shower in the working year, read from
// the station's "msdata" folder; the working folder is the station's again
// when they return.
void show_activity_charts();
