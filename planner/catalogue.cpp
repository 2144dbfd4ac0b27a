// The built-in shower knowledge: the major-shower records, their ZHR history
// and the shower-by-date table the planner works from.
#include <limits>

#include "planner/planner.h"

std::array<MajorShowerRecord, major_shower_count> major_showers;
std::array<std::array<int16_t, zhr_history_years>, major_shower_count> zhr_history;
ShowerRadiant shower;

namespace {

// Code-page-437 plus-minus and one half.
#define PLUS_MINUS "\xF1"
#define ONE_HALF "\xAB"

const MajorShowerRecord built_in_major_showers[major_shower_count] = {
    {"Quadrantids", 283.18f, "10 hours", PLUS_MINUS "3 hours", 1, 2, "110", 41.5f,
     "Fairly sharp maxima"},
    {"April Lyrids", 32.1f, "2 days", PLUS_MINUS "12 hours", 4, 20, "90", 47.6f, "Broad maxima"},
    {"Eta Aquarids", 43.1f, "4 days", PLUS_MINUS "12 hours", 5, 3, "50", 65.5f,
     "Several maximas"},
    {"Arietids", 76.7f, "8 days", PLUS_MINUS "12 hours", 6, 6, "60", 37.0f, "Small particles"},
    {"Zeta Perseids", 78.6f, "3 days", PLUS_MINUS "12 hours", 6, 9, "40", 29.0f,
     "Daytime shower"},
    {"Delta Aquarids S", 125.7f, "2 days", PLUS_MINUS "12 hours", 7, 27, "20", 41.4f,
     "Several components"},
    {"Perseids", 139.566f, "4 days", PLUS_MINUS "3 hours", 8, 11, "95-400+", 59.4f,
     "2nd maxima +12 hrs"},
    {"Sextantids", 184.3f, "6 days", PLUS_MINUS "12 hours", 9, 26, "30", 32.2f,
     "No comments yet"},
    {"Orionids", 204.9f, "16 days", PLUS_MINUS "3 hours", 10, 17, "25", 66.4f,
     "2nd maxima +4 days"},
    {"Leonids", 235.52f, "3 hours", PLUS_MINUS "3 hours", 11, 17, "10-15+", 70.7f,
     "Sharp maxima. 1996!"},
    {"Geminids", 262, "3 days", PLUS_MINUS "3 hours", 12, 12, "110", 34.4f, "Broad maxima"},
    {"Ursids", 270.72f, ONE_HALF " day", PLUS_MINUS "12 hours", 12, 22, "5-10+", 34.0f,
     "Sharp maxima"},
};

#undef PLUS_MINUS
#undef ONE_HALF

constexpr int16_t u = zhr_unknown;
const int16_t built_in_zhr_history[major_shower_count][zhr_history_years] = {
    {58, 42, 132, 32, 166, 97, u, 180, u, 95, u, u, 145, u},        // Quadrantids
    {23, 11, 90, 18, 17, 19, u, u, u, u, u, u, u, u},               // April Lyrids
    {110, 56, 50, 36, 61, 53, 46, u, u, u, u, u, u, u},             // Eta Aquarids
    {u, u, u, u, u, u, u, u, u, u, u, u, u, u},                     // Arietids
    {u, u, u, u, u, u, u, u, u, u, u, u, u, u},                     // Zeta Perseids
    {7, 14, u, u, u, u, u, u, u, u, u, u, u, u},                    // Delta Aquarids S
    {180, 180, 97, 116, 67, 85, 90, u, 90, u, u, 400, 400, 305},    // Perseids
    {u, u, u, u, u, u, u, u, u, u, u, u, u, u},                     // Sextantids
    {14, 11, 15, 9, 9, 12, 9, u, 10, u, u, u, u, u},                // Orionids
    {9, 10, 15, 14, 5, 8, u, u, 5, u, u, u, u, u},                  // Leonids
    {82, 78, 67, 104, 83, 121, 101, u, 120, 110, 115, 110, u, u},   // Geminids
    {u, u, u, u, u, u, u, u, u, u, u, u, u, u},                     // Ursids
};

// A date test of the shower-by-date table: the month, and the day strictly
// between two bounds.
struct DayWindow {
  int16_t month;
  int16_t after_day;
  int16_t before_day;
  bool holds(int16_t day, int16_t m) const {
    return m == month && day > after_day && day < before_day;
  }
};
constexpr int16_t any_low = std::numeric_limits<int16_t>::min();
constexpr int16_t any_high = std::numeric_limits<int16_t>::max();
constexpr DayWindow no_window = {0, any_high, any_low};  // never holds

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

void load_catalogue() {
  for (int i = 0; i < major_shower_count; ++i) {
    major_showers[i] = built_in_major_showers[i];
    for (int year = 0; year < zhr_history_years; ++year)
      zhr_history[i][year] = built_in_zhr_history[i][year];
  }
}

bool is_manual_radiant(const Text& shower_name) {
  return shower_name.starts_with(manual_radiant_prefix);
}

Text manual_radiant_name(float ra_deg, float de_deg) {
  return manual_radiant_prefix + number_text(ra_deg) + "," + number_text(de_deg);
}

std::optional<ShowerRadiant> shower_for_date(int16_t day, int16_t month) {
  for (const DatedShower& row : shower_table)
    if (row.first.holds(day, month) || row.second.holds(day, month)) return row.radiant;
  return std::nullopt;
}

void shower_by_date() {
  if (is_manual_radiant(shower.shower_name)) return;
  if (auto found = shower_for_date(working_date.table_day, working_date.table_month))
    shower = *found;
}
