// The one-line field editor: edits in place between two columns, always
// overwriting, and finishes by itself at the end of the field.
#include "station/station.h"

FieldEditor field;

namespace {

const bool field_registered = resets_to_start(field);

constexpr uint8_t block_character = 219;
constexpr size_t longest_line = 90;
constexpr int cursor_colour = palette::white, text_colour = palette::light_grey;

struct EditState {
  Text buffer;
  int p = 1;  // 1-based cursor position in the buffer
  int column() const { return field.field_first_column + p - 1; }
  char at_cursor() const { return p <= static_cast<int>(buffer.size()) ? buffer[p - 1] : ' '; }
};

Text start_contents(int mode) {
  if (mode == field_mode::date_part) return Text(29, ' ');
  if (mode == field_mode::signed_number) return Text(8, ' ');
  return "";
}

bool accepted_in_mode(uint8_t c, int mode) {
  if (mode == field_mode::date_part || mode == field_mode::digits) return c >= '0' && c <= '9';
  if (mode == field_mode::signed_number) return c >= 45 && c <= 57;
  return true;
}

void show_at(int column, char c) {
  locate(field.field_row, column);
  print_text(Text(1, c), PrintEnd::stay);
}

void show_cursor(const EditState& e) {
  set_colour(cursor_colour);
  char c = e.at_cursor();
  show_at(e.column(), c == ' ' ? static_cast<char>(block_character) : c);
  set_colour(text_colour);
  locate(field.field_row, e.column());
}

// After a removal: the rest of the field from the cursor, then one blank.
void redraw_from(const EditState& e, int from_p) {
  Text rest = from_p <= static_cast<int>(e.buffer.size()) ? e.buffer.substr(from_p - 1) : "";
  locate(field.field_row, field.field_first_column + from_p - 1);
  print_text(rest + " ", PrintEnd::stay);
}

void put_character(EditState& e, char c) {
  show_at(e.column(), c);
  if (e.p <= static_cast<int>(e.buffer.size())) e.buffer[e.p - 1] = c;
  else e.buffer += c;
  ++e.p;
}

// The separators the date fields write themselves.
void insert_separators(EditState& e) {
  if (field.field_mode != field_mode::date_part) return;
  if (e.column() == field.field_first_column + 2) put_character(e, '-');
  if (e.column() == field.field_first_column + 5) put_character(e, '.');
}

bool at_end_of_field(const EditState& e) {
  if (field.field_mode == field_mode::date_part && e.column() == field.field_last_column + 1) return true;
  return e.column() == field.field_last_column;
}

void move_to(EditState& e, int new_p) { e.p = new_p; }

// Returns true when the key finishes the entry.
bool handle_key(EditState& e, const Text& key) {
  const int size = static_cast<int>(e.buffer.size());
  show_at(e.column(), e.at_cursor());  // the cursor's cell back as the buffer has it
  if (key == "\r") return true;
  if (key == extended_key(scan::right)) {
    if (e.p <= size) move_to(e, e.p + 1);
  } else if (key == extended_key(scan::left)) {
    if (e.p > 1) move_to(e, e.p - 1);
  } else if (key == extended_key(scan::home)) {
    move_to(e, 1);
  } else if (key == extended_key(scan::end)) {
    move_to(e, size + 1);
  } else if (key == extended_key(scan::insert)) {
    beep();
  } else if (key == extended_key(scan::del)) {
    if (size > 0 && e.p <= size) {
      e.buffer.erase(e.p - 1, 1);
      redraw_from(e, e.p);
    }
  } else if (key == "\b") {
    if (e.p == 1 && size == 1) {
      show_at(field.field_first_column, ' ');
      e.buffer = " ";
    } else if (e.p > 1) {
      e.buffer.erase(e.p - 2, 1);
      --e.p;
      redraw_from(e, e.p);
    }
  } else {
    if (e.buffer.size() > longest_line) {
      locate(4, 50);
      print_text("-----line full!!!!----        ", PrintEnd::stay);
      beep();
      return true;
    }
    uint8_t c = static_cast<uint8_t>(key[0]);
    if (c < 32 || c > 175 || !accepted_in_mode(c, field.field_mode)) return false;
    put_character(e, key[0]);
  }
  return false;
}

}  // namespace

void field_editor() {
  EditState e{start_contents(field.field_mode), 1};
  locate(field.field_row, field.field_first_column);
  for (;;) {
    insert_separators(e);
    if (at_end_of_field(e)) break;
    show_cursor(e);
    Text key = poll_key();
    if (!key.empty() && handle_key(e, key)) break;
  }
  field.field_text = e.buffer;
}
