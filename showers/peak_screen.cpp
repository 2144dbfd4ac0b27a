// The peak information screen: the twelve major showers in two columns, the
// selected one's peak and description above them, year keys, the two charts,
// and Enter, which hands the peak to the date confirmation.
#include "showers/showers.h"

using namespace palette;

namespace {

// The shade character fills the frame's border and its lower block. draw_frame lays it down first
// and prints everything else over it, so later prints decide what stays visible.
constexpr char shade = '\xB1';
constexpr int frame_column = 3, frame_width = 75;
constexpr int info_first_row = 4, info_last_row = 6;
constexpr int menu_row = 22;
constexpr int highlight = blinking + light_green;
constexpr int years_per_century = 100;

struct ListEntry {
  const char* text;
  int row, column;
};
// The index is the shower number minus one, the same order as major_showers and
// peak_information.peaks. Six entries go down the left column, then six down the right, on even
// rows 10 to 20; clicked_shower computes the number from that layout, so moving an entry means
// changing its arithmetic too. The dates are fixed text and do not follow the working year.
const ListEntry list_entries[major_shower_count] = {
    {"Quadrantids       01...05-01", 10, 7}, {"April Lyrids      16...25-04", 12, 7},
    {"Eta Aquarids   19-04...28-05", 14, 7}, {"Arietids       29-05...19-06", 16, 7},
    {"Zeta Perseids  20-05...05-07", 18, 7}, {"Delta Aquar.S  21-07...10-08", 20, 7},
    {"Perseids       17-07...24-08", 10, 45}, {"Sextantids     09-09...09-10", 12, 45},
    {"Orionids       05-10...03-11", 14, 45}, {"Leonids           14...21,11", 16, 45},
    {"Geminids          07...16-12", 18, 45}, {"Ursids            17...26-12", 20, 45},
};

// Left-click zones of the menu row (columns strictly between the bounds).
struct MenuZone {
  int after_column, before_column;
  const char* key;
};
const Text enter_key = "\r";
// Neighbouring zones share a bound, and since both bounds are excluded, columns 22, 38, 48 and 58
// belong to no key. Each key is spelled as dispatch compares it, letters in upper case.
const MenuZone menu_zones[] = {
    {58, 74, "\r"}, {6, 22, "Z"}, {22, 38, "A"}, {38, 48, "+"}, {48, 58, "-"},
};
constexpr int list_rows_first = 10, list_rows_last = 20;
constexpr int left_list_after = 6, left_list_before = 36;
constexpr int right_list_after = 44, right_list_before = 74;
constexpr int showers_per_column = 6;

// The width counts the fill alone, without the edges: a two-character edge on both sides and a
// fill of 75 - 4 = 71 make the full 75 columns.
void print_frame_row(int row, const Text& edge, char fill, int width) {
  print_at(row, frame_column, edge + Text(width, fill) + edge);
}

// Leaves dark grey on black as the current colours, so a caller has to set its own before printing
// text.
void clear_info_area() {
  set_colour(dark_grey, black);
  for (int row = info_first_row; row <= info_last_row; ++row)
    print_frame_row(row, Text(2, shade), ' ', frame_width - 4);
}

void draw_frame() {
  set_colour(dark_grey, black);
  clear_info_area();
  print_at(3, frame_column, Text(frame_width, shade));
  print_at(8, frame_column, Text(frame_width, shade));
  print_frame_row(7, Text(2, shade), '\xCD', frame_width - 4);
  // Rows 9 to 24 are shaded whole before the box lines go on top; in the other order the shading
  // would wipe out the box.
  for (int row = 9; row <= 24; ++row) print_at(row, frame_column, Text(frame_width, shade));
  print_at(9, 5, "\xDA" + Text(69, '\xC4') + "\xBF");
  print_at(23, 5, "\xC0" + Text(69, '\xC4') + "\xD9");
  for (int row = 10; row <= 22; ++row) {
    print_at(row, 5, "\xB3");
    print_at(row, 75, "\xB3");
  }
}

void draw_list() {
  set_colour(light_grey, blue);
  for (const ListEntry& entry : list_entries) print_at(entry.row, entry.column, entry.text);
  if (!display_is_cga()) {
    print_at(menu_row, 7, " Z  ZHR history");
    print_at(menu_row, 23, " A  activity   ");
  }
  print_at(menu_row, 39, " +  year ");
  print_at(menu_row, 49, " -  year ");
  print_at(menu_row, 59, " ENTER  exit   ");
}

Text number_shown(int16_t value) { return number_text(value) + " "; }
Text number_shown(float value) { return number_text(value) + " "; }

// "95" for 1995, "00" for 2000: the working year as the dates show it.
Text two_digit_year() {
  // The remainder loses its leading zero, which is put back here: 2005 gives 5 and then "05".
  int year2 = working_date.working_year % years_per_century;
  return (year2 < 10 ? "0" : "") + std::to_string(year2);
}

// The list entry in the current colours, then the shower's peak and details.
void show_shower(int16_t shower) {
  const ListEntry& entry = list_entries[shower - 1];
  // Has to come before clear_info_area, which replaces the colours the caller chose for this
  // entry.
  print_at(entry.row, entry.column, entry.text);
  clear_info_area();
  const MajorShowerRecord& record = major_showers[shower - 1];
  const PeakEntry& peak = peak_information.peaks[shower - 1];
  set_colour(light_green, black);
  print_at(4, 5, " The " + record.name + " meteor shower peaks on" + number_shown(peak.peak_day) +
                     "-" + number_shown(peak.peak_month) + "- " + two_digit_year() + "  @ " +
                     shown_peak_time(peak.peak_time) + " UT.");
  print_at(5, 5, " This shower lasts " + record.duration_text +
                     " and prediction has an accuracy of " + record.accuracy_text + ".");
  print_at(6, 5, " ZHR is " + record.zhr_text + " meteors/hour, velocity" +
                     number_shown(record.velocity) + "km/sec. " + record.comment + ".");
}

// The old entry is repainted in the plain list colours before current_shower changes, which takes
// its highlight away. That first call also writes the old shower's details, and the second call
// overwrites them.
void select_shower(int16_t shower) {
  set_colour(light_grey, blue);
  show_shower(peak_information.current_shower);
  peak_information.current_shower = shower;
  set_colour(highlight, blue);
  show_shower(shower);
}

// The first shower whose peak month is not before the system month.
int16_t shower_for_this_month() {
  int month = today().month;
  int16_t shower = 1;
  while (shower < major_shower_count && peak_information.peaks[shower - 1].peak_month < month)
    ++shower;
  return shower;
}

// Returns a shower number from 1, leaving 0 free to mean that no entry was hit. Odd rows between
// the entries count as misses. Row 14 gives (14 - 8) / 2 = 3, which is shower 3 in the left column
// and 3 + 6 = 9 in the right.
int16_t clicked_shower(const MouseReport& click) {
  bool list_row = click.row >= list_rows_first && click.row <= list_rows_last &&
                  click.row % 2 == 0;
  if (!list_row) return 0;
  int16_t in_column = static_cast<int16_t>((click.row - 8) / 2);
  if (click.column > left_list_after && click.column < left_list_before) return in_column;
  if (click.column > right_list_after && click.column < right_list_before)
    return static_cast<int16_t>(in_column + showers_per_column);
  return 0;
}

Text clicked_menu_key(const MouseReport& click) {
  if (click.row != menu_row) return "";
  for (const MenuZone& zone : menu_zones)
    if (click.column > zone.after_column && click.column < zone.before_column) return zone.key;
  return "";
}

// The key of one pass, a left click standing for its key; a click on a
// list entry selects that shower at once.
Text peak_screen_key() {
  Text key = upper_cased(poll_key());
  MouseReport mouse = mouse_poll(CellGrid::text);
  if (mouse.buttons != 1) return key;
  mouse_hide();
  if (int16_t shower = clicked_shower(mouse)) select_shower(shower);
  Text clicked = clicked_menu_key(mouse);
  // A menu click wins over a key polled in the same pass. After a click on a list entry the polled
  // key is returned unchanged, usually empty, and dispatch then stays on the screen.
  if (!clicked.empty()) key = clicked;
  mouse_show();
  return key;
}

void restore_text_screen() {
  set_mode(ScreenMode::text);
  set_colour(dark_grey, black);
  cls();
}

void hand_back_peak() {
  PeakInformation& info = peak_information;
  const PeakEntry& peak = info.peaks[info.current_shower - 1];
  peak_hand_back.picked_peak_year2 = static_cast<int16_t>(working_date.working_year - year_origin);
  peak_hand_back.picked_peak_time = peak.peak_time;
  peak_hand_back.picked_peak_day = peak.peak_day;
  peak_hand_back.picked_peak_month = peak.peak_month;
  // Clearing both fields makes the next opening start afresh: compute_peak_dates takes the
  // system's year again and the shower is chosen by month.
  info.remembered_selection = 0;
  info.user_year = 0;
  if (display_is_vga()) {
    set_mode(ScreenMode::ega640);
    set_colour(light_grey, blue);
    cls();
  } else {
    set_colour(light_grey);
  }
}

// A peak outside the six days searched: the operator acknowledges with Enter.
void report_missed_peak(PeakFound found, int16_t shower) {
  beep();
  print_text(found == PeakFound::before_search ? "> " : "< ", PrintEnd::stay);
  print_number(shower, PrintEnd::newline);
  // Used only for its wait; the typed text is dropped.
  typed_line();
}

void print_progress_line(int16_t year) {
  for (int row = 4; row <= 6; ++row) print_at(row, 5, Text(70, ' '));
  locate(5, 10);
  print_text("computing..... for ", PrintEnd::stay);
  print_number(year, PrintEnd::newline);
}

// What a key of the loop leads to: the same screen, the frame drawn again
// with the same shower (after a chart), a new year, or the hand-back.
enum class Leave { stay, redraw, new_year, enter };

// The year limits are checked by dispatch before the call. user_year must be 1 before
// compute_peak_dates runs, or that function would put the system's year back over the stepped one.
Leave step_year(int years) {
  PeakInformation& info = peak_information;
  working_date.working_year = static_cast<int16_t>(working_date.working_year + years);
  info.user_year = 1;
  info.remembered_selection = info.current_shower;
  compute_peak_dates();
  return Leave::new_year;
}

Leave after_chart(void (*chart)()) {
  chart();
  restore_text_screen();
  return Leave::redraw;
}

// A key whose limit is reached matches no later test either and ends as stay, for example the down
// key on shower 12. The arrow keys also return stay, because select_shower has already repainted
// what changed.
Leave dispatch(const Text& key) {
  PeakInformation& info = peak_information;
  int16_t shower = info.current_shower;
  if (key == extended_key(scan::down) && shower < major_shower_count) select_shower(shower + 1);
  else if (key == extended_key(scan::up) && shower > 1) select_shower(shower - 1);
  else if (key == enter_key) return Leave::enter;
  else if (key == "Z" && display_is_vga()) return after_chart(show_zhr_history);
  else if (key == "A" && display_is_vga()) return after_chart(show_activity_charts);
  else if (key == "+" && working_date.working_year < last_peak_year) return step_year(1);
  else if (key == "-" && working_date.working_year > first_peak_year) return step_year(-1);
  return Leave::stay;
}

// Frame, list and the current shower's highlight.
void draw_screen() {
  draw_frame();
  draw_list();
  set_colour(light_green, light_blue);
  mouse_show();
  show_shower(peak_information.current_shower);
}

}  // namespace

PeakInformation peak_information;

void compute_peak_dates() {
  PeakInformation& info = peak_information;
  // A reference, so the assignment below changes the working date itself.
  int16_t& year = working_date.working_year;
  if (info.user_year != 1) year = to_int16(today().year);
  if (!peak_year_supported(year)) {
    beep();
    return;
  }
  print_progress_line(year);
  for (int16_t shower = 1; shower <= major_shower_count; ++shower) {
    PeakResult result = peak_of(shower, year);
    // Only a peak inside the searched days replaces the stored entry; a miss leaves the entry as
    // it was.
    if (result.found == PeakFound::inside) info.peaks[shower - 1] = result.peak;
    else report_missed_peak(result.found, shower);
  }
}

void show_peak_information() {
  PeakInformation& info = peak_information;
  compute_peak_dates();
  // compute_peak_dates returns nothing, so the year is tested again here. Leaving before set_mode
  // keeps the caller's screen mode when the year is out of range.
  if (!peak_year_supported(working_date.working_year)) return;
  mouse_hide();
  set_mode(ScreenMode::text);
  set_colour(dark_grey, black);
  cls();
  // Starting as new_year makes the first pass choose a shower. After a year step
  // remembered_selection is non-zero and keeps the selection, while redraw skips the choice
  // altogether.
  Leave leave = Leave::new_year;
  for (;;) {
    if (leave == Leave::new_year)
      info.current_shower = info.remembered_selection != 0 ? info.remembered_selection
                                                           : shower_for_this_month();
    draw_screen();
    // Polls until a key asks for more than a repaint of the selection; only then does the outer
    // loop draw the whole screen again.
    do leave = dispatch(peak_screen_key());
    while (leave == Leave::stay);
    if (leave == Leave::enter) return hand_back_peak();
  }
}
