// What every subsystem shares: the station settings, the shared constants,
// the navigation record, the error trap, the field editor, the small screen
// helpers and the records that subsystems hand to one another.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "console/console.h"
#include "radio/radio.h"

// ---------------------------------------------------------------- settings
// A switch of setup.par as the operator sees it: "ON" and "OFF" toggle; any
// other text the file held is shown as it stands and never changes.
class SwitchText {
 public:
  SwitchText() = default;
  // Taken as the file or the operator gives it.
  SwitchText(const char* text) : text_(text) {}
  SwitchText(Text text) : text_(std::move(text)) {}
  bool on() const { return text_ == "ON"; }
  bool off() const { return text_ == "OFF"; }
  SwitchText toggled() const;
  const Text& text() const { return text_; }
  bool operator==(const SwitchText&) const = default;

 private:
  Text text_;
};

// Item 27: whether the rig's frequency is read, or also set, by CAT.
enum class RigFrequencyUse { off, read, set };
// Item 28: what separates the passes of a message.
enum class PassSpacing { letter, word };

// As read from "setup.par": nothing writes them but the reading. What
// operation changes lives in OperatingState.
struct StationSettings {
  Text own_locator;
  float own_longitude = 0;  // degrees, east positive
  float own_latitude = 0;   // degrees, north positive
  Text default_my_call;
  Text default_cw_id;
  float default_period_minutes = 0;
  int16_t ms_speed = 0;  // letters per minute; also the default of new schedules
  float timing_calibration = 0;
  int16_t com_port = 0;
  Text display_type;  // "VGA", "CGA" or any other text
  int16_t id_speed = 0;
  SwitchText log_enabled;     // on: the operating log is written
  SwitchText auto_sequencer;  // off: only F8 changes periods
  int16_t call_repeats = 0;
  // Optional host items after the fifteen.
  Text keying_device;   // serial device of the keying port; empty = the port's default
  Text backup_folder;   // stands for drive A:
  Text printer;         // print command, or empty for the default
  Text keying_output;   // LINE, TONE or BOTH; empty = LINE
  Text tone_frequency;  // Hz; empty = 800
  Text ptt;             // RTS, DTR, NONE or hamlib:MODEL:DEVICE[:BAUD]; empty = RTS
  Text audio_device;    // the tone's audio device; empty = the system default
  Text ptt_lead;        // ms; empty = 30
  // The receiver's audio.
  Text audio_input;                  // capture device; empty = the system's default
  int16_t expected_tone_hz = 800;    // where the partner's pings are looked for
  bool rx_files = false;             // "ON": each receive period is kept as rx/*.wav
  // The rig's frequency by CAT ("READ" by default with a Hamlib rig) and the
  // spacing of the passes ("LETTER": run together).
  RigFrequencyUse rig_frequency = RigFrequencyUse::off;
  PassSpacing pass_spacing = PassSpacing::letter;
  // Derived.
  int16_t keying_port = 0;  // 1020 first serial port, 764 second
  float own_west_longitude_rad = 0;
  float own_latitude_rad = 0;
};
extern StationSettings settings;

void read_settings();
bool display_is_vga();
bool display_is_cga();

// Shared start-up constants (64-bit).
constexpr double pi = 3.1415926;
constexpr double degrees_to_radians = 2 * pi / 360;
constexpr double radians_to_degrees = 57.29578049;
constexpr double two_pi = 6.2831852;

// ---------------------------------------------------------------- navigation
struct NavigationState {
  Text last_key;           // the last key read, or the key a click stands for
  int16_t shower_choice = 21;  // 19 manual radiant, 20 small-shower list, 21 by date
};
extern NavigationState navigation;

// Restart (Ctrl+R, the text view's R, the return from the log editor)
// unwinds every loop back to the start-up; the end of the program is
// EndProgram (console/console.h), or ExitRequested where the closing
// sequence still has to run.
struct RestartProgram {};
[[noreturn]] inline void restart() { throw RestartProgram{}; }
// The program's exit path (closing message or animation, then the end),
// asked for from below the title menu; the start-up runs it.
struct ExitRequested {};
[[noreturn]] inline void request_exit() { throw ExitRequested{}; }

// ---------------------------------------------------------------- Esc traps
// User keys 21-24: Esc under every combination of Num Lock and Caps Lock,
// armed at the start-up with the exit as their handler.
constexpr int first_esc_trap = 21, last_esc_trap = 24;
void esc_traps(bool on);

// ---------------------------------------------------------------- error trap
void install_error_handler();
void handle_error(int error_number);
// A settings item the program cannot work with: its number and text on the
// screen, as the settings file's other faults, then the end of the program.
[[noreturn]] void refuse_settings_item(int item_number, const Text& item_text,
                                       const Text& allowed);
// While the measured-activity charts are shown: a missing file is then a
// missing data file.
extern bool activity_charts_shown;

// ---------------------------------------------------------------- one-line editing
// The keys of every one-line entry (the field editor's and the schedule
// editor's), apart from any drawing: `next` says what a key does to the
// buffer and the cursor, and what the screen must show for it.
constexpr int longest_line_text = 90;  // one more character and the line is full

enum class EditAccepts { any, digits, signed_number };
struct EditRules {
  EditAccepts accepts = EditAccepts::any;
  bool quote_refused = false;   // beeps: the schedule file cannot store one
  bool cancel_allowed = false;  // Esc abandons the entry
  bool tab_ends = false;        // Tab and Shift+Tab end it as Enter does
};

enum class EditEnd { none, enter, tab, shift_tab, cancelled, line_full };
// What the screen shows for the key just taken.
enum class EditShown {
  nothing,
  moved,         // the cursor went elsewhere
  typed,         // a character went in at the old cursor
  rest_redrawn,  // the text from the cursor on moved left by one
  cleared,       // the only character became a blank
  beep,
};

struct EditState {
  Text buffer;
  int p = 1;  // the cursor's position in the buffer, 1 = first character
  EditEnd end = EditEnd::none;
  EditShown shown = EditShown::nothing;
  bool past_end() const { return p > static_cast<int>(buffer.size()); }
  char at_cursor() const;  // a blank past the end
};
EditState next(EditState state, const Text& key, const EditRules& rules);
// `c` at the cursor, overwriting, and the cursor one on (a template's
// separators go in so too).
EditState with_character(EditState state, char c);

// ---------------------------------------------------------------- field editor
// What a field takes; numbered 0-3 in this order.
enum class FieldMode {
  any_text,       // codes 32..175
  date_part,      // digits; writes "-" and "." itself
  digits,
  signed_number,  // "-", ".", "/" and digits
};

struct FieldEditor {
  int16_t field_row = 1;
  int16_t field_first_column = 1;
  int16_t field_last_column = 1;
  FieldMode field_mode = FieldMode::any_text;
  Text field_text;
};
extern FieldEditor field;
void field_editor();

// ---------------------------------------------------------------- screen helpers
// The sixteen colours by their usual names.
namespace palette {
constexpr int black = 0, blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6,
              light_grey = 7, dark_grey = 8, light_blue = 9, light_green = 10, light_cyan = 11,
              light_red = 12, light_magenta = 13, yellow = 14, white = 15;
constexpr int blinking = 16;  // added to a text foreground
}
// Text at a cell, the cursor staying after it so the screen never scrolls.
void print_at(int row, int column, const Text& text);
// Waits for any key or a left click on the given cell grid.
void wait_for_key_or_left_click(CellGrid grid = CellGrid::graphics);

// ---------------------------------------------------------------- shower tables
constexpr int major_shower_count = 12;
constexpr int zhr_history_years = 14;
constexpr int zhr_first_year = 1980;
constexpr int16_t zhr_unknown = 1;  // a history entry without a known figure

struct MajorShowerRecord {
  Text name;
  float peak_longitude = 0;  // solar longitude of the peak, degrees (J2000)
  Text duration_text;
  Text accuracy_text;
  float nominal_month = 0;
  int16_t nominal_day = 0;
  Text zhr_text;
  float velocity = 0;  // km/s
  Text comment;
};
// Index 0 holds shower 1 (Quadrantids) ... index 11 shower 12 (Ursids).
extern std::array<MajorShowerRecord, major_shower_count> major_showers;
// One row per major shower, one column per year from 1980.
extern std::array<std::array<int16_t, zhr_history_years>, major_shower_count> zhr_history;
// Fills the two tables above from the built-in data; once, at start-up.
void load_catalogue();

// ---------------------------------------------------------------- working date
constexpr int16_t year_origin = 1900;  // two-digit years count from it (2026 is 126)

// The date planning works on. Its year is the program's one working year,
// held as the full year; the peak information screen works in it too.
// Dates show and take the year as two digits.
struct WorkingDate {
  int16_t work_day = 0;
  float work_month = 0;        // a whole number
  int16_t working_year = 0;    // the full year: 1995, 2026
  int16_t table_day = 0;       // work_day, for the shower table and the reports
  int16_t table_month = 0;     // work_month rounded
  // The date confirmation took the picked peak as it stands; a date step or
  // a typed date clears it, and with it the graph's peak note.
  bool picked_peak_taken = false;
};
extern WorkingDate working_date;

// ---------------------------------------------------------------- peak hand-back
// A peak picked on the peak information screen, for the date confirmation.
struct PeakHandBack {
  int16_t picked_peak_day = 0;  // 0 = no peak picked
  int16_t picked_peak_month = 0;
  int16_t picked_peak_year2 = 0;  // years since 1900
  std::optional<ClockTime> picked_peak_time;
};
extern PeakHandBack peak_hand_back;
// A peak's time as the peak screens show it, "HHMM"; nothing for none.
inline Text shown_peak_time(const std::optional<ClockTime>& time) {
  return time ? hours_minutes_text(*time) : "";
}

// ---------------------------------------------------------------- operating state
// One record for the whole of meteor-scatter operation; operation applies
// a schedule taken in the editor to it and the partner path box reads it.
// Every field survives from period to period.
// Where the sequencer stands, in the order operation goes through.
enum class PeriodState { not_operating, choosing_message, waiting, receive, transmit };
// From the wait for the first period on, until operation ends.
inline bool in_periods(PeriodState state) { return state >= PeriodState::waiting; }
// While a receive or transmit period runs.
inline bool period_running(PeriodState state) { return state >= PeriodState::receive; }
// The message key pressed last: F1-F7 choose the message sent, F9 and F10
// set the speed and the locator, `received_text` is the "L" entry.
enum class MessageKey {
  calls,
  report,
  roger_report,
  rogers,
  final,
  cq,
  text,  // the last of those that choose a message
  speed,
  locator,
  received_text,
};
inline bool chooses_message(MessageKey key) { return key <= MessageKey::text; }
constexpr int received_line_count = 5;

// The period lengths the set-up screen offers, each with the clock grid its
// periods keep; `none` until the set-up screen is first left: no grid.
enum class PeriodLength { none, one_minute, two_minutes, two_and_a_half_minutes, five_minutes };

// Who sends the first transmit period: the answer to "DO I START?".
enum class Starter { not_chosen, this_station, partner };

// The one open line entry of the operating screen.
struct LineEntry {
  int16_t row = 0;
  int16_t start_column = 0;
  int16_t current_column = 0;
  int16_t last_column = 0;
  Text buffer;
};

// The "set time" entry: typed as six digits, the colons supplied.
struct TimeEntry {
  int16_t row = 0;
  int16_t start_column = 0;
  int16_t current_column = 0;
  Text buffer;
};

struct OperatingState {
  // Each group names the functions that change it; nothing else writes it.
  // period_state: the sequencer's steps (run_operation, start_question,
  // first_message_loop, enter_receive_without_boundary, transmit_period,
  // receive_period, restart_operation) and start_program.
  PeriodState period_state = PeriodState::not_operating;
  // period_minutes: operating_setup, change_field, leave_setup_screen.
  // period_length, manual_mode: leave_setup_screen.
  float period_minutes = 0;   // 1, 2, 2.5 or 5
  PeriodLength period_length = PeriodLength::none;
  bool manual_mode = false;   // only F8 changes periods
  // period_number: enter_receive_without_boundary, transmit_period,
  // receive_loop; forget_previous_partner restarts it.
  int16_t period_number = 0;  // the cycle shown as "period #"
  // starter: start_question, restart_operation.
  Starter starter = Starter::not_chosen;
  // clock_phase: clock_tick. tx_start_seconds, period_start_seconds:
  // transmit_period.
  int16_t clock_phase = 0;    // last digit of the minute * 100 + seconds
  float tx_start_seconds = 0;
  float period_start_seconds = 0;
  // The schedule. sked_start_time: take_schedule, the set-up screen's
  // time_entry_step; qrt_time: time_entry_step; restart_operation clears
  // both. sked_date: take_schedule, compute_sked_date. sked_line:
  // take_schedule, forget_previous_partner, restart_operation. warning_time:
  // compute_warning_time, from sked_start_time (none without one).
  std::optional<ClockTime> sked_start_time;
  std::optional<CalendarDate> sked_date;  // the day sked_start_time falls on
  Text sked_line;  // the schedule's summary, from the schedule editor
  std::optional<ClockTime> qrt_time;
  std::optional<ClockTime> warning_time;  // five minutes before sked_start_time
  // sked_alarm: waiting_loop, enter_receive_without_boundary,
  // transmit_period, restart_operation. beep_accumulator: first_message_loop.
  bool sked_alarm = false;  // the five-minute warning sounds
  float beep_accumulator = 0;
  // f8_pressed: xmit_rcv_key presses; take_f8_press, start_question and the
  // transmit period's F8 end clear it.
  bool f8_pressed = false;
  // my_call, cw_id: change_field, leave_setup_screen. The switches:
  // change_field, take_working_settings.
  Text my_call;
  Text cw_id;
  SwitchText log_enabled;
  SwitchText auto_sequencer;
  // The speed keyed now: take_working_settings, take_schedule, submit_speed.
  int16_t ms_speed = 0;
  // Messages: the fixed ones from build_messages; the rest from the message
  // keys (fixed_message, act_on_submit, set_roger_report_message) and the
  // sequencer's start (run_operation, start_question).
  Text identification_text;
  Text cq_message;
  Text roger_prefix;
  Text long_roger;
  Text final_message;
  Text own_suffix;
  Text calls_text;
  Text report_text;
  Text current_message;
  // The contact (the partner's locator is the planner's partner_locator):
  // calls_key, act_on_submit, submit_locator, take_schedule, run_operation;
  // the rig's from read_rig_frequency_now and note_rig_answer;
  // restart_operation clears them all.
  Text partner_call;
  Text report;
  bool partner_locator_known = false;
  Text sked_frequency;  // the schedule's frequency digits, when a schedule was taken
  std::optional<double> rig_frequency_hz;  // as the rig last said (item 27 READ or SET)
  Text rig_fault;          // the rig's last CAT fault; empty after a good read
  // Entries. message_key: the message keys (operation/commands.cpp),
  // start_received_entry, take_schedule. The line entry: open_line_entry,
  // entry_step, open_received_entry_with, submit_locator, submit_received,
  // finish_message, xmit_rcv_key. The time entry: open_time_entry,
  // run_time_entry, time_entry_step. The received text and lines:
  // submit_received; transmit_period clears the text at the period's end.
  // restart_operation closes both entries and goes back to F1.
  MessageKey message_key = MessageKey::calls;
  bool line_entry_open = false;
  LineEntry line_entry;
  bool time_entry_open = false;
  TimeEntry time_entry;
  Text received_text;
  std::array<Text, received_line_count> received_lines;
  // The log: transmit_period; finish_message adds each message sent.
  std::optional<ClockTime> tx_start_time;  // none before the first transmit period
  Text sent_text;
  // The contact the log follows for its ADIF record, from the first header
  // to the record that closes it; no date: none open. open_contact,
  // note_received and write_adif_record; contact_start_time
  // enter_receive_without_boundary.
  std::optional<CalendarDate> contact_date;
  ClockTime contact_time_on;
  ClockTime contact_start_time;  // the start of a first period that is a receive period
  Text contact_received;
  // change_background (the arrow keys before the first message) and
  // start_program.
  int16_t background_colour = 1;
};
extern OperatingState operating;
inline bool this_station_starts() { return operating.starter == Starter::this_station; }
// A time of the record as the screen and the log show it, "HH:MM:SS"; nothing for none.
inline Text shown_clock_time(const std::optional<ClockTime>& time) {
  return time ? clock_text(*time) : "";
}
