// The editor's commands: add, change, delete, find, count and sort.
#include <algorithm>
#include <cmath>

#include "schedules/schedule_screens.h"

namespace {

// The row of the current schedule in the list, so a change is typed over the fields already shown
// there.
constexpr int form_row = 4;
constexpr int lowest_speed = 100, highest_speed = 9999;
constexpr int date_length = 10;

// end_column is one past the last character: the line editor stops when the cursor gets there. The
// date runs from 3 to 12, ten characters, and ends at 13.
struct FieldSpot {
  int16_t question_column, first_column, end_column, input_mode;
};
// In the fields' order.
constexpr FieldSpot field_spots[schedule_field_count] = {
    {2, 3, 13, input_mode::date_time}, {14, 15, 24, input_mode::free_text},
    {26, 27, 30, input_mode::digits},  {32, 33, 37, input_mode::digits},
    {38, 39, 43, input_mode::digits},  {44, 45, 48, input_mode::free_text},
    {49, 50, 80, input_mode::free_text}};
// The fields are numbered from 1, the arrays from 0.
const FieldSpot& spot_of(ScheduleField field) { return field_spots[static_cast<int>(field) - 1]; }

// The names the find, count and sort choices step through, in the fields' order.
const char* const field_names[schedule_field_count] = {"date&ti", "call   ", "freq  ", "speed ",
                                                       "rxsp ",   "str   ",  "info  "};

// Adding demands full lengths; changing lets an empty answer keep the old value and accepts
// shorter calls and frequencies.
enum class Form { add, change };

// Refers to the slot, not to the schedule: after a sort or a delete the same slot may hold another
// one.
ScheduleRecord& current_record() { return schedule_table.slots[editor.current_slot]; }

Text field_text(const ScheduleRecord& r, ScheduleField field) {
  switch (field) {
    case ScheduleField::date_time: return r.date_time;
    case ScheduleField::call: return r.call;
    case ScheduleField::freq: return r.freq;
    // The first character of number_text() is dropped, so the digits field starts with a digit.
    case ScheduleField::speed: return number_text(r.speed).substr(1);
    case ScheduleField::rxsp: return number_text(r.rxsp).substr(1);
    case ScheduleField::str: return r.str;
    case ScheduleField::info: return r.info;
  }
  return r.info;
}

// `at` must lie within the text, or substr() throws; date_time_valid() checks the length first.
bool two_digits_within(const Text& text, size_t at, int lowest, int highest) {
  int value = 0;
  return whole_number_in(text.substr(at, 2), lowest, highest, value);
}

// DD-MM.HHMM in full: a template typed only in part is refused.
bool date_time_valid(const Text& text) {
  return text.size() == date_length && text[2] == '-' && text[5] == '.' &&
         two_digits_within(text, 0, 1, 31) && two_digits_within(text, 3, 1, 12) &&
         two_digits_within(text, 6, 0, 23) && two_digits_within(text, 8, 0, 59);
}

bool length_within(const Text& text, size_t lowest, size_t highest) {
  return text.size() >= lowest && text.size() <= highest;
}

// A speed field: 0 stands for `zero_means`, which a new schedule shows at
// the field's "?".
bool accept_speed(int16_t& stored, const Text& typed, int16_t zero_means, Form form,
                  int question_column) {
  double value = number_value(typed);
  if (value == 0) {
    // Replaced before the range test, so the substitute must itself lie within 100 to 9999. With
    // an old speed of 800, a typed 0 stores 800 again.
    value = zero_means;
    if (form == Form::add) {
      locate(form_row, question_column);
      print_number(zero_means);
    }
  }
  if (value < lowest_speed || value > highest_speed) return false;
  // Converted only after the range test; 9999 fits in 16 bits.
  stored = to_int16(value);
  return true;
}

// Checks a typed field and stores it; false when it is refused.
bool accept_field(ScheduleRecord& r, ScheduleField field, const Text& typed, Form form) {
  const bool add = form == Form::add;
  if (!add && typed.empty()) return true;  // an empty answer keeps the old value
  const int16_t question = spot_of(field).question_column;
  switch (field) {
    case ScheduleField::date_time:
      if (!date_time_valid(typed)) return false;
      r.date_time = typed;
      return true;
    case ScheduleField::call:
      if (!length_within(typed, add ? 3 : 1, 9)) return false;
      r.call = upper_cased(typed);
      return true;
    case ScheduleField::freq:
      if (!length_within(typed, add ? 3 : 1, 3)) return false;
      r.freq = typed;
      return true;
    case ScheduleField::speed:
      // On a change 0 means the speed from before the form was opened, not one typed meanwhile.
      return accept_speed(r.speed, typed, add ? settings.ms_speed : editor.old_speed,
                          form, question);
    case ScheduleField::rxsp:
      // Needs the speed to be stored already, which the field order provides: on a new schedule
      // with speed 1200, a 0 here stores 1200.
      return accept_speed(r.rxsp, typed, add ? r.speed : editor.old_rxsp, form, question);
    case ScheduleField::str:
      if (!length_within(typed, 1, 3)) return false;
      r.str = upper_cased(typed);
      return true;
    case ScheduleField::info:
      // Up to 92 characters for a new schedule and up to 115 for a changed one.
      if (typed.size() >= (add ? 92u + 1 : 115u + 1)) return false;
      r.info = typed;
      return true;
  }
  return false;
}

// Compares the whole date text. A schedule being added sits in slot count + 1, outside this loop,
// so it does not clash with itself.
bool clashes(const Text& date_time) {
  for (int slot = 1; slot <= schedule_table.schedule_count; ++slot)
    if (schedule_table.slots[slot].date_time == date_time) return true;
  return false;
}

void show_clash() {
  for (int i = 0; i < 3; ++i) beep();
  print_at(form_row, 48, " *YOU HAVE A SKED AT THAT TIME!*");
  wait_for_schedule_key();
}

void show_cancel_hint(bool shown) {
  set_colour(palette::red);
  print_at(23, 66, shown ? "Esc=cansel" : Text(10, ' '));
  set_colour(palette::blue);
}

// After the note: the window back to its first 30 characters.
void reset_note_window(const ScheduleRecord& r) {
  print_at(3, 66, Text(7, ' '));
  print_at(form_row, 50, Text(30, ' '));
  print_at(form_row, 50, r.info.substr(0, 30));
}

enum class FormEnd { done, cancelled, clash };

// The seven fields of a record on row 4, Tab / Shift+Tab / Enter moving.
FormEnd edit_form(ScheduleRecord& r, Form form) {
  using enum ScheduleField;
  ScheduleField field = date_time;
  Text refused;  // a refused field is edited again from what was typed
  for (;;) {
    const FieldSpot& spot = spot_of(field);
    // Shown at the date, where Esc works, and wiped on reaching the call; later fields need
    // neither.
    if (form == Form::add && field <= call) show_cancel_hint(field == date_time);
    print_at(form_row, spot.question_column, "?");
    LineEditRequest request{form_row, spot.first_column, spot.end_column, spot.input_mode,
                            form == Form::add && field == date_time,
                            refused.empty() ? field_text(r, field) : refused};
    // Cleared once the request has been built from it, so the next field starts from its stored
    // value.
    refused.clear();
    LineEditResult edit = edit_line(request);
    if (edit.cancelled) return FormEnd::cancelled;
    const bool back = edit.exit_key == exit_keys::shift_tab;
    if (!accept_field(r, field, edit.text, form)) {
      beep();
      if (field > call && back) field = field_after(field, -2);
      else refused = edit.text;
      continue;
    }
    if (form == Form::change && field < info) print_at(form_row, spot.question_column, " ");
    // Tested as soon as the date is in, before the other six fields are typed.
    if (form == Form::add && field == date_time && clashes(r.date_time)) {
      show_clash();
      return FormEnd::clash;
    }
    if (field == info) {
      // The form ends only here: Tab in the note edits the note again, and Shift+Tab goes back to
      // str.
      if (edit.exit_key == exit_keys::enter) return FormEnd::done;
      if (back) {
        reset_note_window(r);
        field = str;
      }
      continue;
    }
    // Nothing lies before the date, so Shift+Tab there goes on to the call, as Tab does.
    field = back ? (field == date_time ? call : field_after(field, -1)) : field_after(field, 1);
  }
}

// After a change to the table: saved, back in date order, and the list on
// the first schedule whose date begins with the find text.
void save_sort_and_find() {
  save_schedules();
  sort_schedules(ScheduleField::date_time);
  for (int slot = 1; slot <= schedule_table.schedule_count; ++slot) {
    if (schedule_table.slots[slot].date_time.starts_with(editor.find_text)) {
      editor.current_slot = static_cast<int16_t>(slot);
      break;
    }
  }
  draw_full_screen();
}

// The field-name choice of find, count and sort: Right and Left move
// between `lowest` and `highest`, Enter takes.
ScheduleField choose_field(ScheduleField field, ScheduleField lowest, ScheduleField highest,
                           int column) {
  // `shown` keeps the name from being printed again after input that did not change the choice.
  for (bool shown = false;;) {
    if (!shown) print_at(22, column, field_names[static_cast<int>(field) - 1]);
    shown = true;
    Text key = wait_for_list_input().key;
    if (key == "\r") return field;
    if (key == extended_key(scan::right) && field < highest) {
      field = field_after(field, 1);
      shown = false;
    }
    if (key == extended_key(scan::left) && field > lowest) {
      field = field_after(field, -1);
      shown = false;
    }
  }
}

// A date always gets ten columns, whatever end_column says: from column 38 it ends at 48.
Text ask_what(int column, int first_column, int end_column, bool date_field) {
  print_at(21, column, "what? ");
  LineEditRequest request{21, static_cast<int16_t>(first_column),
                          static_cast<int16_t>(date_field ? first_column + date_length
                                                          : end_column),
                          date_field ? input_mode::date_time : input_mode::free_text, false, ""};
  return edit_line(request).text;
}

// The matching rule of both find and count: date, call and note by their beginning, freq and str
// in full, the two speeds as numbers. The answer OH finds every call that starts with OH.
bool count_matches(const ScheduleRecord& r, ScheduleField field, const Text& answer) {
  switch (field) {
    case ScheduleField::date_time: return r.date_time.starts_with(answer);
    case ScheduleField::call: return r.call.starts_with(answer);
    case ScheduleField::freq: return r.freq == answer;
    case ScheduleField::speed: return r.speed == number_value(answer);
    case ScheduleField::rxsp: return r.rxsp == number_value(answer);
    case ScheduleField::str: return r.str == answer;
    case ScheduleField::info: return r.info.starts_with(answer);
  }
  return false;
}

}  // namespace

// Needs a free slot, which add_if_room() makes sure of before calling.
void add_schedule() {
  highlight_label(1);
  set_colour(palette::blue, palette::light_grey);
  // The form fills the slot just past the counted ones, so the schedule is not part of the table
  // until the count is raised.
  const int slot = schedule_table.schedule_count + 1;
  ScheduleRecord& r = schedule_table.slots[slot];
  r = ScheduleRecord{};
  print_at(form_row, 1, Text(screen_columns, ' '));
  FormEnd end = edit_form(r, Form::add);
  if (end == FormEnd::done) {
    schedule_table.schedule_count = static_cast<int16_t>(slot);
    print_at(form_row, 1, Text(59, ' '));
    // Taken before the sort, after which `r` may refer to another schedule.
    editor.find_text = r.date_time;
  } else {
    // The slot after the last must be empty again, for the list draws it as the closing rule.
    r = ScheduleRecord{};
    editor.find_text.clear();
  }
  // Nothing was added, so nothing is saved or sorted. A clash goes on below instead, and its
  // cleared find text brings the list to slot 1.
  if (end == FormEnd::cancelled) {
    show_cancel_hint(false);
    editor.current_slot = 1;
    draw_full_screen();
    return;
  }
  save_sort_and_find();
}

void change_schedule() {
  highlight_label(2);
  set_colour(palette::blue, palette::light_grey);
  ScheduleRecord& r = current_record();
  // Kept before the form opens because it overwrites this same record; accept_field() goes back to
  // these values when 0 is typed.
  editor.old_speed = r.speed;
  editor.old_rxsp = r.rxsp;
  edit_form(r, Form::change);
  // Read after the form, as the date may have changed, and before the sort moves the record.
  editor.find_text = r.date_time;
  save_sort_and_find();
}

void delete_schedule() {
  highlight_label(3);
  print_at(form_row, 50, Text(29, ' '));
  // Red on the list's grey: on the red the F3 label leaves, the question is unseen.
  set_colour(palette::red, palette::light_grey);
  print_at(form_row, 50, "**Delete this sked? (Y/N)");
  // A single column: the first character typed fills the field and ends the question without
  // Enter.
  LineEditRequest request{form_row, 76, 77, input_mode::free_text, false, ""};
  Text answer = upper_cased(edit_line(request).text);
  ScheduleTable& t = schedule_table;
  // Anything but Y or y keeps the schedule.
  if (answer != "Y") {
    print_at(form_row, 5, Text(19, ' '));
  } else {
    // Closes the gap: deleting slot 2 of 5 moves 3, 4 and 5 to 2, 3 and 4.
    for (int i = editor.current_slot; i < t.schedule_count; ++i) t.slots[i] = t.slots[i + 1];
    // Empties the old last slot, so it must come before the count goes down. That slot now follows
    // the last schedule and is drawn as the rule.
    t.slots[t.schedule_count] = ScheduleRecord{};
    --t.schedule_count;
    print_at(form_row, 5, Text(55, ' '));
  }
  save_schedules();
  sort_schedules(ScheduleField::date_time);
  // One slot back, so deleting the last of 5 lands on slot 4, still within the list; slot 1 stays
  // slot 1.
  editor.current_slot = static_cast<int16_t>(std::max(editor.current_slot - 1, 1));
  draw_full_screen();
}

void find_schedule() {
  highlight_label(4);
  set_colour(palette::light_grey, palette::red);
  using enum ScheduleField;
  editor.find_field = choose_field(call, date_time, freq, 32);
  const int start = editor.current_slot;
  const ScheduleField field = editor.find_field;
  // A frequency has three columns, 38 to 40, a call nine. Upper case, as calls are stored that
  // way.
  Text answer = upper_cased(ask_what(32, 38, field == freq ? 41 : 47, field == date_time));
  const int count = schedule_table.schedule_count;
  for (int step = 1; step <= count; ++step) {
    // Starts after the current schedule, goes round and tries the current one last: with 5
    // schedules and slot 4 current, the order is 5, 1, 2, 3, 4. The same find given again
    // therefore moves on to the next match.
    int slot = start > count ? step : (start + step - 1) % count + 1;
    const ScheduleRecord& r = schedule_table.slots[slot];
    if (!count_matches(r, field, answer)) continue;
    set_colour(palette::blue, palette::light_grey);
    editor.current_slot = static_cast<int16_t>(slot);
    draw_full_screen();
    return;
  }
  // The current slot is left as it was.
  print_at(22, 39, "not found!");
  beep();
  wait_for_schedule_key();
  set_colour(palette::blue, palette::light_grey);
  draw_full_screen();
}

// The order lasts until an add, change or delete saves, as these sort by date again.
void sort_command() {
  highlight_label(6);
  set_colour(palette::light_grey);
  editor.sort_field =
      choose_field(ScheduleField::date_time, ScheduleField::date_time, ScheduleField::info, 49);
  set_colour(palette::blue, palette::light_grey);
  sort_schedules(editor.sort_field);
  editor.current_slot = 1;
  draw_full_screen();
}

void count_command() {
  highlight_label(5);
  editor.count_mode = true;
  set_colour(palette::light_grey);
  editor.sort_field =
      choose_field(ScheduleField::call, ScheduleField::date_time, ScheduleField::info, 40);
  const ScheduleField field = editor.sort_field;
  set_colour(palette::light_grey);
  Text answer = ask_what(40, 46, 62, field == ScheduleField::date_time);
  // Notes keep the case they were typed in, so an answer for them does too; calls and str are
  // stored in upper case.
  if (field != ScheduleField::info) answer = upper_cased(answer);
  int16_t found = 0;
  for (int slot = 1; slot <= schedule_table.schedule_count; ++slot)
    if (count_matches(schedule_table.slots[slot], field, answer)) ++found;
  // The cast comes first, or whole-number division would give 0 for every share below one. The
  // result is cut, not rounded: 2 of 3 gives 66. The count is not 0 here, since run_list() allows
  // no counting in an empty list.
  float share = std::trunc(static_cast<float>(found) / schedule_table.schedule_count * 100);
  set_colour(palette::red, palette::light_grey);
  print_at(21, 57, Text(24, ' '));
  print_at(21, 57, "found:" + answer);
  print_at(22, 63, Text(18, ' '));
  // Covers the F8 label's place on row 23; the full redraw at the end brings it back.
  print_at(23, 65, Text(16, ' '));
  locate(22, 66);
  print_number(found);
  print_text("pcs", PrintEnd::stay);
  locate(23, 66);
  print_number(share);
  print_text("%", PrintEnd::stay);
  wait_for_schedule_key();
  editor.count_mode = false;
  // The list goes to the last schedule after a count, whatever was current before.
  editor.current_slot = schedule_table.schedule_count;
  draw_full_screen();
}
