// Meteor-scatter CW operation: the Morse encoder and keying, the period
// sequencer, the messages and commands, the log, the set-up screen and the
// operating screen. The operating record itself lives in station/.
#pragma once

#include <array>
#include <cstdint>

#include "station/station.h"

// ---------------------------------------------------------------- Morse table and keying
constexpr int morse_letters = 41;
struct MorseTable {
  std::array<Text, morse_letters> codes;       // "." and "-"
  std::array<char, morse_letters> characters;  // what each code stands for
};
extern MorseTable morse_table;
void load_morse_table();
// Index of a character in the table, or -1 when it has no code.
int morse_index(char character);

// The modem-control register values written to the keying port.
constexpr int key_down_value = 3;  // DTR and RTS on
constexpr int key_up_value = 0;
void key_down();
void key_up();

// Delay counts in units of 6 s / 97500.
struct KeyingTimes {
  float unit_scale = 1;
  float message_dot = 0;
  float message_dash = 0;
  float message_letter_base = 0;
  float identification_dot = 0;
  float identification_dash = 0;
  float lead_in_pause = 0;
  float letter_gap_factor = 1.7f;
};
extern KeyingTimes keying_times;

void recompute_timing();
void delay_units(float count);
void send_identification(const Text& text);
void send_message_pass();
void lead_in_pulse();
void test_keying();

// ---------------------------------------------------------------- sequencer
// Title key C and the text view's key C.
void run_operation();
void clock_tick();
// Ctrl+R during operation: the restart record, the cleared contact, restart.
[[noreturn]] void restart_operation();

// ---------------------------------------------------------------- messages and commands
void build_messages();
Text own_suffix_of(const Text& my_call);
// A Finnish call without an identification is refused: the program restarts.
void apply_identification_rule();
void install_key_handlers();
void install_receive_handlers();  // F1-F7, F9 and Ctrl+T again
void arm_f8_trap();
void arm_ctrl_r_trap();
// One step of the open line entry, or of the open "set time" entry; true
// when there was one to serve.
bool input_step();
void entry_step();
void finish_message();
// Mouse equivalents of the legend; include_f8 only during a message pass.
void legend_mouse_check(bool include_f8);
void open_received_entry();
void open_time_entry();
// Insert (and the title menu's Insert and P): the schedule editor or the
// peak screen, with traps off, then the caller's screen back.
void open_schedule_editor();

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

// ---------------------------------------------------------------- set-up screen
void operating_setup();
void compute_sked_date();
void compute_warning_time();
// Pure forms the two above apply to the clock's texts.
Text sked_date_for(const Text& sked_start_time, const Text& time_now, const Text& date_now,
                   const Text& sked_date_before);
Text warning_time_for(const Text& sked_start_time);
// 1, 2 and 5 minutes as they are, 2.5 as 3.
int16_t period_code_for(float period_minutes);

// ---------------------------------------------------------------- operating screen
void redraw_operating_screen();
void show_period_label();
void update_progress_bar();
// The program clock after "UT" at row 1, column 69.
void show_operating_clock();
// The colour of the keying port's number: red when the port could not be opened.
int keying_port_colour(bool port_open);
// How much of the period has passed, 0 at its start and 1 at its end.
float period_fraction(float now_s, float period_start_s, float period_minutes);
int16_t progress_bar_height_px(float fraction);

struct OperatingScreenFlags {
  int16_t star_field_drawn = 0;
  int16_t title_shown = 0;
  float last_bar_fraction = 0;
};
extern OperatingScreenFlags operating_screen;
