// The host services every screen of the program uses: the 80x25 character
// screen, the graphics surface, keyboard with trapped keys, mouse, speaker,
// clock, sequential text files, printer and host shell (the keying port and
// the receiver's audio are the radio's, radio/radio.h). Nothing outside
// console/ and radio/ sees SDL or termios, nothing outside console/ the
// host's file API.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/numbers.h"

using Text = std::string;  // code-page-437 bytes

// Letters a-z in capitals; every other byte as it is.
Text upper_cased(const Text& text);

// ---------------------------------------------------------------- screen
enum class ScreenMode { text, cga320, ega640 };

constexpr int screen_rows = 25;
constexpr int screen_columns = 80;

void set_mode(ScreenMode mode);  // clears the screen, active and visible page 0
ScreenMode screen_mode();
void set_width(int columns);  // only 80 columns exist
void cls();                   // clear with the current background, cursor to 1,1
void locate(int row, int column);

enum class PrintEnd { stay, newline, zone };
constexpr int print_zone_columns = 14;
// The first column of the print zone after the given column.
constexpr int next_zone_column(int column) {
  return ((column - 1) / print_zone_columns + 1) * print_zone_columns + 1;
}
void print_text(const Text& text, PrintEnd end = PrintEnd::newline);
// The print form of numbers: leading blank or "-", one trailing blank.
void print_number(int16_t value, PrintEnd end = PrintEnd::stay);
void print_number(float value, PrintEnd end = PrintEnd::stay);
void print_number(double value, PrintEnd end = PrintEnd::stay);
void tab_to(int column);  // inside a print: blanks up to the column (next line if past it)

constexpr int keep_colour = -1;
void set_colour(int foreground, int background = keep_colour);
int foreground_colour();
int background_colour_now();
int cursor_column();
int cursor_row();

// What a text cell holds; tests and the screen dump read these.
struct Cell {
  uint8_t character = ' ';
  uint8_t foreground = 7;  // 0-31, 16-31 blink
  uint8_t background = 0;
};
Cell cell_at(int row, int column);
Text screen_row_text(int row);  // the 80 characters of a row, as code page 437
// Two screen pages: the program writes into the active one and the host
// shows the visible one (cell_at and screen_row_text read the visible one),
// so a view can stand over a screen whose loops keep drawing beneath it;
// their mouse_poll sees no clicks meanwhile. set_mode returns to page 0 for
// both.
void set_pages(int active_page, int visible_page);
int visible_page();

// ---------------------------------------------------------------- graphics
// Pixel coordinates on 640x350 (320x200 in the CGA mode).
void pset(int x, int y, int colour);
int point(int x, int y);  // colour at a pixel, -1 off screen
enum class BoxStyle { line, outline, filled };
constexpr uint16_t solid_line = 0xFFFF;
void draw_line(int x1, int y1, int x2, int y2, int colour, BoxStyle box = BoxStyle::line,
               uint16_t style = solid_line);
constexpr double no_angle = -1e30;
void draw_circle(int x, int y, int radius, int colour, double start_angle = no_angle,
                 double end_angle = no_angle, double aspect = 0);  // aspect 0 = the mode's own
void flood_fill(int x, int y, int fill_colour, int border_colour = -1);
void draw_macro(const Text& macro);
void set_pen(int x, int y);
// The picture as the screen shows it now, as a PNG file; false when it
// cannot be written.
bool save_screen_png(const Text& path);

// ---------------------------------------------------------------- random numbers
// The BASIC generator: seeded from a number, fresh values in [0, 1).
void randomize(double seed);
float rnd();

// ---------------------------------------------------------------- keyboard
// "" when no key waits; one character for ordinary keys, character 0 and the
// scan code for extended keys.
Text poll_key();

namespace scan {
constexpr int esc = 1, f1 = 59, f10 = 68, f11 = 87, home = 71, up = 72, pg_up = 73, left = 75,
              right = 77, end = 79, down = 80, pg_down = 81, insert = 82, del = 83,
              shift_tab = 15;
// F1-F11; F11 does not follow F10 on the PC keyboard.
constexpr int function_key(int n) { return n <= 10 ? f1 + n - 1 : f11; }
constexpr int function_keys = 11;
}
Text extended_key(int scan_code);  // character 0 + scan code

// Shift states of user-defined keys.
namespace shift {
constexpr int none = 0, shift = 1, ctrl = 4, alt = 8, num_lock = 32, caps_lock = 64;
}

// Trapped keys: numbers 1-10 are F1-F10, 15-29 user-defined keys (the old
// machine had 15-25; operation needs Ctrl+R and Ctrl+T under every lock state
// beside the four Esc keys).
using TrapHandler = void (*)();
void define_user_key(int trap_number, int shift_state, int scan_code);
void on_key_trap(int trap_number, TrapHandler handler);
void key_trap_on(int trap_number);
void key_trap_off(int trap_number);
// While held, a trapped key is kept and its handler waits for the end of the hold.
void key_trap_hold(int trap_number, bool held);
// Runs the handlers of trapped keys that arrived; every input and clock
// service calls it, so the handler runs at the next step of any loop.
void service_traps();

// A companion of the program's loops: while set, it is offered every key
// that no trap took, and it runs at every service of the traps (outside
// trap handlers), so it can draw and answer keys whichever loop is running.
struct LoopCompanion {
  bool (*wants_key)(const Text& key) = nullptr;
  void (*run)(const std::vector<Text>& keys, int64_t now_us) = nullptr;
};
void set_loop_companion(const LoopCompanion& companion);  // {} ends it

// ---------------------------------------------------------------- mouse
enum class CellGrid { graphics, text };  // rows of 14 or of 8 driver pixels
struct MouseReport {
  int buttons = 0;  // 1 left, 2 right, 3 both, 0 none (reported once per press)
  int x = 0, y = 0; // driver coordinates, 640 wide
  int column = 0, row = 0;
};
bool mouse_reset();  // true when a mouse is present
void mouse_show();
void mouse_hide();
MouseReport mouse_poll(CellGrid grid = CellGrid::graphics);
// The pointer position without touching the click latch.
MouseReport mouse_position(CellGrid grid = CellGrid::graphics);

// ---------------------------------------------------------------- sound
constexpr double clock_tick_s = 1.0 / 18.2;
constexpr int pause_hz = 32000;
void beep();
void sound(int freq_hz, double ticks);  // takes its time

// The program's clock as seconds since 1970 (date_text and time_text show
// it); only reads the clock, so it costs no simulated time.
double program_ut_seconds();

// Work that must not hold up the program's loops: the window host runs it
// on a worker thread, the headless host at once, so its results come at
// exact times. The work hands its results over under a lock of its own.
void run_in_background(std::function<void()> work);

// ---------------------------------------------------------------- clock
Text date_text();  // "MM-DD-YYYY" UT
Text time_text();  // "HH:MM:SS" UT
float seconds_since_midnight();  // at the PC timer's resolution
// The host clock's state as the kernel keeps it: clock-locked periods need
// it within about a second of UT.
struct ClockStatus {
  bool synchronised = true;
  double estimated_error_s = 0;
};
ClockStatus clock_status();
// How far set_time has moved the program's clock from the host's, seconds.
double clock_offset_seconds();
// The Gregorian calendar, wherever dates are stepped, counted or checked.
bool is_leap_year(int year);
int days_in_month(int year, int month);  // month 1-12
struct CalendarDate {
  int year = 0, month = 1, day = 1;
  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};
CalendarDate day_after(CalendarDate date);
bool is_calendar_date(CalendarDate date);  // month 1-12, a day the month has
// A time of day, UT, to the second.
struct ClockTime {
  int hours = 0, minutes = 0, seconds = 0;
  friend auto operator<=>(const ClockTime&, const ClockTime&) = default;
};
bool is_clock_time(ClockTime time);  // 00:00:00-23:59:59
// Moves the program's own clock only; one outside 00:00:00-23:59:59 is an
// illegal function call.
void set_time(ClockTime time);
int32_t hhmmss_number(ClockTime time);  // 12:34:56 is 123456
// A moment of UT to the whole second, and its seconds since 1970.
struct DateTime {
  CalendarDate date;
  ClockTime time;
};
DateTime date_time_at(double ut_s);  // the whole second ut_s falls in
double ut_seconds_at(CalendarDate date, ClockTime time = {});
// Dates and times are values inside the program; these read and write the
// texts it shows and keeps them in. A field is read at its position by the
// one number rule, so a field beyond a short text reads as 0.
CalendarDate date_of_text(const Text& mm_dd_yyyy);
CalendarDate date_of_day_first_text(const Text& dd_mm_yyyy);
CalendarDate date_of_compact_text(const Text& yyyymmdd);
ClockTime time_of_text(const Text& hh_mm_ss);
ClockTime time_of_compact_text(const Text& hhmmss);  // "HHMM" too
Text two_digits(int field);                // "07"
Text iso_text(CalendarDate date);          // "YYYY-MM-DD"
Text month_first_text(CalendarDate date);  // "MM-DD-YYYY"
Text day_first_text(CalendarDate date);    // "DD-MM-YYYY"
Text compact_text(CalendarDate date);      // "YYYYMMDD"
Text clock_text(ClockTime time);           // "HH:MM:SS"
Text compact_text(ClockTime time);         // "HHMMSS"
Text hours_minutes_text(ClockTime time);   // "HHMM"
// The clock's date and time as values, each one reading as date_text and
// time_text are.
CalendarDate today();
ClockTime time_now();
// One reading of the clock as the values and figures above give it, with the
// same moment on the keying time base, so a pass can place clock times
// among its key edges.
struct ClockReading {
  CalendarDate date;
  ClockTime time;
  float seconds_since_midnight = 0;
  int64_t monotonic_us = 0;
};
// What the pass looks at: one that shows only whole seconds lets an idle
// wait after it last until the next second.
enum class ClockNeed { seconds, fractions };
ClockReading read_clock(ClockNeed need);
// Monotonic time for keying delays, microseconds.
int64_t monotonic_us();
// Waits until the deadline; trapped keys are serviced meanwhile.
void wait_until_us(int64_t deadline_us);

// ---------------------------------------------------------------- files
// Output replaces the file whole at close: until then the old file is
// untouched, and a file never closed leaves it as it was. Input reads only
// regular files. Relative names are found in the working folder.
enum class FileMode { input, output, append };
void open_file(int channel, const Text& name, FileMode mode);
void close_file(int channel);
void close_all_files();
bool end_of_file(int channel);
double read_number_item(int channel);
// The same item as it stands in the file, for a reader that checks it.
Text read_number_item_text(int channel);
Text read_text_item(int channel);
Text read_line(int channel);
// Item reading over a text in memory, for a reader that checks a file's form
// (the channels' items above are cut the same way): `position` moves past
// the item and the comma or line end after it; nothing when only blanks
// (before a number, also empty lines) are left.
struct FileItem {
  Text text;
  size_t start = 0;         // where the item began in the text
  bool well_formed = true;  // no quote left open or out of place, and only
                            // blanks before the comma or line end after it
};
std::optional<FileItem> next_text_item(const Text& data, size_t& position);
// Before a number empty lines are passed over as blanks are, so a file that
// ends in an empty line is still too short rather than reading 0.
std::optional<FileItem> next_number_item(const Text& data, size_t& position);
void skip_blanks_and_empty_lines(const Text& data, size_t& position);
// The print form: what print_text would show, lines ended with CR LF.
void write_text(int channel, const Text& text, PrintEnd end = PrintEnd::newline);
// The record form: items separated by commas, texts quoted, numbers bare.
struct RecordItem {
  bool is_text;
  Text text;
  double number;
  RecordItem(const Text& t) : is_text(true), text(t), number(0) {}
  RecordItem(const char* t) : is_text(true), text(t), number(0) {}
  RecordItem(double n) : is_text(false), number(n) {}
};
void write_record(int channel, const std::vector<RecordItem>& items);
void copy_file(const Text& from, const Text& to);  // native copy, errors trapped
// A folder that stands for a drive: while it is not there the drive has no
// disk (disk_not_ready, trapped), and the trap's retry looks again.
void require_drive_folder(const Text& folder);
// Removes the temporaries that writers of this program left in the folder
// when they were killed mid-write (their process is gone); never trapped.
void remove_stale_temporaries(const Text& folder);
// A file replaced whole by the bytes; its folder is made when missing.
// Not trapped: false when it could not be written.
bool write_whole_file(const Text& name, const Text& bytes);
// A folder and the ones it lies in, where missing; relative names likewise.
// Not trapped: false when it could not be made.
bool make_folder(const Text& name);

// ---------------------------------------------------------------- host
// Runs in the working folder, through the host's command interpreter.
int shell(const Text& command_line);
// The program's current folder, kept by the console (the process's own never
// changes): files, copies, the shell and the printer command all use it.
void change_directory(const Text& path);  // "..", relative or absolute; trapped
Text working_folder();                    // absolute
void set_working_folder(const Text& folder);  // puts a saved folder back, unchecked
bool folder_exists(const Text& path);         // relative to the working folder
bool file_is_empty(const Text& name);         // missing or without a byte; relative likewise
bool ends_mid_line(const Text& name);         // has bytes and the last is no line end
long free_memory_bytes();
void printer_write(const Text& bytes);  // character printer, errors trapped
// The host device named by an optional settings item.
void set_printer_command(const Text& command);

// ---------------------------------------------------------------- program-wide records
// Each program-wide record registers its start state beside its definition,
// so that every test starts from the program's start, whatever the tests
// before it left there (reset_console_for_tests resets them all):
//   OperatingState operating;
//   const bool operating_registered = resets_to_start(operating);
void register_start_state(std::function<void()> back_to_start);
template <typename Record>
bool resets_to_start(Record& record) {
  register_start_state([&record] { record = Record{}; });
  return true;
}
void reset_program_records();

// ---------------------------------------------------------------- ending
// Thrown to end the program from wherever it is: the exits, the error trap,
// the end of a test script, a closed window. The program's outermost frame
// catches it, puts the key up and returns the exit code.
struct EndProgram {
  int exit_code = 0;
};

// ---------------------------------------------------------------- errors
// Error numbers the trap distinguishes.
namespace error {
constexpr int illegal_function = 5, overflow = 6, division_by_zero = 11,
              out_of_string_space = 14, device_fault = 25, out_of_paper = 27,
              file_not_found = 53, input_past_end = 62, disk_full = 61,
              permission_denied = 70, disk_not_ready = 71, media_error = 72;
}
// The program's error handler: returns to retry, or throws to end the program.
using ErrorHandler = void (*)(int error_number);
void install_error_trap(ErrorHandler handler);
// Enters the trap; returns only when the operation is to be retried.
void raise_error(int error_number);
