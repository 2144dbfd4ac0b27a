// The "set time" entry: "HH:MM:SS" typed as six digits, the colons supplied.
// On the operating screen it takes one key per step and sets the program's
// clock; on the set-up screen it runs to the end and gives the schedule
// start or the QRT time.
#include "operation/operation.h"
#include "station/station.h"

using namespace palette;

namespace {

constexpr int operating_start_column = 51;
constexpr int prompt_row = 7, prompt_column = 42;
constexpr int sked_start_column = 21;
constexpr int time_length = 8;

bool on_operating_screen(const TimeEntry& entry) {
  return entry.start_column == operating_start_column;
}

// The set-up screen's value the entry edits.
std::optional<ClockTime>& setup_value(const TimeEntry& entry) {
  return entry.start_column == sked_start_column ? operating.sked_start_time : operating.qrt_time;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void close_entry(TimeEntry& entry) {
  operating.time_entry_open = false;
  entry.buffer.clear();
}

void blank_setup_field(const TimeEntry& entry) {
  print_at(entry.row, entry.start_column, Text(time_length, ' '));
}

// Enter or a non-digit: on the set-up screen this removes the time.
void abandon(TimeEntry& entry) {
  close_entry(entry);
  if (on_operating_screen(entry)) {
    print_at(prompt_row, prompt_column, Text(17, ' '));
  } else {
    blank_setup_field(entry);
    setup_value(entry).reset();
  }
  beep();
}

void complete(TimeEntry& entry) {
  if (valid_time_text(entry.buffer)) {
    if (on_operating_screen(entry)) {
      set_time(time_of_text(entry.buffer));
      show_clock_state();
      print_at(prompt_row, prompt_column, Text(20, ' '));
    } else {
      setup_value(entry) = time_of_text(entry.buffer);
    }
    set_colour(light_grey);
    close_entry(entry);
    return;
  }
  beep();
  if (on_operating_screen(entry)) {
    entry.buffer.clear();
    entry.current_column = entry.start_column;  // the entry starts again
  } else {
    close_entry(entry);  // the previous value stays
    blank_setup_field(entry);
  }
}

}  // namespace

bool valid_time_text(const Text& text) {
  if (text.size() != time_length) return false;
  for (int i : {0, 1, 3, 4, 6, 7})
    if (!is_digit(text[i])) return false;
  return text[3] <= '5' && text[6] <= '5' && text[0] <= '2' && (text[0] != '2' || text[1] <= '3');
}

void time_entry_step() {
  TimeEntry& entry = operating.time_entry;
  bool one_step = on_operating_screen(entry);
  set_colour(one_step ? light_cyan : light_grey);
  for (;;) {
    locate(entry.row, entry.current_column);
    if (entry.current_column == entry.start_column + time_length) {
      complete(entry);
      return;
    }
    int offset = entry.current_column - entry.start_column;
    if (offset == 2 || offset == 5) {
      entry.buffer += ':';
      print_text(":", PrintEnd::stay);
    }
    entry.current_column = static_cast<int16_t>(cursor_column());
    print_text("_", PrintEnd::stay);
    locate(entry.row, entry.current_column);
    Text key = poll_key();
    if (key.empty()) {
      if (one_step) return;
      continue;
    }
    if (key.size() != 1 || !is_digit(key[0])) {
      abandon(entry);
      return;
    }
    print_text(key, PrintEnd::stay);
    entry.buffer += key;
    ++entry.current_column;
    if (one_step) return;
  }
}
