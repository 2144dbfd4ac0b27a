// The one-line field editor: edits in place between two columns, always
// overwriting, and finishes by itself at the end of the field. What a key
// does is `next`'s; this draws it.
#include "station/station.h"

FieldEditor field;

namespace {

const bool field_registered = resets_to_start(field);

constexpr uint8_t block_character = 219;
constexpr int cursor_colour = palette::white, text_colour = palette::light_grey;

int column_of(int p) { return field.field_first_column + p - 1; }

Text start_contents(FieldMode mode) {
  if (mode == FieldMode::date_part) return Text(29, ' ');
  if (mode == FieldMode::signed_number) return Text(8, ' ');
  return "";
}

EditAccepts accepts_in_mode(FieldMode mode) {
  if (mode == FieldMode::date_part || mode == FieldMode::digits) return EditAccepts::digits;
  if (mode == FieldMode::signed_number) return EditAccepts::signed_number;
  return EditAccepts::any;
}

void show_at(int column, char c) {
  locate(field.field_row, column);
  print_text(Text(1, c), PrintEnd::stay);
}

void show_cursor(const EditState& e) {
  set_colour(cursor_colour);
  char c = e.at_cursor();
  show_at(column_of(e.p), c == ' ' ? static_cast<char>(block_character) : c);
  set_colour(text_colour);
  locate(field.field_row, column_of(e.p));
}

// After a removal: the rest of the field from the cursor, then one blank.
void redraw_from_cursor(const EditState& e) {
  Text rest = e.past_end() ? "" : e.buffer.substr(e.p - 1);
  locate(field.field_row, column_of(e.p));
  print_text(rest + " ", PrintEnd::stay);
}

void draw_key(const EditState& before, const EditState& after) {
  switch (after.shown) {
    case EditShown::typed: show_at(column_of(before.p), after.buffer[before.p - 1]); break;
    case EditShown::rest_redrawn: redraw_from_cursor(after); break;
    case EditShown::cleared: show_at(field.field_first_column, ' '); break;
    case EditShown::beep: beep(); break;
    case EditShown::nothing:
    case EditShown::moved: break;
  }
  if (after.end == EditEnd::line_full) {
    locate(4, 50);
    print_text("-----line full!!!!----        ", PrintEnd::stay);
    beep();
  }
}

// The separators the date fields write themselves.
EditState with_separators(EditState e) {
  for (auto [offset, separator] : {std::pair{2, '-'}, std::pair{5, '.'}}) {
    if (column_of(e.p) != field.field_first_column + offset) continue;
    show_at(column_of(e.p), separator);
    e = with_character(e, separator);
  }
  return e;
}

bool at_end_of_field(const EditState& e) {
  int column = column_of(e.p);
  if (field.field_mode == FieldMode::date_part && column == field.field_last_column + 1)
    return true;
  return column == field.field_last_column;
}

}  // namespace

void field_editor() {
  const EditRules rules{accepts_in_mode(field.field_mode)};
  EditState e{start_contents(field.field_mode)};
  locate(field.field_row, field.field_first_column);
  for (;;) {
    if (field.field_mode == FieldMode::date_part) e = with_separators(e);
    if (at_end_of_field(e)) break;
    show_cursor(e);
    Text key = poll_key();
    if (key.empty()) continue;
    show_at(column_of(e.p), e.at_cursor());  // the cursor's cell back as the buffer has it
    EditState after = next(e, key, rules);
    draw_key(e, after);
    e = after;
    if (e.end != EditEnd::none) break;
  }
  field.field_text = e.buffer;
}
