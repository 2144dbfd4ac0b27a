// Meteor-scatter CW operation: the Morse encoder and keying, the period
// sequencer, the messages and commands, the log, the set-up screen and the
// operating screen. The operating record itself lives in station/.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "radio/radio.h"
#include "receive/morse_code.h"
#include "station/station.h"

// ---------------------------------------------------------------- Morse table and keying
// The code the sender keys for a character (lower case as upper case),
// empty for one without a code.
std::string_view sender_code_of(char character);
// A blank or a carriage return: the sender's word gap, nothing keyed.
bool is_word_space(char character);

// Puts the key line up at once from anywhere and empties the keyer's queue.
// Key down happens only through edges on the sender's deadline chain.
void key_up();
// A transmit period's end: what was handed ahead and has not begun never
// keys, what has begun keys to its end (no element is cut), then key_up.
void end_transmission();

// Delay counts in units of 6 s / 97500.
constexpr double delay_unit_us = 6e6 / 97500;
struct KeyingTimes {
  float unit_scale = 1;
  float message_dot = 0;
  float message_dash = 0;
  float message_letter_base = 0;
  float identification_dot = 0;
  float identification_dash = 0;
  float lead_in_pause = 0;
  float letter_gap_factor = 1.7f;
  bool operator==(const KeyingTimes&) const = default;
};
extern KeyingTimes keying_times;
// The counts for a speed pair and calibration; a speed of 0 is the
// division-by-zero error.
KeyingTimes keying_times_for(int16_t ms_speed, int16_t id_speed, float timing_calibration,
                             float letter_gap_factor);
// How long a delay of the count lasts: a count below one lasts one unit.
double delay_us(float count);

void recompute_timing();
void delay_units(float count);
void send_identification();
// How a message pass ended: it was sent whole, F8 ended the transmit period,
// or it reached the end of an end window (the period ends there).
enum class PassEnd { complete, f8, end_window };
constexpr int64_t no_window_end = INT64_MAX;
// One pass of current_message; no letter starts at or after the window end
// (a monotonic_us() time).
PassEnd send_message_pass(int64_t window_end_us = no_window_end);
void lead_in_pulse();
void test_keying();
// The letter-gap factor of the start of operation.
void reset_letter_gap();

// ---------------------------------------------------------------- sequencer
// Title key C and the text view's key C.
[[noreturn]] void run_operation();
// The pass's clock reading on the screen and in the clock phase.
void clock_tick(const ClockReading& now);
// Ctrl+R during operation: the restart record, the cleared contact, restart.
[[noreturn]] void restart_operation();
// The screen of the running state again, after the schedule editor.
void restore_operating_screen();

// The clock grid, pure: clock_phase is the minute's last digit * 100 plus
// the seconds.
int16_t clock_phase_of(int minutes, int seconds);
bool is_period_boundary(PeriodLength length, int16_t clock_phase);
// The window after a boundary in which a finished message pass ends the
// transmit period; one-minute periods look at the seconds alone.
bool in_period_end_window(PeriodLength length, int16_t clock_phase, int seconds);
// Seconds since midnight when the first end window that closes after now
// closes, skipping one that lies wholly within the first seven seconds of
// the transmit period (counted on the clock's seconds, as at midnight);
// past midnight it counts on beyond 86400.
float next_window_close_s(PeriodLength length, float now_s, float tx_start_s);
// tx_start_seconds for a transmit period starting now: 0 after 86390 s, so
// near midnight the guard counts from the new day.
float transmit_start_stamp(float now_s);
// The first seven seconds of a transmit period, in which no end is taken.
bool within_end_guard(float now_s, float tx_start_s);
// The QRT time passed at a receive-period start (within 1100 in HHMMSS).
bool qrt_time_passed(std::optional<ClockTime> qrt_time, ClockTime now);

// ---------------------------------------------------------------- messages and commands
void build_messages();
Text own_suffix_of(const Text& my_call);
Text roger_prefix_of(const Text& my_call);
// current_message for F3: the calls and the roger report, repeated.
void set_roger_report_message();
// A Finnish call without an identification is refused: the program restarts.
void apply_identification_rule();
// The mouse's cell grid on the operating screen.
CellGrid operating_cells();
void define_ctrl_keys();
void function_key_traps(bool on);
// F1-F10, Ctrl+R and Ctrl+T together.
void operation_traps(bool on);
void install_key_handlers();
void install_receive_handlers();  // F1-F7, F9 and Ctrl+T again
void arm_f8_trap();
void arm_ctrl_r_trap();
void hold_ctrl_r_trap(bool held);
// One step of the open line entry, or of the open "set time" entry; true
// when there was one to serve.
bool input_step();
void open_line_entry(int16_t row, int16_t start_column, int16_t last_column);
void entry_step();
void finish_message();
void show_received_lines();
// Mouse equivalents of the legend; F8's cells on rows 20-22 only during a
// message pass, on row 21 otherwise.
void legend_mouse_check(bool during_pass);
void open_received_entry();
void open_time_entry();
// Insert (and the title menu's Insert) and the title menu's P: the schedule
// editor or the peak screen, with traps off, then the caller's screen back.
void open_schedule_editor();
// The one place a schedule taken with F8 becomes the contact.
struct ScheduleHandOver;
void take_schedule(const ScheduleHandOver& taken);
void open_peak_screen();

// ---------------------------------------------------------------- legend
void highlight_legend();
void reset_legend();

// ---------------------------------------------------------------- time entry
// One step on the operating screen; on the set-up screen it runs to the end.
void time_entry_step();
// "HH:MM:SS" with hours up to 23 and minutes and seconds up to 59.
bool valid_time_text(const Text& text);

// ---------------------------------------------------------------- log
void write_period_record();
void write_restart_record();
void write_abort_record();
// A fault line ("KEYING FAULT: ...", "TONE FAULT: ...", "RIG FAULT: ...") with the time.
void write_fault_record(const Text& fault_line);

// ---------------------------------------------------------------- the rig's frequency
// Item 27 READ or SET: asks the rig (a transmit period's start, the
// contact's end); a rig that cannot answer is a rig fault, never a stop.
void read_rig_frequency_now();
// Item 27 SET: a schedule's frequency in full MHz ("144.370") tunes the rig;
// a band alone ("144") tunes nothing.
void tune_rig_to_schedule(const Text& sked_frequency);
// The MHz text of a schedule's frequency that tunes the rig, else "".
Text tuning_frequency_mhz(const Text& sked_frequency);
// The rig's frequency on the operating screen (row 8, right), when known.
void show_rig_frequency();
// A frequency as the log and the ADIF record write it: MHz to the hertz, "144.370000".
Text logged_mhz_text(double hz);

// ---------------------------------------------------------------- set-up screen
// The working copies of the settings that operation changes (the speed, the
// log and sequencer switches), fresh from the file: at start-up and restart.
void take_working_settings();
void operating_setup();
void compute_sked_date();
void compute_warning_time();
// Pure forms the two above apply to the clock.
std::optional<CalendarDate> sked_date_for(std::optional<ClockTime> sked_start, ClockTime now,
                                          CalendarDate today,
                                          std::optional<CalendarDate> sked_date_before);
ClockTime warning_time_of(ClockTime sked_start);
// The length of 1, 2, 2.5 or 5 minutes; none for any other.
PeriodLength period_length_of(float period_minutes);

// ---------------------------------------------------------------- clock and keyer state
// Unsynchronised, or an estimated error above half a second.
bool clock_needs_warning(const ClockStatus& status);
// "clock synchronised, +-3 ms" or "CLOCK NOT SYNCHRONISED".
Text clock_status_text(const ClockStatus& status);
// The line that stops the set-up screen until Enter when the clock needs it.
Text clock_warning_text(const ClockStatus& status);
// How far PgUp's set time moved the clock, "set by hand (PgUp) +00:05:12";
// "" when it did not.
Text clock_offset_text(double offset_s);
Text keyer_priority_text(bool realtime);
// The clock's state on the operating screen's free row.
void show_clock_state();

// ---------------------------------------------------------------- operating screen
void redraw_operating_screen();
void show_period_label();
void update_progress_bar(float now_s);
// The bar shows on the graphics form of the screen only.
bool progress_bar_shown();
// Shows a keying fault that has come ("KEYING FAULT: " and the fault) or
// takes away one that was cleared; true when a fault has come.
bool show_keying_fault();
// The program clock's time after "UT" at row 1, column 69.
void show_operating_clock(ClockTime time);
// A tone fault (else a rig fault) and the tone's underrun and late counts,
// where there are any; a fault shown for the first time is also told on
// standard error and, with logging on, in the log; with the tone alone,
// row 1 then says that nothing is transmitted.
void show_tone_state();
// A tone or rig fault's line, told on standard error and, with logging on,
// in the log, unless it is the one last told of its kind (`told`); true when told now.
bool tell_station_fault(const Text& fault_line, Text& told);
// "XMIT PERIOD", or "NOT TRANSMITTING" when the tone alone keys and has a fault.
Text transmit_period_label();
// The colour of the keying port's number: red when the port could not be opened.
int keying_port_colour(bool port_open);
// How much of the period has passed, 0 at its start and 1 at its end.
float period_fraction(float now_s, float period_start_s, float period_minutes);
int16_t progress_bar_height_px(float fraction);

struct OperatingScreenFlags {
  bool star_field_drawn = false;
  bool title_shown = false;
  float last_bar_fraction = 0;
  Text keying_fault_shown;
  ClockTime clock_shown;  // the time after "UT"
  // The tone's and the rig's faults last told on stderr and in the log.
  Text tone_fault_told, rig_fault_told;
  bool fault_shown = false;
};
extern OperatingScreenFlags operating_screen;

// ---------------------------------------------------------------- receiving
// Capture runs while operation runs; each listening stretch (waiting and
// receive periods) is searched for pings on a background worker when it
// ends, and every few seconds while the receive view shows it.
void start_reception();  // at the start of operation
void stop_reception();   // at its end or restart; closes the receive view
// On the operating screen's period line, right: the F11 hint, or what is
// wrong with the receiver's audio.
void show_reception_line();
// Where the receive periods are kept (settings item 26), in the station folder.
constexpr const char* received_periods_folder = "rx";
// A left click on the hint opens the receive view, as F11 does; false when
// the click is elsewhere.
bool reception_line_click(int row, int column);

// Slowed replay, pure: the audio of a ping, slowed by `factor`.
constexpr int replay_factors[] = {2, 4, 8, 16, 32, 64};
constexpr double replay_margin_s = 0.2;  // around the ping
constexpr double rekeyed_pitch_hz = 600;
// Resampled, as a tape run slower: the pitch falls with the speed.
std::vector<int16_t> tape_replay(const std::vector<int16_t>& audio, int factor);
// The envelope of the tone at `tone_hz` keys a clean tone of `pitch_hz` at
// the slowed rate.
// The envelope is taken over half a dot at `lpm`.
std::vector<int16_t> rekeyed_replay(const std::vector<int16_t>& audio, double rate_hz,
                                    double tone_hz, double lpm, int factor, double pitch_hz);

// The "L" entry opened with text the operator edits or accepts.
void open_received_entry_with(const Text& text);
