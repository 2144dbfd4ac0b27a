// What the schedule editor's screens share inside this folder: the line
// editor, the backup menu and the print, and the small drawing and waiting
// helpers they have in common.
#pragma once

#include "schedules/schedules.h"

// ---------------------------------------------------------------- line editor
namespace input_mode {
constexpr int16_t free_text = 0;
constexpr int16_t date_time = 1;  // digits; "-" and "." are written by the editor
constexpr int16_t digits = 2;
}  // namespace input_mode

struct LineEditRequest {
  int16_t row = 1;
  int16_t first_column = 1;
  int16_t end_column = 2;  // just past the last character
  int16_t input_mode = input_mode::free_text;
  bool cancel_allowed = false;
  Text initial_text;
};

namespace exit_keys {
constexpr int16_t enter = 0, tab = 1, shift_tab = -1;
}

struct LineEditResult {
  Text text;
  int16_t exit_key = exit_keys::enter;
  bool cancelled = false;
};

LineEditResult edit_line(const LineEditRequest& request);

// ---------------------------------------------------------------- backup menu and print
enum class MenuChoice { edit_again, leave };
MenuChoice backup_menu();
void print_schedules();
void fill_backdrop();
void draw_shadowed_box(int top, int left, int height, int width, int background);
// The own call of the settings file, for the print header.
extern Text print_own_call;

// ---------------------------------------------------------------- shared helpers
// Waits for a key; a left click on the text screen counts as one.
void wait_for_schedule_key();
// Today as DD-MM-YYYY from the clock's MM-DD-YYYY.
Text today_day_first();
// When the file holds more schedules than the table: says so and waits.
void refuse_oversized_file();

// ---------------------------------------------------------------- editor state
// Lives for one run of the editor.
struct EditorState {
  int16_t current_slot = 1;  // the schedule on the top list row
  int16_t hscroll = 1;       // first character of the note shown, 1-63
  ScheduleField find_field = ScheduleField::call;  // date&ti, call or freq
  ScheduleField sort_field = ScheduleField::date_time;
  bool count_mode = false;
  Text find_text;            // the date_time to look for after an add or change
  int16_t old_speed = 0, old_rxsp = 0;
};
extern EditorState editor;

// What a key of the list is: the key text, or a click on a list row.
struct ListInput {
  Text key;
  int clicked_row = 0;  // 4-22, the key then empty
};
ListInput wait_for_list_input();
bool select_offered();
void draw_full_screen();
// The F1-F6 label reprinted in 0 on 4.
void highlight_label(int f_number);

void add_schedule();
void change_schedule();
void delete_schedule();
void find_schedule();
void sort_command();
void count_command();
