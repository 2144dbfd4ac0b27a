// The schedule editor: its entry, the full screen, the circular list and
// the keys and clicks that move through it; the commands are in
// editor_commands.cpp.
#include <algorithm>

#include "schedules/schedule_screens.h"

// State shared with the commands in editor_commands.cpp: the current slot, the note scroll, the
// find text and the old speeds. It is reset once on entry to schedule_editor(). When the backup
// menu starts the list again, only the current slot is set anew there.
EditorState editor;
Text print_own_call;

namespace {

constexpr int settings_channel = 10;
// The current schedule always stands on row 4 and its followers run down to row 22, so 19 rows can
// show.
constexpr int first_list_row = 4, last_list_row = 22;
// One less than the 19 rows, so a page keeps one row in view: with slot 1 on top slot 19 is at the
// bottom, and PgDn brings 1 + 18 = 19 to the top.
constexpr int page_rows = 18;
// At 63 the 30-column window shows characters 63 to 92, and 92 is the longest note a new schedule
// may have.
constexpr int hscroll_last = 63;
constexpr long memory_low_bytes = 2000;
constexpr int memlo_hz = 800;
constexpr uint8_t current_marker = 16, single_rule = 196, double_rule = 205;
constexpr uint8_t up_arrow = 24, down_arrow = 25;

// After `leave` the screen is already restored; after `take_schedule` the caller must still do it;
// `edit_again` loads everything afresh.
enum class ListEnd { leave, edit_again, take_schedule };

// The items can only be reached in file order, so the first four are read and dropped to get to
// the fifth. The number and text reads must keep this sequence.
void read_own_call() {
  open_file(settings_channel, "setup.par", FileMode::input);
  read_number_item(settings_channel);
  read_text_item(settings_channel);
  read_number_item(settings_channel);
  read_number_item(settings_channel);
  print_own_call = read_text_item(settings_channel);
  close_file(settings_channel);
}

void leave_editor() {
  mouse_hide();
  cls();
  set_mode(ScreenMode::text);
}

// M E M L O at 800 Hz: each letter's elements with one-tick gaps, three
// ticks between letters, one after the last.
void play_memory_low_signal() {
  // One inner list per letter, in ticks: 3 is a dash, 1 a dot, so {1, 3, 1, 1} is L.
  const std::vector<std::vector<int>> letters = {{3, 3}, {1}, {3, 3}, {1, 3, 1, 1}, {3, 3, 3}};
  for (size_t l = 0; l < letters.size(); ++l) {
    for (size_t i = 0; i < letters[l].size(); ++i) {
      sound(memlo_hz, letters[l][i]);
      if (i + 1 < letters[l].size()) sound(pause_hz, 1);
    }
    sound(pause_hz, l + 1 < letters.size() ? 3 : 1);
  }
}

void draw_free_memory() {
  long free_bytes = free_text_bytes();
  Text figure = number_text(static_cast<int32_t>(free_bytes)) + " bytes free";
  set_colour(palette::black, palette::light_cyan);
  print_at(2, 1, Text(17, ' '));
  print_at(2, 1, figure);
  if (free_bytes >= memory_low_bytes) return;
  set_colour(palette::blinking + palette::black, palette::light_cyan);
  print_at(2, 1, figure);
  // Blinking has to be switched off again here: the key hints that draw_full_screen() prints next
  // set no colour of their own.
  set_colour(palette::black, palette::light_cyan);
  play_memory_low_signal();
}

// A text on a list row, never past column 80 (a long text from the file
// must not wrap onto the next row).
void print_in_row(int row, int column, const Text& text) {
  // At column 50 this leaves 80 - 50 + 1 = 31 characters, columns 50 to 80.
  print_at(row, column, text.substr(0, screen_columns - column + 1));
}

void draw_list_row(int row, int slot) {
  const ScheduleRecord& r = schedule_table.slots[slot];
  set_colour(palette::blue, palette::light_grey);
  print_at(row, 1, Text(screen_columns, ' '));
  if (row == first_list_row) print_at(row, 2, Text(1, static_cast<char>(current_marker)));
  // A slot without a call is drawn as a rule. The list relies on this for the slot after the last
  // schedule, which marks where the circle closes; delete and an abandoned add empty that slot
  // again.
  if (r.call.empty()) {
    print_at(row, 3, Text(76, static_cast<char>(single_rule)));
    return;
  }
  print_in_row(row, 3, r.date_time);
  print_in_row(row, 15, r.call);
  print_in_row(row, 27, r.freq);
  if (r.speed != 0) print_in_row(row, 32, number_text(r.speed) + " ");
  if (r.rxsp != 0) print_in_row(row, 38, number_text(r.rxsp) + " ");
  print_in_row(row, 45, r.str);
  // hscroll counts from 1. The test also keeps substr() from starting past the end, which would
  // throw: a note of 40 characters shows 35 to 40 at hscroll 35 and nothing at 41.
  if (r.info.size() >= static_cast<size_t>(editor.hscroll))
    print_in_row(row, 50, r.info.substr(editor.hscroll - 1, 30));
}

void draw_list() {
  const int count = schedule_table.schedule_count;
  set_colour(palette::black, palette::cyan);
  locate(1, 2);
  print_number(static_cast<int16_t>(count));
  print_text("skeds in file", PrintEnd::stay);
  int slot = editor.current_slot;
  // Draws count + 1 rows at most, each schedule once and the rule once, so a short list does not
  // repeat itself: 3 schedules fill rows 4 to 7.
  for (int row = first_list_row; row <= std::min(first_list_row + count, last_list_row);
       ++row, ++slot) {
    // Past the rule the list goes on with slot 1: with 3 schedules and slot 3 current, the rows
    // show 3, the rule, 1, 2. Slot 0, left by a click below the rule of an empty list, is drawn as
    // slot 1.
    if (slot < 1 || slot > count + 1) slot = 1;
    draw_list_row(row, slot);
  }
}

void leave_with_save() {
  cls();
  print_at(10, 15, "WAIT...COPYING OLD FILE TO MS_SKED.BAK");
  // The copy must come before save_schedules(), or the backup would hold the new contents. Add,
  // change and delete save too, so the copy is the file as last saved, not necessarily as it was
  // on entry.
  copy_file(schedule_file, schedule_backup_file);
  cls();
  print_at(10, 25, "WAIT...SAVING FILES");
  locate(20, 25);
  print_text(" stack space ", PrintEnd::stay);
  print_number(static_cast<float>(free_memory_bytes()));
  save_schedules();
  leave_editor();
}

// A click on a list row makes its schedule current.
void select_clicked_row(int row) {
  const int count = schedule_table.schedule_count;
  // Follows the same circle as draw_list(). With 5 schedules and slot 4 current, row 5 gives 5,
  // row 6 is the rule and gives 1, row 7 gives 7 - 6 = 1 and row 8 gives 2. A click below row 9,
  // the last one drawn, takes the last schedule.
  int slot = editor.current_slot + row - first_list_row;
  if (row > count + first_list_row) slot = count;
  else if (slot == count + 1) slot = 1;
  else if (slot > count) slot -= count + 1;
  editor.current_slot = static_cast<int16_t>(slot);
}

// Keys stop at the first and last schedule although the list is drawn as a circle; a click can
// cross the join. run_list() calls this only with at least one schedule, since the limits 1 and
// count need one. Keys not named here change nothing.
void move_in_list(const Text& key) {
  const int count = schedule_table.schedule_count;
  int slot = editor.current_slot;
  if (key == extended_key(scan::up)) slot = std::max(slot - 1, 1);
  else if (key == extended_key(scan::down)) slot = std::min(slot + 1, count);
  else if (key == extended_key(scan::pg_down)) slot = std::min(slot + page_rows, count);
  else if (key == extended_key(scan::pg_up)) slot = std::max(slot - page_rows, 1);
  editor.current_slot = static_cast<int16_t>(slot);
  // Right wraps from 63 to 1, while Left stops at 1. The increment sits behind the key test, so
  // other keys do not scroll.
  if (key == extended_key(scan::right) && ++editor.hscroll > hscroll_last) editor.hscroll = 1;
  if (key == extended_key(scan::left) && editor.hscroll > 1) --editor.hscroll;
}

// Counts on the function keys having consecutive scan codes: F8 is F1's code plus 7.
Text f_key(int n) { return extended_key(scan::f1 + n - 1); }

// F1 when there is no room for another schedule: why, on the new schedule's row.
void refuse_to_add(const Text& reason) {
  beep();
  set_colour(palette::blue, palette::light_grey);
  print_at(4, 1, Text(screen_columns, ' '));
  print_at(4, 5, reason);
  wait_for_schedule_key();
  draw_full_screen();
}

void add_if_room() {
  // Must be tested before add_schedule(), which writes into slot count + 1 at once.
  if (schedule_table.schedule_count >= schedule_capacity) {
    refuse_to_add(" The sked table is full: 400 skeds. Delete one to add another!");
  } else if (free_text_bytes() == 0) {
    play_memory_low_signal();
    refuse_to_add(" The sked memory is full: 0 bytes free. Delete one to add another!");
  } else {
    add_schedule();
  }
}

// Runs the list until the editor is left or the backup menu asks to start again.
ListEnd run_list() {
  draw_full_screen();
  for (;;) {
    draw_list();
    mouse_show();
    ListInput input = wait_for_list_input();
    const Text& key = input.key;
    // A row of 0 means that the input is a key.
    if (input.clicked_row != 0) {
      select_clicked_row(input.clicked_row);
    } else if (key == extended_key(scan::end)) {
      leave_with_save();
      return ListEnd::leave;
    } else if (key == f_key(1)) {
      add_if_room();
    } else if (schedule_table.schedule_count == 0) {
      // With an empty list only a click, End and F1 get this far up the chain; the commands below
      // need a current schedule.
      continue;
    } else if (key == "B" || key == "b") {
      // Saved before the menu opens, so leaving from the menu needs no second save.
      save_schedules();
      if (backup_menu() == MenuChoice::edit_again) return ListEnd::edit_again;
      leave_editor();
      return ListEnd::leave;
    } else if (key == f_key(4)) {
      find_schedule();
    } else if (key == f_key(2)) {
      change_schedule();
    } else if (key == f_key(3)) {
      delete_schedule();
    } else if (key == f_key(6)) {
      sort_command();
    } else if (key == f_key(5)) {
      count_command();
    } else if (key == f_key(8) && select_offered()) {
      // The screen is left alone here, as schedule_editor() still has to collect the schedule. F8
      // while it is not offered falls through to move_in_list(), which ignores it.
      return ListEnd::take_schedule;
    } else {
      move_in_list(key);
    }
  }
}

// Turns a click into the key it stands for, so mouse and keyboard share one path through
// run_list(). An empty result means that nothing was hit.
Text list_click_key(const MouseReport& click) {
  struct Zone {
    int first, last;
    Text key;
  };
  // The columns are those of the labels printed on row 23 by draw_full_screen() and
  // highlight_label(); all three must change together.
  const Zone row_23[] = {{5, 10, f_key(1)},  {12, 20, f_key(2)}, {22, 30, f_key(3)},
                         {32, 38, f_key(4)}, {40, 47, f_key(5)}, {49, 55, f_key(6)},
                         {57, 64, extended_key(scan::end)},      {66, 74, f_key(8)}};
  if (click.row == 23) {
    for (const Zone& z : row_23) {
      if (click.column < z.first || click.column > z.last) continue;
      if (z.key == f_key(8) && !select_offered()) return "";
      // Hidden before the command draws; run_list() shows the pointer again on its next pass.
      mouse_hide();
      return z.key;
    }
  }
  // The two corners where draw_full_screen() prints the arrows.
  if (click.row == 1 && click.column == 1) return extended_key(scan::pg_up);
  if (click.row == 25 && click.column == 1) return extended_key(scan::pg_down);
  return "";
}

}  // namespace

// The F8 label, its click zone and the key all ask here, so they cannot disagree.
bool select_offered() {
  return operating.period_state == PeriodState::choosing_message &&
         operating.partner_call.empty() && operating.starter == Starter::not_chosen;
}

// Polls until there is a key or a left click that means something, and gives either a key or a
// row. The choices of find, count and sort wait here too; a row click reaches them as an empty
// key, which they ignore.
ListInput wait_for_list_input() {
  for (;;) {
    Text key = poll_key();
    if (!key.empty()) return {key};
    MouseReport click = mouse_poll(CellGrid::text);
    if (click.buttons != 1) continue;
    if (click.row >= first_list_row && click.row <= last_list_row) return {"", click.row};
    Text clicked = list_click_key(click);
    if (!clicked.empty()) return {clicked};
  }
}

void wait_for_schedule_key() {
  while (poll_key().empty() && mouse_poll(CellGrid::text).buttons != 1) {}
}

Text today_day_first() { return day_first_text(today()); }

// Takes 1 to 6, the size of the table. It leaves black on red set, so callers choose their own
// colours afterwards.
void highlight_label(int f_number) {
  struct Label {
    int column;
    const char* text;
  };
  const Label labels[] = {{5, "F1=add"},     {12, "F2=change"}, {22, "F3=delete"},
                          {32, "F4=find"},   {40, "F5=count"},  {49, "F6=sort"}};
  const Label& label = labels[f_number - 1];
  set_colour(palette::black, palette::red);
  print_at(23, label.column, label.text);
}

// Draws all but the list, which run_list() adds on its next pass. The order matters: the arrow
// overwrites the title's first blank, and the free memory and key hints go over the line printed
// on row 2.
void draw_full_screen() {
  cls();
  set_colour(palette::black, palette::cyan);
  print_at(1, 1, "                      METEOR-SCATTER SKED EDITOR            ");
  Text rule_line = Text(22, ' ') + Text(26, static_cast<char>(double_rule)) + " B=backups   Tab";
  print_at(2, 1, rule_line + Text(screen_columns - rule_line.size(), ' '));
  set_colour(palette::black, palette::light_grey);
  print_at(25, 1, Text(1, static_cast<char>(down_arrow)));
  print_at(1, 1, Text(1, static_cast<char>(up_arrow)));
  print_at(3, 1, "  DD-MM.TIME  call        freq   spd  rxsp  str  info");
  set_colour(palette::black, palette::light_cyan);
  print_at(1, 61, today_day_first() + " ");
  print_at(23, 5, "F1=add F2=change F3=delete F4=find F5=count F6=sort End=exit");
  if (select_offered()) print_at(23, 65, " F8=select");
  draw_free_memory();
  print_at(2, 66, Text(1, 18) + " " + Text(1, 27) + Text(1, 26) + " PgUp PgDw");
  set_colour(palette::blue, palette::light_grey);
}

void refuse_oversized_file() {
  set_colour(palette::black, palette::cyan);
  cls();
  print_at(10, 5, " MS_SKED holds more than 400 skeds: more than the editor can take. ");
  print_at(12, 5, " The file is left as it is. Press a key. ");
  beep();
  wait_for_schedule_key();
}

// Lines of the file that are not schedules: named by number, then a key.
void report_unreadable_lines() {
  const auto& lines = schedule_table.unreadable;
  if (lines.empty()) return;
  Text numbers;
  for (const UnreadableLine& line : lines)
    numbers += (numbers.empty() ? "" : ", ") + std::to_string(line.line_number);
  bool one = lines.size() == 1;
  set_colour(palette::black, palette::cyan);
  cls();
  Text named = Text(" MS_SKED ") + (one ? "line " : "lines ") + numbers;
  // 75 characters and a blank fill columns 5 to 80, so a long row of numbers is cut instead of
  // wrapping.
  print_at(10, 5, named.substr(0, screen_columns - 5) + " ");
  print_at(11, 5, one ? " is not a sked of seven fields: the editor leaves it out. "
                      : " are not skeds of seven fields: the editor leaves them out. ");
  print_at(12, 5, one ? " It stays in the file as it is. Press a key. "
                      : " They stay in the file as they are. Press a key. ");
  beep();
  wait_for_schedule_key();
}

// Gives a schedule only when one was taken with F8; leaving, or a file that is too large, gives
// nothing.
std::optional<ScheduleHandOver> schedule_editor() {
  set_mode(ScreenMode::text);
  set_width(screen_columns);
  editor = EditorState{};
  for (;;) {
    read_own_call();
    cls();
    set_colour(palette::black, palette::cyan);
    print_at(10, 25, " WAIT...LOADING SKED FILE");
    set_colour(palette::blue, palette::light_grey);
    if (!load_schedules()) {
      // Returns before run_list(), whose exits save, so the file stays untouched.
      refuse_oversized_file();
      leave_editor();
      return std::nullopt;
    }
    report_unreadable_lines();
    editor.current_slot = 1;
    for (int slot = 1; slot <= schedule_table.schedule_count; ++slot) make_sort_key(slot);
    editor.current_slot = upcoming_slot();
    switch (run_list()) {
      case ListEnd::leave: return std::nullopt;
      // Leaves only the switch: the loop reads the setup and the schedules again.
      case ListEnd::edit_again: break;
      case ListEnd::take_schedule: {
        ScheduleHandOver taken = select_for_operation(editor.current_slot);
        leave_editor();
        return taken;
      }
    }
  }
}
