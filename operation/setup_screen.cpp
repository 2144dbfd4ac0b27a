// The set-up screen before every start of operation, and the schedule's
// date and warning time derived from its start time.
#include <cmath>

#include "operation/operation.h"
#include "planner/planner.h"
#include "radio/radio.h"
#include "station/station.h"

using namespace palette;

namespace {

// Blinking is a value added to the colour, so both travel as one foreground number; the screen
// test reads the sum back as 26.
constexpr int selected_colour = palette::blinking + palette::light_green;
// Two cells wide and printed at columns 2 and 47. clicked_handle tests for those same cells, so a
// handle moved on the screen has to be moved there too.
const Text handle = "\xDB\xDB";

struct SetupField {
  int row, column;    // the label's text, after the handle
  const char* label;  // what blinks while the field is selected
};
// By index: the left column holds the even ones, from the bottom up.
constexpr SetupField setup_fields[] = {
    {20, 5, "Accept parameters"}, {20, 50, "Auto sequencer"}, {15, 5, "Sked strt time:"},
    {15, 50, "QRT time:"},        {10, 5, "Period:"},         {10, 50, "MS_log"},
    {5, 5, "My call:"},           {5, 50, "CW ID:"},
};
namespace field_index {
// Positions in setup_fields, which the arithmetic below relies on: index / 2 is the row counted
// from the bottom, index % 2 the column. QRT time, 3, is thus one row up on the right.
constexpr int accept = 0, auto_sequencer = 1, sked_start = 2, qrt = 3, period = 4, log = 5,
              my_call = 6, cw_id = 7;
}
// The start column also tells time_entry_step what it edits: 21 stores the schedule start, 51
// means the operating screen, and other columns store the QRT time. A change here has to agree
// with the constants in time_entry.cpp.
constexpr int sked_start_column = 21, qrt_column = 60;

// Returns a reference to one of its arguments, so the result lives no longer than they do.
const Text& shown_or_default(const Text& value, const Text& fallback) {
  return value.empty() ? fallback : value;
}

// print_number puts a blank before the digits, so 2.5 stands at columns 13 to 15, clear of "min"
// at 17.
void print_period_at_12() {
  locate(10, 12);
  print_number(operating.period_minutes);
}

// The rows under the fields: the clock's state, a manual offset, the keyer.
constexpr int clock_row = 22, offset_row = 23, warning_row = 24;

void show_clock_and_keyer() {
  ClockStatus status = clock_status();
  // Red applies to the clock's state alone; the colour goes back to grey before the offset and the
  // keyer are printed.
  set_colour(clock_needs_warning(status) ? light_red : light_grey, blue);
  print_at(clock_row, 5, clock_status_text(status));
  set_colour(light_grey, blue);
  print_at(offset_row, 5, clock_offset_text(clock_offset_seconds()));
  print_at(clock_row, 50, keyer_priority_text(keyer_realtime_priority()));
}

// Where the keying output includes the tone: how long after an edge's time
// its sample leaves the audio device, beside the clock's offset, and how
// much longer a transmission waits for the PTT's lead ("20+13 ms").
constexpr int tone_latency_row = offset_row, tone_latency_column = 50;

void print_tone_latency() {
  ToneReport tone = tone_report();
  if (!tone.on) return;
  // Rounded before it is tested, so a wait of 0.4 ms leaves out the "+" part instead of showing
  // "+0". A half rounds up: 12.5 ms shows as 13.
  long wait_ms = std::lround(tone.ptt_wait_ms);
  print_at(tone_latency_row, tone_latency_column,
           "Tone output latency:" + number_text(static_cast<int32_t>(std::lround(tone.latency_ms))) +
               (wait_ms > 0 ? "+" + std::to_string(wait_ms) : "") + " ms");
}

// Shows the default calls without storing them; an empty call is filled in by leave_setup_screen.
// The period has to be set before this runs, since it is printed from operating.
void draw_setup_screen() {
  set_mode(ScreenMode::text);
  set_width(screen_columns);
  // Set before cls so that the cleared screen takes the blue background.
  set_colour(magenta, blue);
  cls();
  set_colour(yellow, black);
  // 25 blanks, 31 characters of title and 24 blanks fill all 80 columns with the black bar.
  print_at(1, 1, Text(25, ' ') + "MS CW STARTING PARAMETER SET-UP" + Text(24, ' '));
  set_colour(light_grey, blue);
  print_at(5, 2, handle + " My call: ");
  print_at(5, 47, handle + " CW ID: ");
  print_at(10, 2, handle + " Period:");
  print_period_at_12();
  print_at(10, 17, "min");
  print_at(10, 47, handle + " MS_log " + operating.log_enabled.text());
  print_at(15, 2, handle + " Sked strt time:");
  print_at(15, 47, handle + " QRT time:");
  print_at(5, 14, shown_or_default(operating.my_call, settings.default_my_call));
  print_at(5, 57, shown_or_default(operating.cw_id, settings.default_cw_id));
  print_at(20, 2, handle + " Accept parameters");
  print_at(20, 47, handle + " Auto sequencer " + operating.auto_sequencer.text());
  show_clock_and_keyer();
  print_tone_latency();
  set_colour(blue, cyan);
  Text hint = "  use <\x18\x19 \x1B\x1A> to move, <Enter> to change, <F1>=Help";
  // Each arrow is a single byte, so hint.size() equals the columns used and the padding ends
  // exactly at the row's edge. The hint must not outgrow the row.
  print_at(25, 1, hint + Text(screen_columns - hint.size(), ' '));
  locate(3, 3);
  mouse_show();
}

void show_label(int index, int colour) {
  const SetupField& field = setup_fields[index];
  set_colour(colour, blue);
  print_at(field.row, field.column, field.label);
  // Changing the period blanks columns 13 to 18 and with them part of "min"; the next pass of the
  // selection loop puts it back here.
  if (index == field_index::period) print_at(10, 17, "min");
  if (index == field_index::log) {
    set_colour(light_grey, blue);
    print_at(10, 57, operating.log_enabled.text());
  }
}

// Each text goes into the rows just below its field. The selection loop does not wipe them, so the
// help stays until the screen is left, and a second F1 repaints the same cells.
void show_help() {
  set_colour(light_grey, blue);
  print_at(6, 5, "[max. 10 characters]");
  print_at(11, 5, "[1 2 2.5 or 5]");
  print_at(16, 5, "[HH:MM:SS]");
  print_at(6, 50, "[max. 12 characters]");
  print_at(11, 50, "[on or off]");
  print_at(16, 50, "[stops @ first possible");
  print_at(17, 50, " rcv period HH:MM:SS]");
  print_at(21, 50, "[off=operate T-R-T manually]");
}

// The field whose handle a left click hit, or -1.
int clicked_handle(const MouseReport& click) {
  // A left click alone counts; one with another button value selects nothing.
  if (click.buttons != 1) return -1;
  int from_bottom;
  switch (click.row) {
    case 20: from_bottom = 0; break;
    case 15: from_bottom = 1; break;
    case 10: from_bottom = 2; break;
    case 5: from_bottom = 3; break;
    default: return -1;
  }
  // For example, row 15 gives from_bottom 1, so column 2 yields 2 (schedule start) and column 47
  // yields 3 (QRT time).
  if (click.column <= 3) return 2 * from_bottom;
  if (click.column == 47 || click.column == 48) return 2 * from_bottom + 1;
  return -1;
}

// The arrows move over the two columns of fields.
int moved_selection(int index, const Text& key) {
  // Up and down keep the column by moving two places. The limits stop at the edges: from 4 up goes
  // to 6, while 6 and 7 stay, and 0 and 1 cannot go down.
  if (key == extended_key(scan::up) && index <= 5) return index + 2;
  if (key == extended_key(scan::down) && index >= 2) return index - 2;
  if (key == extended_key(scan::right) && index % 2 == 0) return index + 1;
  if (key == extended_key(scan::left) && index % 2 == 1) return index - 1;
  return index;
}

// A hand-edited settings file may hold other texts; they do not toggle.
// 1 -> 2 -> 2.5 -> 5 -> 1; other lengths stay.
float next_period_minutes(float minutes) {
  // Exact comparison works on these floats because 1, 2, 2.5 and 5 have exact binary values.
  if (minutes == 1) return 2;
  if (minutes == 2) return 2.5f;
  if (minutes == 2.5f) return 5;
  if (minutes == 5) return 1;
  return minutes;
}

void run_time_entry(int column) {
  // Both columns start equal and the buffer empty, which is how an entry begins. The step function
  // reads all of this, so it has to be filled in first.
  operating.time_entry = {15, static_cast<int16_t>(column), static_cast<int16_t>(column), ""};
  operating.time_entry_open = true;
  // With a start column other than the operating screen's, this call returns only when the entry
  // is completed, refused or abandoned.
  time_entry_step();
}

// Hands the span to the editor through the shared field record and takes the typed text back from
// the same record. An empty result is allowed and later gives way to the default.
Text edited_call(int first_column, int last_column) {
  field.field_row = 5;
  field.field_first_column = static_cast<int16_t>(first_column);
  field.field_last_column = static_cast<int16_t>(last_column);
  field.field_mode = FieldMode::any_text;
  field_editor();
  return upper_cased(field.field_text);
}

void change_field(int index) {
  set_colour(light_grey, blue);
  switch (index) {
    case field_index::auto_sequencer:
      operating.auto_sequencer = operating.auto_sequencer.toggled();
      // "ON" is shorter than "OFF", so without the blanks an old last letter would remain.
      print_at(20, 65, "    ");
      print_at(20, 65, operating.auto_sequencer.text());
      break;
    case field_index::log:
      operating.log_enabled = operating.log_enabled.toggled();
      print_at(10, 56, Text(10, ' '));
      print_at(10, 57, operating.log_enabled.text());
      break;
    case field_index::period:
      operating.period_minutes = next_period_minutes(operating.period_minutes);
      print_at(10, 13, Text(6, ' '));
      print_period_at_12();
      break;
    case field_index::sked_start: run_time_entry(sked_start_column); break;
    case field_index::qrt: run_time_entry(qrt_column); break;
    case field_index::my_call:
      print_at(5, 14, Text(10, ' '));
      operating.my_call = edited_call(14, 24);
      print_at(5, 14, operating.my_call);
      break;
    case field_index::cw_id:
      print_at(5, 57, Text(12, ' '));
      operating.cw_id = edited_call(57, 69);
      // The editor's echo is wiped over columns 57 to 70, past the field's last column 69, before
      // the upper-cased text replaces it.
      print_at(5, 57, Text(14, ' '));
      print_at(5, 57, operating.cw_id);
      break;
  }
}

// Runs until "Accept parameters" is chosen.
void select_and_change() {
  int index = field_index::accept;
  for (;;) {
    show_label(index, selected_colour);
    Text key = poll_key();
    int clicked = clicked_handle(mouse_poll(CellGrid::text));
    if (key == extended_key(scan::f1)) show_help();
    // A click outranks an arrow key read in the same pass.
    int next = clicked >= 0 ? clicked : moved_selection(index, key);
    if (next != index) {
      show_label(index, light_grey);
      index = next;
    }
    // The index has already moved, so a click selects its field and changes it in one go, or
    // accepts when it hits the bottom left handle.
    if (key == "\r" || clicked >= 0) {
      if (index == field_index::accept) return;
      change_field(index);
    }
  }
}

// Before the first period: a clock that may be off stops here until the
// operator passes over the warning (a portable station may have set its
// clock by hand).
void warn_about_clock() {
  // Read once: the loop below waits for Enter or a left click on the warning row, not for the
  // clock to improve.
  ClockStatus status = clock_status();
  if (!clock_needs_warning(status)) return;
  set_colour(light_red + blinking, blue);
  print_at(warning_row, 2, clock_warning_text(status));
  for (;;) {
    Text key = poll_key();
    MouseReport click = mouse_poll(CellGrid::text);
    if (key == "\r" || (click.buttons == 1 && click.row == warning_row)) break;
  }
  set_colour(light_grey, blue);
  print_at(warning_row, 2, Text(screen_columns - 2, ' '));
}

// Turns the choices into what the operation uses. It runs after the last toggle because
// manual_mode and period_length are derived here and do not follow later changes.
void leave_setup_screen() {
  if (operating.my_call.empty()) operating.my_call = settings.default_my_call;
  if (operating.cw_id.empty()) operating.cw_id = settings.default_cw_id;
  if (operating.period_minutes == 0) operating.period_minutes = settings.default_period_minutes;
  mouse_hide();
  // On VGA the change of mode replaces the text screen; otherwise the screen is cleared by hand,
  // with the colour set first so that it clears to blue.
  if (display_is_vga()) {
    set_mode(ScreenMode::ega640);
    set_colour(light_grey, blue);
  } else {
    set_colour(light_grey, blue);
    cls();
  }
  operating.manual_mode = operating.auto_sequencer.off();
  operating.period_length = period_length_of(operating.period_minutes);
}

}  // namespace

// Lengths outside the four offered, including 0, give none.
PeriodLength period_length_of(float period_minutes) {
  if (period_minutes == 1) return PeriodLength::one_minute;
  if (period_minutes == 2) return PeriodLength::two_minutes;
  if (period_minutes == 2.5f) return PeriodLength::two_and_a_half_minutes;
  if (period_minutes == 5) return PeriodLength::five_minutes;
  return PeriodLength::none;
}

// Copies the settings so that toggles on the screen leave the file's values alone. operating_setup
// does not call this, so toggles last from one set-up to the next.
void take_working_settings() {
  operating.ms_speed = settings.ms_speed;
  operating.log_enabled = settings.log_enabled;
  operating.auto_sequencer = settings.auto_sequencer;
}

// The period starts from the settings each time, while calls and toggles keep their last values.
// The clock warning comes before leaving because it needs the text screen and the mouse.
void operating_setup() {
  operating.period_minutes = settings.default_period_minutes;
  draw_setup_screen();
  select_and_change();
  warn_about_clock();
  leave_setup_screen();
}

std::optional<CalendarDate> sked_date_for(std::optional<ClockTime> sked_start, ClockTime now,
                                          CalendarDate today,
                                          std::optional<CalendarDate> sked_date_before) {
  // At the exact start second the date already held stays, so a schedule beginning now is not
  // pushed to tomorrow.
  if (!sked_start || now == *sked_start) return sked_date_before;
  return now < *sked_start ? today : day_after(today);
}

ClockTime warning_time_of(ClockTime start) {
  double hours = start.seconds / 3600.0 + start.minutes / 60.0 + start.hours;
  // 0.0833 hours is 299.88 seconds, so the result lies 0.12 s late. That keeps floor from dropping
  // to the minute below: 12:00:00 gives 55.002 minutes, hence 11:55:00.
  double warning = hours - 0.0833;  // five minutes earlier
  // Starts before 00:05:00 wrap to the evening before: 00:03:00 is 0.05 hours, which becomes
  // 23.9667, or 23:58:00. 00:05:00 itself, 0.083333, does not wrap.
  if (hours < 0.08333) warning += 24;
  int whole_hours = static_cast<int>(std::floor(warning));
  double fraction_min = (warning - whole_hours) * 60;
  int minutes = static_cast<int>(std::floor(fraction_min));
  int seconds = static_cast<int>(std::lround((fraction_min - minutes) * 60));
  return {whole_hours, minutes, seconds};
}

// The present sked_date goes in as the fallback, so it survives when there is no start time.
void compute_sked_date() {
  operating.sked_date =
      sked_date_for(operating.sked_start_time, time_now(), today(), operating.sked_date);
}

// Without a start time the warning time is cleared too, so no old one is left behind.
void compute_warning_time() {
  const std::optional<ClockTime>& start = operating.sked_start_time;
  operating.warning_time = start ? std::optional(warning_time_of(*start)) : std::nullopt;
}
