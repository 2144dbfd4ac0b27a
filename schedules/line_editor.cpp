// The one-line editor of every schedule prompt: overwrite only, a blinking
// cursor, a date-time template, digits-only input, an automatic end when
// the field is full and, for the 90-character note, a 30-column window.
#include "schedules/schedule_screens.h"

namespace {

constexpr int text_colour = palette::blue;
constexpr int cursor_colour = palette::blinking + palette::blue;
constexpr int counter_colour = palette::dark_grey;
constexpr uint8_t block_character = 219;
constexpr int lowest_typed = 32, highest_typed = 175;
constexpr int info_first_column = 50;
constexpr int window_columns = 30;
constexpr int longest_info = 90;
constexpr int16_t info_row = 4, counter_row = 3, counter_column = 66;
const Text shift_tab_key = extended_key(15);

struct LineEdit {
  const LineEditRequest& request;
  Text buffer;
  int p = 1;  // cursor position in the buffer, 1 = first character
  int start_column;  // screen column of buffer position 1
  int window_end = window_columns;
  int cursor;  // screen column of the cursor
  LineEditResult result;

  bool is_info() const { return request.first_column == info_first_column; }
  int size() const { return static_cast<int>(buffer.size()); }
  bool past_end() const { return p > size(); }
  char at_p() const { return past_end() ? ' ' : buffer[p - 1]; }
  void put_cursor(int column) {
    cursor = column;
    locate(request.row, column);
  }
  void show(int column, const Text& text) {
    locate(request.row, column);
    print_text(text, PrintEnd::stay);
    locate(request.row, cursor);
  }
  void store_at_p(char c) {
    if (past_end()) buffer += c;
    else buffer[p - 1] = c;
  }
};

void show_counter(LineEdit& e) {
  set_colour(counter_colour);
  locate(counter_row, counter_column);
  print_number(static_cast<int16_t>(e.p));
  print_text("/90 ", PrintEnd::stay);
  set_colour(text_colour);
  locate(e.request.row, e.cursor);
}

void redraw_window(LineEdit& e) {
  Text shown = e.buffer.size() > static_cast<size_t>(e.window_end - window_columns)
                   ? e.buffer.substr(e.window_end - window_columns, window_columns)
                   : "";
  locate(info_row, info_first_column);
  print_text(Text(window_columns, ' '), PrintEnd::stay);
  locate(info_row, info_first_column);
  print_text(shown, PrintEnd::stay);
}

void scroll_right(LineEdit& e) {
  if (e.window_end == longest_info && e.cursor == e.request.end_column) {
    beep();
    return;
  }
  e.window_end += window_columns;
  e.start_column -= window_columns;
  redraw_window(e);
  e.put_cursor(info_first_column);
}

void scroll_left(LineEdit& e) {
  if (e.window_end == window_columns && e.cursor == info_first_column - 1) {
    beep();
    return;
  }
  e.window_end -= window_columns;
  e.start_column += window_columns;
  redraw_window(e);
  e.put_cursor(info_first_column + window_columns - 1);
}

// The template's "-" and "." are written by the editor as the cursor meets them.
void pass_separators(LineEdit& e) {
  const int first = e.request.first_column;
  for (auto [column, separator] : {std::pair{first + 2, '-'}, std::pair{first + 5, '.'}}) {
    if (e.cursor != column) continue;
    e.show(column, Text(1, separator));
    e.store_at_p(separator);
    ++e.p;
    e.put_cursor(column + 1);
  }
}

void draw_cursor(LineEdit& e) {
  set_colour(cursor_colour);
  char c = e.at_p();
  e.show(e.cursor, Text(1, c == ' ' ? static_cast<char>(block_character) : c));
  set_colour(text_colour);
}

// The character under the cursor in the normal colour again.
void plain_at_cursor(LineEdit& e) { e.show(e.cursor, Text(1, e.at_p())); }

void move_cursor_to_p(LineEdit& e) { e.put_cursor(e.start_column + e.p - 1); }

void key_home(LineEdit& e) {
  plain_at_cursor(e);
  if (e.is_info()) {
    int scrolls = e.window_end == 90 && e.size() >= 60 ? 2
                  : e.window_end == 60 && e.size() >= 30 ? 1
                                                          : 0;
    for (int i = 0; i < scrolls; ++i) scroll_left(e);
  }
  e.p = 1;
  move_cursor_to_p(e);
}

void key_end(LineEdit& e) {
  plain_at_cursor(e);
  if (e.is_info()) {
    int n = e.size();
    int scrolls = e.window_end == 30 && n >= 30 && n <= 59   ? 1
                  : e.window_end == 30 && n >= 60 && n <= 90 ? 2
                  : e.window_end == 60 && n >= 60 && n <= 90 ? 1
                                                             : 0;
    for (int i = 0; i < scrolls; ++i) scroll_right(e);
  }
  e.p = e.size() == longest_info ? longest_info : e.size() + 1;
  move_cursor_to_p(e);
}

// The rest of the text from the buffer position, then one blank.
Text rest_from(const LineEdit& e, int from_p, int to_p) {
  if (from_p > e.size() || to_p < from_p) return " ";
  return e.buffer.substr(from_p - 1, std::min(to_p, e.size()) - from_p + 1) + " ";
}

void key_delete(LineEdit& e) {
  if (e.buffer.empty() || e.past_end()) return;
  e.buffer.erase(e.p - 1, 1);
  e.show(e.cursor, rest_from(e, e.p, e.window_end - 1));
}

void key_backspace(LineEdit& e) {
  if (e.p == 1 && e.size() == 1) {
    e.show(e.start_column, " ");
    e.put_cursor(e.start_column);
    e.buffer = " ";
    return;
  }
  if (e.p == 1) return;
  e.buffer.erase(e.p - 2, 1);
  --e.p;
  move_cursor_to_p(e);
  e.show(e.cursor, rest_from(e, e.p, e.window_end));
}

// Returns true when the key ends the edit.
bool key_character(LineEdit& e, const Text& key) {
  if (e.size() > longest_info) {
    locate(4, 50);
    print_text("-----line full!!!!----        ", PrintEnd::stay);
    beep();
    return true;
  }
  uint8_t c = static_cast<uint8_t>(key[0]);
  if (c < lowest_typed || c > highest_typed) return false;
  if (e.request.input_mode != input_mode::free_text && (c < '0' || c > '9')) return false;
  // The record form of the file has no escape for a double quote.
  if (c == '"') {
    beep();
    return false;
  }
  e.show(e.cursor, Text(1, key[0]));
  e.store_at_p(key[0]);
  ++e.p;
  e.put_cursor(e.cursor + 1);
  return false;
}

// Returns true when the key ends the edit.
bool act_on_key(LineEdit& e, const Text& key) {
  if (key == "\x1b" && e.request.cancel_allowed) {
    e.result.cancelled = true;
    return true;
  }
  for (auto [ending, exit_key] : {std::pair{Text("\r"), exit_keys::enter},
                                  std::pair{Text("\t"), exit_keys::tab},
                                  std::pair{shift_tab_key, exit_keys::shift_tab}}) {
    if (key != ending) continue;
    e.show(e.cursor, " ");
    plain_at_cursor(e);
    e.result.exit_key = exit_key;
    return true;
  }
  bool moved = true;
  if (key == extended_key(scan::right)) {
    if (!e.past_end()) {
      plain_at_cursor(e);
      ++e.p;
      move_cursor_to_p(e);
    }
  } else if (key == extended_key(scan::left)) {
    if (e.p > 1) {
      plain_at_cursor(e);
      --e.p;
      move_cursor_to_p(e);
    }
  } else if (key == extended_key(scan::home)) {
    key_home(e);
  } else if (key == extended_key(scan::end)) {
    key_end(e);
  } else if (key == "\b") {
    key_backspace(e);
  } else if (key == extended_key(scan::insert)) {
    beep();
    moved = false;
  } else if (key == extended_key(scan::del)) {
    key_delete(e);
    moved = false;
  } else {
    return key_character(e, key);
  }
  if (moved && e.is_info()) show_counter(e);
  return false;
}

}  // namespace

LineEditResult edit_line(const LineEditRequest& request) {
  LineEdit e{request, request.initial_text, 1, request.first_column, window_columns,
             request.first_column, {}};
  if (e.buffer.empty() && request.input_mode == input_mode::date_time) e.buffer = Text(10, ' ');
  e.put_cursor(request.first_column);
  for (;;) {
    if (request.input_mode == input_mode::date_time) pass_separators(e);
    if (e.is_info() && e.cursor == request.end_column) scroll_right(e);
    if (e.is_info() && e.cursor == request.first_column - 1) scroll_left(e);
    if (e.cursor == request.end_column) break;
    draw_cursor(e);
    if (e.cursor == e.start_column - 1) {
      e.put_cursor(request.first_column);
      continue;
    }
    Text key = poll_key();
    if (key.empty()) continue;
    if (e.is_info()) show_counter(e);
    if (act_on_key(e, key)) break;
  }
  e.result.text = e.buffer;
  return e.result;
}
