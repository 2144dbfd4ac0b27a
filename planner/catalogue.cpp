// The shower-by-date table the planner works from.
#include <limits>

#include "planner/planner.h"

// The choice of shower that the planner's files share. shower_by_date replaces it whole, so name,
// radiant, drifts, velocity and peak come from one row and can't get mixed.
ShowerRadiant shower;

namespace {

// The bool is there to make the call run at start-up; nothing here reads it. It must stand below
// shower, because the globals of one file are initialised in the order they are written.
const bool shower_registered = resets_to_start(shower);

// A date test of the shower-by-date table: the month, and the day strictly
// between two bounds.
struct DayWindow {
  int16_t month;
  // Both bounds are exclusive: {1, 0, 6} holds from 1 to 5 January, and {1, 5, 23} takes over on
  // the 6th.
  int16_t after_day;
  int16_t before_day;
  // The day comes first here, while the row literals start with the month.
  bool holds(int16_t day, int16_t m) const {
    return m == month && day > after_day && day < before_day;
  }
};
// The two extremes stand for an open side. The length of the month is not checked, so a day 0 or a
// 31 September can still hold.
constexpr int16_t any_low = std::numeric_limits<int16_t>::min();
constexpr int16_t any_high = std::numeric_limits<int16_t>::max();
// No int16_t is greater than any_high, so this fails even for month 0, its own month.
constexpr DayWindow no_window = {0, any_high, any_low};  // never holds

// Two windows let one row run over a month's end: the Perseids' {7, 30, any_high} and {8, any_low,
// 25} give 31 July to 24 August.
struct DatedShower {
  DayWindow first, second;  // either may hold
  ShowerRadiant radiant;
};

// Rows are tried in this order; the first whose test holds is taken, so a
// later row's test may also cover days an earlier row already took.
// Radiant fields: name, RA, DE, RA drift, DE drift, velocity, peak day, month.
const DatedShower shower_table[] = {
    {{1, 0, 6}, no_window, {"QUADRANTIDS", 230.1f, 48.5f, 0.8f, -0.2f, 41.5f, 4, 1}},
    {{1, 5, 23}, no_window, {"Delta Cancrids", 130, 20, 0.9f, 0.1f, 28, 17, 1}},
    {{1, 22, any_high}, {2, any_low, 5}, {"CAP/SAGITTARIDS", 299, -15, 0.8f, 0, 30, 1, 2}},
    {{2, 4, any_high}, {3, any_low, 20}, {"Delta Leonids", 159, 19, 0.9f, -0.3f, 23, 16, 2}},
    {{3, 2, any_high}, {4, any_low, 16}, {"Virginids", 186, 0, 0.7f, -0.5f, 30, 10, 3}},
    {{4, 15, 23}, no_window, {"APRIL LYRIDS", 271.4f, 33.6f, 1.1f, 0, 47.6f, 22, 4}},
    {{4, 22, any_high}, {5, any_low, 17}, {"ETA AQUARIDS", 335.6f, -1.9f, 0.9f, 0.4f, 65.5f, 4, 5}},
    {{5, 16, 25}, no_window, {"OMICRON CETIDS", 28, -4, 0.8f, 0, 30, 20, 5}},
    {{5, 24, any_high}, {6, any_low, 9}, {"ARIETIDS", 44, 24, 0.7f, 0.6f, 37, 7, 6}},
    {{6, 8, 21}, no_window, {"ZETA PERSEIDS", 62, 23, 1.1f, 0.4f, 29, 9, 6}},
    {{6, 20, any_high}, {7, any_low, 7}, {"BETA TAURIDS", 86, 19, 0.6f, 0.3f, 30, 28, 6}},
    {{7, 6, 12}, no_window, {"July Pegasids", 340, 15, 0.8f, 0.2f, 70, 10, 7}},
    {{7, 11, 21}, no_window, {"Alpha Cygnids", 315, 48, 0.8f, 0, 30, 15, 7}},
    {{7, 20, 31}, no_window, {"DELTA AQUARIDS S", 339, -16, 0.8f, 0.18f, 41.4f, 28, 7}},
    {{7, 30, any_high}, {8, any_low, 25}, {"PERSEIDS", 46, 57, 1.35f, 0.12f, 59.4f, 12, 8}},
    {{8, 24, any_high}, {9, any_low, 6}, {"Alpha Aurigids", 84, 42, 1.1f, 0, 66, 1, 9}},
    {{9, 5, 15}, no_window, {"Delta Aurigids", 60, 47, 1.0f, 0.1f, 64, 9, 9}},
    {{9, 14, 21}, no_window, {"Piscids S", 8, 0, 0.9f, 0.2f, 26, 20, 9}},
    {{9, 20, 23}, no_window, {"Kappa Aquarid", 339, -2, 1.0f, 0.2f, 16, 21, 9}},
    {{9, 22, 31}, no_window, {"SEXTANTIDS", 152, 0, 0.8f, 0, 32, 27, 9}},
    {{9, 0, any_high}, {10, any_low, 11}, {"Capricornids", 303, -10, 0.8f, 0.2f, 15, 3, 10}},
    {{10, 10, any_high}, {11, any_low, 4}, {"ORIONIDS", 94.5f, 15.8f, 1.23f, 0.1f, 66.4f, 21, 10}},
    {{11, 3, 16}, no_window, {"Taurids N", 60, 23, 0.9f, 0.3f, 29, 13, 11}},
    {{11, 15, 22}, no_window, {"LEONIDS", 152.3f, 22.2f, 0.7f, -0.42f, 71, 18, 11}},
    {{11, 21, any_high}, {12, any_low, 7}, {"Xhi Orionids N", 82, 23, 1.2f, 0, 28, 2, 12}},
    {{12, 6, 17}, no_window, {"GEMINIDS", 112.3f, 32.5f, 1.02f, -0.07f, 34.4f, 14, 12}},
    {{12, 16, 27}, no_window, {"Ursids", 217, 75, 0, 0, 33.4f, 22, 12}},
    {{12, 26, any_high}, no_window, {"Coma Berenicids", 175, 25, 0.8f, -0.2f, 65, 19, 12}},
};

}  // namespace

// The name is the sole mark of a radiant entered by hand, so a table row must not be given a name
// with this prefix.
bool is_manual_radiant(const Text& shower_name) {
  return shower_name.starts_with(manual_radiant_prefix);
}

// Builds the name alone; the caller sets the coordinates in the radiant fields itself.
Text manual_radiant_name(float ra_deg, float de_deg) {
  return manual_radiant_prefix + number_text(ra_deg) + "," + number_text(de_deg);
}

// For 23 January the Delta Cancrids fail, as 23 < 23 is false, and the next row's first window
// takes it. The rows leave no gap from 1 January to 31 December.
std::optional<ShowerRadiant> shower_for_date(int16_t day, int16_t month) {
  for (const DatedShower& row : shower_table)
    if (row.first.holds(day, month) || row.second.holds(day, month)) return row.radiant;
  // Reached for a month outside 1 to 12, or for a day such as 0 January, whose windows have no
  // open lower side.
  return std::nullopt;
}

// Works from working_date, which must be set first. When no row holds, the earlier choice stays.
void shower_by_date() {
  // Without this a change of date would overwrite the coordinates entered by hand.
  if (is_manual_radiant(shower.shower_name)) return;
  if (auto found = shower_for_date(working_date.table_day, working_date.table_month))
    shower = *found;
}
