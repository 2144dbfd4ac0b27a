// The application shell: start-up and navigation, the station settings,
// the error trap and the field editor, with the program-wide records they own.
#pragma once

#include <cstdint>

#include "console/console.h"

// ---------------------------------------------------------------- settings
struct StationSettings {
  Text own_locator;
  float own_longitude = 0;  // degrees, east positive
  float own_latitude = 0;   // degrees, north positive
  Text default_my_call;
  Text default_cw_id;
  float default_period_minutes = 0;
  int16_t ms_speed = 0;  // letters per minute
  float timing_calibration = 0;
  int16_t com_port = 0;
  Text display_type;  // "VGA", "CGA" or any other text
  int16_t id_speed = 0;
  Text log_enabled;     // "ON" writes the operating log
  Text auto_sequencer;  // "ON" or "OFF"
  int16_t call_repeats = 0;
  // Optional host items after the fifteen.
  Text keying_device;   // serial device of the keying port; empty = the port's default
  Text backup_folder;   // stands for drive A:
  Text printer;         // print command, or empty for the default
  // Derived.
  int16_t keying_port = 0;  // 1020 first serial port, 764 second
  float own_west_longitude_rad = 0;
  float own_latitude_rad = 0;
  int16_t default_ms_speed = 0;  // ms_speed as read from the file
};
extern StationSettings settings;

void read_settings();
bool display_is_vga();
bool display_is_cga();

// ---------------------------------------------------------------- navigation
struct NavigationState {
  Text last_key;           // the last key read, or the key a click stands for
  int16_t view_mode = 0;   // 0 graph view, 2 text view
  int16_t shower_choice = 21;  // 19 manual radiant, 20 small-shower list, 21 by date
};
extern NavigationState navigation;

// Shared start-up constants (64-bit).
constexpr double pi = 3.1415926;
constexpr double degrees_to_radians = 2 * pi / 360;
constexpr double radians_to_degrees = 57.29578049;
constexpr double two_pi = 6.2831852;

// Restart unwinds every loop back to start_program (the end of the program
// is EndProgram, console/console.h).
struct RestartProgram {};

[[noreturn]] void start_program();
[[noreturn]] void restart();
[[noreturn]] void exit_program();
// Runs the program to its end; returns the process exit code.
int run_program();

void title_menu();
void confirm_date();
void enter_date(int row, int column);
void plan();
void show_graph_view();
void show_text_view();
void shower_menu();

// ---------------------------------------------------------------- error trap
void install_error_handler();
void handle_error(int error_number);
// Set once the measured-activity charts have been shown: a missing file is
// then a missing data file.
extern Text activity_chart_year;

// ---------------------------------------------------------------- field editor
struct FieldEditor {
  int16_t field_row = 1;
  int16_t field_first_column = 1;
  int16_t field_last_column = 1;
  int16_t field_mode = 0;
  Text field_text;
};
extern FieldEditor field;
void field_editor();
