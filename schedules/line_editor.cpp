// The one-line editor of every schedule prompt: overwrite only, a blinking
// cursor, a date-time template, digits-only input, an automatic end when
// the field is full and, for the 90-character note, a 30-column window.
// What a key does is `next`'s; this draws it and moves the window.
#include "schedules/schedule_screens.h"

namespace {

constexpr int text_colour = palette::blue;
constexpr int cursor_colour = palette::blinking + palette::blue;
constexpr int counter_colour = palette::dark_grey;
constexpr uint8_t block_character = 219;
constexpr int info_first_column = 50;
constexpr int window_columns = 30;
constexpr int16_t info_row = 4, counter_row = 3, counter_column = 66;

struct LineEdit {
  const LineEditRequest& request;
  EditState state;
  int start_column;  // screen column of buffer position 1
  int window_end = window_columns;

  bool is_info() const { return request.first_column == info_first_column; }
  int size() const { return static_cast<int>(state.buffer.size()); }
  int cursor() const { return start_column + state.p - 1; }
  void show(int column, const Text& text) const {
    locate(request.row, column);
    print_text(text, PrintEnd::stay);
    locate(request.row, cursor());
  }
};

EditRules rules_for(const LineEditRequest& request) {
  return {request.input_mode == input_mode::free_text ? EditAccepts::any : EditAccepts::digits,
          true, request.cancel_allowed, true};
}

void show_counter(const LineEdit& e) {
  set_colour(counter_colour);
  locate(counter_row, counter_column);
  print_number(static_cast<int16_t>(e.state.p));
  print_text("/90 ", PrintEnd::stay);
  set_colour(text_colour);
  locate(e.request.row, e.cursor());
}

void redraw_window(const LineEdit& e) {
  const Text& buffer = e.state.buffer;
  Text shown = buffer.size() > static_cast<size_t>(e.window_end - window_columns)
                   ? buffer.substr(e.window_end - window_columns, window_columns)
                   : "";
  locate(info_row, info_first_column);
  print_text(Text(window_columns, ' '), PrintEnd::stay);
  locate(info_row, info_first_column);
  print_text(shown, PrintEnd::stay);
}

// False at the end of the last window: the note is full.
bool scroll_right(LineEdit& e) {
  if (e.window_end == longest_line_text && e.cursor() == e.request.end_column) {
    beep();
    return false;
  }
  e.window_end += window_columns;
  e.start_column -= window_columns;
  redraw_window(e);
  return true;
}

void scroll_left(LineEdit& e) {
  e.window_end -= window_columns;
  e.start_column += window_columns;
  redraw_window(e);
}

// The template's "-" and "." are written by the editor as the cursor meets them.
void pass_separators(LineEdit& e) {
  const int first = e.request.first_column;
  for (auto [column, separator] : {std::pair{first + 2, '-'}, std::pair{first + 5, '.'}}) {
    if (e.cursor() != column) continue;
    e.show(column, Text(1, separator));
    e.state = with_character(e.state, separator);
  }
}

void draw_cursor(const LineEdit& e) {
  set_colour(cursor_colour);
  char c = e.state.at_cursor();
  e.show(e.cursor(), Text(1, c == ' ' ? static_cast<char>(block_character) : c));
  set_colour(text_colour);
}

// The character under the cursor in the normal colour again.
void plain_at_cursor(const LineEdit& e) { e.show(e.cursor(), Text(1, e.state.at_cursor())); }

// Home and End bring the window with them, so the cursor's window shows.
void scroll_for_home(LineEdit& e) {
  int scrolls = e.window_end == 90 && e.size() >= 60   ? 2
                : e.window_end == 60 && e.size() >= 30 ? 1
                                                        : 0;
  for (int i = 0; i < scrolls; ++i) scroll_left(e);
}

void scroll_for_end(LineEdit& e) {
  int n = e.size();
  int scrolls = e.window_end == 30 && n >= 30 && n <= 59   ? 1
                : e.window_end == 30 && n >= 60 && n <= 90 ? 2
                : e.window_end == 60 && n >= 60 && n <= 90 ? 1
                                                           : 0;
  for (int i = 0; i < scrolls; ++i) scroll_right(e);
}

// The rest of the text from the buffer position, then one blank.
Text rest_from(const LineEdit& e, int from_p, int to_p) {
  if (from_p > e.size() || to_p < from_p) return " ";
  return e.state.buffer.substr(from_p - 1, std::min(to_p, e.size()) - from_p + 1) + " ";
}

// Right, Left, Home, End and Backspace show the note's counter afterwards.
bool moves_the_counter(const Text& key) {
  return key == extended_key(scan::right) || key == extended_key(scan::left) ||
         key == extended_key(scan::home) || key == extended_key(scan::end) || key == "\b";
}

void draw_key(LineEdit& e, const Text& key, const EditState& after) {
  const bool homeward = key == extended_key(scan::home), endward = key == extended_key(scan::end);
  if (after.end == EditEnd::line_full) {
    locate(4, 50);
    print_text("-----line full!!!!----        ", PrintEnd::stay);
    beep();
  } else if (after.end != EditEnd::none && after.end != EditEnd::cancelled) {
    e.show(e.cursor(), " ");
    plain_at_cursor(e);
  } else if (after.shown == EditShown::moved) {
    plain_at_cursor(e);
    if (homeward && e.is_info()) scroll_for_home(e);
    if (endward && e.is_info()) scroll_for_end(e);
  }
  const int typed_at = e.cursor();
  e.state = after;
  switch (after.shown) {
    case EditShown::typed: e.show(typed_at, Text(1, after.buffer[after.p - 2])); break;
    case EditShown::cleared: e.show(e.start_column, " "); break;
    case EditShown::rest_redrawn:
      // Backspace draws the window's last column too, Delete stops short of it.
      e.show(e.cursor(), rest_from(e, after.p, key == "\b" ? e.window_end : e.window_end - 1));
      break;
    case EditShown::beep: beep(); break;
    case EditShown::nothing:
    case EditShown::moved: break;
  }
  if (e.is_info() && moves_the_counter(key)) show_counter(e);
}

LineEditResult result_of(const EditState& state) {
  LineEditResult result{state.buffer};
  result.cancelled = state.end == EditEnd::cancelled;
  if (state.end == EditEnd::tab) result.exit_key = exit_keys::tab;
  if (state.end == EditEnd::shift_tab) result.exit_key = exit_keys::shift_tab;
  return result;
}

}  // namespace

LineEditResult edit_line(const LineEditRequest& request) {
  const EditRules rules = rules_for(request);
  LineEdit e{request, {request.initial_text}, request.first_column};
  if (e.state.buffer.empty() && request.input_mode == input_mode::date_time)
    e.state.buffer = Text(10, ' ');
  locate(request.row, request.first_column);
  for (;;) {
    if (request.input_mode == input_mode::date_time) pass_separators(e);
    if (e.is_info() && e.cursor() == request.end_column && !scroll_right(e)) break;
    if (e.is_info() && e.cursor() == request.first_column - 1) scroll_left(e);
    if (e.cursor() == request.end_column) break;
    draw_cursor(e);
    Text key = poll_key();
    if (key.empty()) continue;
    if (e.is_info()) show_counter(e);
    draw_key(e, key, next(e.state, key, rules));
    if (e.state.end != EditEnd::none) break;
  }
  return result_of(e.state);
}
