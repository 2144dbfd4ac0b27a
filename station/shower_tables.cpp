// The built-in major-shower records and their ZHR history, loaded once at
// start-up and read by the planner and the shower information screens.
#include "station/station.h"

// Until load_catalogue runs these hold default records, with empty texts and zeros.
std::array<MajorShowerRecord, major_shower_count> major_showers;
// Starts as zeros, which differ from zhr_unknown (1), so an unfilled table does not read as
// unknown years.
std::array<std::array<int16_t, zhr_history_years>, major_shower_count> zhr_history;

namespace {

// Code-page-437 plus-minus and one half.
#define PLUS_MINUS "\xF1"
// Both marks stay separate literals because a hex escape takes in every hex digit that follows:
// "\xF13 hours" in one piece would read as \xF13. Literals are joined only after their escapes are
// decoded.
#define ONE_HALF "\xAB"

// Row order is shared with built_in_zhr_history, so a row moved here must move there too. Rows
// follow the calendar, so the peak longitude drops from 283.18 to 32.1 after the first row and
// rises from then on.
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

// Short name to keep the columns aligned. Its value is 1, so a real figure of 1 cannot be told
// from an unknown one.
constexpr int16_t u = zhr_unknown;
// The column is the year less 1980: the Perseids' 305 in column 13 is 1993. A row left short would
// be filled with 0, not u.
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

}  // namespace

void load_catalogue() {
  for (int i = 0; i < major_shower_count; ++i) {
    major_showers[i] = built_in_major_showers[i];
    // Copied entry by entry, since a std::array row cannot be assigned from a built-in array.
    for (int year = 0; year < zhr_history_years; ++year)
      zhr_history[i][year] = built_in_zhr_history[i][year];
  }
}
