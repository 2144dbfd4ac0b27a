// The backup menu reached with "B": print the schedules, copy the file to
// the backup folder that stands for drive A:, edit again or leave.

#include "schedules/schedule_screens.h"

namespace {

// Runs a menu by keyboard and mouse: each pass redraws the screen, waits for a key or for a click
// turned into the same key, and acts on it. Printing and copying come back to the loop and so to a
// fresh menu, while editing and leaving return a choice to the caller. The printed listing is
// built whole in memory from the loaded schedule table before it goes out.
constexpr uint8_t backdrop_character = 197, block_character = 219;
constexpr uint8_t frame_top_left = 201, frame_top_right = 187, frame_bottom_left = 200,
                  frame_bottom_right = 188, frame_across = 205, frame_down = 186;
constexpr int shadow_column = 64;
constexpr char printer_shift_out = 14, printer_escape = 27, printer_colon = 58;
constexpr const char* default_backup_folder = "A";

void draw_menu() {
  mouse_hide();
  cls();
  set_colour(palette::blue, palette::light_grey);
  close_all_files();
  fill_backdrop();
  draw_shadowed_box(4, 18, 10, 45, palette::light_green);
  set_colour(palette::blue, palette::light_cyan);
  print_at(5, 30, " MS SKEDS  ");
  set_colour(palette::black, palette::light_green);
  print_at(7, 30, " Insert...to edit skeds      ");
  print_at(9, 30, " 2........print              ");
  print_at(11, 30, " 3........backup skeds to A:");
  print_at(13, 30, " End......exit editor       ");
  locate(14, 1);
  set_colour(palette::black, palette::light_grey);
  mouse_show();
}

// Gives a click the key of the menu line under it, or an empty text elsewhere. The columns are
// inclusive and start at 31 because each line is printed from column 30 with a leading space;
// "2........print" has 14 characters, hence 31 to 44. Rows and columns here must move together
// with the text in draw_menu.
Text menu_click_key(const MouseReport& click) {
  struct Zone {
    int row, first, last;
    Text key;
  };
  const Zone zones[] = {{7, 31, 52, "1"}, {9, 31, 44, "2"}, {11, 31, 57, "3"},
                        {13, 31, 50, extended_key(scan::end)}};
  for (const Zone& z : zones)
    if (click.row == z.row && click.column >= z.first && click.column <= z.last) return z.key;
  return "";
}

// Polls until there is something to return, the keyboard before the mouse. Insert becomes "1", so
// the menu loop has one key to test for editing; other keys pass through as they are, and the loop
// answers an unknown one by redrawing.
Text wait_for_menu_key() {
  for (;;) {
    Text key = poll_key();
    if (key == extended_key(scan::insert)) return "1";
    if (!key.empty()) return key;
    MouseReport click = mouse_poll(CellGrid::text);
    if (click.buttons == 1) {
      Text clicked = menu_click_key(click);
      if (!clicked.empty()) return clicked;
    }
  }
}

Text backup_folder() {
  return settings.backup_folder.empty() ? default_backup_folder : settings.backup_folder;
}

// The copy to drive A:. A folder that is not there is a drive without its
// disk: the trap says so and tries again once the operator has mended it.
void copy_to_backup_folder() {
  cls();
  print_at(1, 1, " making backup....wait");
  const Text folder = backup_folder();
  require_drive_folder(folder);
  copy_file(schedule_file, folder + "/" + schedule_file);
}

// Columns as the print's tab positioning sets them: past the column, a new line.
void tab_line_to(Text& line, size_t& line_start, size_t column) {
  // The column the next character would take, counted from 1 on the current line. A 12-character
  // date from column 5 ends at 16, so the tab to 17 adds nothing; with 13 characters the next
  // column is 18, and the call goes to column 17 of a new line.
  size_t at = line.size() - line_start + 1;
  if (at > column) {
    line += "\r\n";
    line_start = line.size();
    at = 1;
  }
  line.append(column - at, ' ');
}

Text printed_schedule(const ScheduleRecord& r) {
  Text line;
  size_t start = 0;
  tab_line_to(line, start, 5);
  line += r.date_time;
  tab_line_to(line, start, 17);
  line += r.call;
  tab_line_to(line, start, 27);
  line += r.freq;
  tab_line_to(line, start, 32);
  // The space added after the number counts towards the tab: a number of five characters from
  // column 32 just reaches 38, a longer one breaks the line.
  line += number_text(r.speed) + " ";
  tab_line_to(line, start, 38);
  line += number_text(r.rxsp) + " ";
  tab_line_to(line, start, 45);
  line += r.str;
  tab_line_to(line, start, 50);
  return line + r.info + "\r\n";
}

}  // namespace

void fill_backdrop() {
  for (int row = 1; row <= screen_rows; ++row)
    print_at(row, 1, Text(screen_columns, static_cast<char>(backdrop_character)));
}

// Height and width are distances between the frame's edges, so the box takes one row and one
// column more than they say. The menu's box, from row 4 and column 18 with 10 and 45, spans rows 4
// to 14 and columns 18 to 63. The side shadow stands in a fixed column, 64, which suits a right
// edge at 63. The background is left black, so callers set their colours again before printing.
void draw_shadowed_box(int top, int left, int height, int width, int background) {
  set_colour(keep_colour, background);
  for (int i = 0; i <= height; ++i) print_at(top + i, left, Text(width, ' '));
  print_at(top, left, Text(1, static_cast<char>(frame_top_left)));
  print_at(top, left + width, Text(1, static_cast<char>(frame_top_right)));
  print_at(top + height, left, Text(1, static_cast<char>(frame_bottom_left)));
  print_at(top + height, left + width, Text(1, static_cast<char>(frame_bottom_right)));
  print_at(top, left + 1, Text(width - 1, static_cast<char>(frame_across)));
  print_at(top + height, left + 1, Text(width - 1, static_cast<char>(frame_across)));
  for (int row = top + 1; row <= top + height - 1; ++row) {
    print_at(row, left, Text(1, static_cast<char>(frame_down)));
    print_at(row, left + width, Text(1, static_cast<char>(frame_down)));
  }
  set_colour(keep_colour, palette::black);
  const Text block(1, static_cast<char>(block_character));
  for (int row = top + 1; row <= top + height + 1; ++row) print_at(row, shadow_column, block);
  print_at(top + height + 1, left + 1, Text(width + 1, static_cast<char>(block_character)));
}

// The whole listing goes to the printer as one job.
void print_schedules() {
  if (!load_schedules()) {
    refuse_oversized_file();
    return;
  }
  const Text crlf = "\r\n";
  Text job = Text(1, printer_shift_out) + "  METEOR-SCATTER SCHEDULES" + crlf;
  job += Text{printer_shift_out, printer_escape, printer_colon} + "    " + print_own_call +
         ", status @: " + today_day_first() + "  " +
         number_text(schedule_table.schedule_count) + " " + " schedules" + crlf;
  job += crlf;
  // Slots count from 1 up to and including the schedule count.
  for (int slot = 1; slot <= schedule_table.schedule_count; ++slot)
    job += printed_schedule(schedule_table.slots[slot]);
  printer_write(job);
}

MenuChoice backup_menu() {
  for (;;) {
    draw_menu();
    Text key = wait_for_menu_key();
    if (key == "3") copy_to_backup_folder();
    else if (key == "2") print_schedules();
    else if (key == "1") {
      mouse_hide();
      return MenuChoice::edit_again;
    } else if (key == extended_key(scan::end)) {
      return MenuChoice::leave;
    }
  }
}
