// The fixed messages, the identification rule and the one line entry of the
// operating screen, served one keystroke per step.
#include <cctype>

#include "operation/operation.h"
#include "planner/planner.h"

namespace {

// 122 is "z", so braces, the bar, the tilde and everything above them are refused as entry text.
constexpr int16_t first_printable = 32, last_accepted = 122;
// A speed below 100 is not raised to 100 but replaced by 1000: an entry of 80 gives 1000, while
// 100 is kept.
constexpr int16_t lowest_speed_lpm = 100, fallback_speed_lpm = 1000;
// Lines are printed from column 48, so 32 characters end at column 79, the last one that
// submit_received blanks.
constexpr size_t received_line_length = 32;

// The report blocks of F2 and F3, run together or (item 28 WORD) a word apart.
Text repeated(const Text& block, int16_t times) {
  // With "26" four times the result is "26262626", or "26 26 26 26" with word spacing. The
  // separator goes before each block but the first, so there is none at either end.
  Text separator = settings.pass_spacing == PassSpacing::word ? " " : "";
  Text text;
  for (int16_t i = 0; i < times; ++i) text += (i == 0 ? "" : separator) + block;
  return text;
}

Text lower_cased(const Text& text) {
  Text lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

void blank_at(int row, int column, int width) { print_at(row, column, Text(width, ' ')); }

bool is_finnish_call(const Text& call) {
  // Only the first two characters count, in capitals or small letters but not mixed: "Oh2XX" does
  // not match.
  Text head = call.substr(0, 2);
  return head == "OH" || head == "oh" || head == "OJ" || head == "oj";
}

void submit_speed(const Text& text) {
  int16_t speed = to_int16(number_value(text));
  operating.ms_speed = speed < lowest_speed_lpm ? fallback_speed_lpm : speed;
  set_colour(palette::light_grey);
  print_at(8, 2, "speed:...       ");
  set_colour(palette::yellow);
  locate(8, 11);
  print_number(operating.ms_speed);
  set_colour(palette::light_grey);
  print_at(8, 17, "LPM");
  // The timing is worked out last, since it must see the new speed.
  recompute_timing();
}

// False when the locator was refused and its entry stays open.
bool submit_locator(const Text& text) {
  Text locator_before = partner.partner_locator;
  check_locator(text);
  if (partner.locator_invalid != 0) {
    // The refused text must not reach the path box when F8 closes the entry.
    partner.partner_locator = locator_before;
    beep();
    blank_at(8, 56, 7);
    // The entry starts again from its first column with an empty buffer. The two must be reset
    // together, because entry_step takes the column as proof that there is a character to delete.
    operating.line_entry.current_column = operating.line_entry.start_column;
    operating.line_entry.buffer.clear();
    return false;
  }
  operating.partner_locator_known = true;
  update_partner_box();
  return true;
}

void submit_received(const Text& text) {
  mouse_hide();
  Text lower = lower_cased(text);
  operating.received_text = operating.received_text.empty() ? lower
                                                            : operating.received_text + "+" + lower;
  for (int row = 12; row <= 17; ++row) blank_at(row, 42, 38);
  auto& lines = operating.received_lines;
  const Text& all = operating.received_text;
  // The newest line holds the end of everything received in the period: of 40 characters the last
  // 32 are shown.
  lines[received_line_count - 1] =
      all.size() > received_line_length ? all.substr(all.size() - received_line_length) : all;
  show_received_lines();
  blank_at(17, 42, 38);
  // The lines move up only after they are drawn, which frees the last slot for the next entry.
  // That slot keeps its old text until then.
  for (int i = 0; i + 1 < received_line_count; ++i) lines[i] = lines[i + 1];
  // finish_message leaves the received-text entry open, so it has to be closed here.
  operating.line_entry_open = false;
}

// What the open entry's text does, by the key that opened it. False when
// the entry stays open.
bool act_on_submit(const Text& text) {
  OperatingState& op = operating;
  switch (op.message_key) {
    case MessageKey::calls:
      op.partner_call = upper_cased(text);
      // The calls are kept apart from current_message because the report messages are built on
      // them; a report entered later follows the calls last given here.
      op.calls_text = op.partner_call + " " + op.my_call;
      op.current_message = op.calls_text;
      redraw_operating_screen();
      break;
    case MessageKey::report:
      op.report = upper_cased(text);
      op.current_message = op.calls_text + " " + repeated(op.report, settings.call_repeats);
      redraw_operating_screen();
      break;
    case MessageKey::roger_report:
      op.report = upper_cased(text);
      set_roger_report_message();
      redraw_operating_screen();
      break;
    case MessageKey::text:
      op.current_message = text.empty() ? "?" : upper_cased(text);
      redraw_operating_screen();
      break;
    case MessageKey::speed:
      submit_speed(text);
      break;
    case MessageKey::locator:
      return submit_locator(text);
    case MessageKey::received_text:
      submit_received(text);
      break;
    case MessageKey::rogers:
    case MessageKey::final:
    case MessageKey::cq:
      break;  // their messages are fixed: no entry opens
  }
  return true;
}

void submit_entry() {
  // A refused locator stops here, before the entry is wiped or finish_message can close it.
  if (!act_on_submit(operating.line_entry.buffer)) return;
  blank_at(8, 42, 23);
  finish_message();
  set_colour(palette::light_grey);
  mouse_show();
}

void echo_and_append(LineEntry& entry, const Text& key) {
  print_text(key, PrintEnd::stay);
  entry.buffer += key;
  ++entry.current_column;
}

}  // namespace

Text own_suffix_of(const Text& my_call) {
  if (my_call.empty()) return "";
  int length = static_cast<int>(my_call.size());
  // The collected suffix is what follows the call's last digit. For "OH2XX" it starts as "X",
  // becomes "XX", and the "2" ends the search. The final character itself is not tested for being
  // a digit.
  Text suffix(1, my_call[length - 1]);
  constexpr int deepest_examined = 5;  // characters from the end
  for (int back = 2; back <= deepest_examined; ++back) {
    char examined = my_call[std::max(length - back, 0)];  // short calls repeat their first
    if (std::isdigit(static_cast<unsigned char>(examined))) return suffix;
    suffix.insert(suffix.begin(), examined);
  }
  // No digit was found among the characters examined, so the last three serve: "SM5ABCDE" gives
  // "CDE". A call of three characters or fewer is returned whole.
  return my_call.substr(std::max(length - 3, 0));
}

Text roger_prefix_of(const Text& my_call) {
  return !my_call.empty() && my_call.back() == 'R' ? "RR" : "R";
}

void build_messages() {
  OperatingState& op = operating;
  // A "-" stands for no identification, which apply_identification_rule does not accept with a
  // Finnish call.
  op.identification_text = op.cw_id == "-" ? "" : "DE " + op.cw_id;
  op.cq_message = "CQ " + op.my_call;
  op.roger_prefix = roger_prefix_of(op.my_call);
  op.long_roger = "RRRRRRRR";
  op.final_message = op.my_call + " RRRR73RRRR";
  op.own_suffix = own_suffix_of(op.my_call);
}

void set_roger_report_message() {
  OperatingState& op = operating;
  // The prefix must already have been set by build_messages, and the calls by their own entry.
  // With "R", "26" and three repeats the message is "DL1ABC OH2XX R26R26R26".
  op.report_text = op.roger_prefix + op.report;
  op.current_message = op.calls_text + " " + repeated(op.report_text, settings.call_repeats);
}

void apply_identification_rule() {
  if (!is_finnish_call(operating.my_call) || operating.cw_id != "-") return;
  cls();
  print_text(" NO ID = EI SALLITTU TOIMINTO SUOMESSA! (RAM 6.15 b)");
  print_text("");
  print_text(" nopeussuositus maksimi 80mki/min saatu THK:lta (Kalvoran) puhelimitse 02-02-1993");
  // The polling is done in the condition itself, so the body is empty. The mouse is looked at only
  // when no key has come.
  while (poll_key().empty() && mouse_poll(operating_cells()).buttons == 0) {
  }
  restart();
}

void open_line_entry(int16_t row, int16_t start_column, int16_t last_column) {
  // The start column is given twice because the entry's current column begins there. Text left
  // from an earlier entry is dropped.
  operating.line_entry = {row, start_column, start_column, last_column, ""};
  operating.line_entry_open = true;
}

void entry_step() {
  LineEntry& entry = operating.line_entry;
  set_colour(palette::light_cyan);
  Text key = poll_key();
  locate(entry.row, entry.current_column);
  entry.current_column = static_cast<int16_t>(cursor_column());
  print_text("_", PrintEnd::stay);
  // Printing the "_" moved the cursor on, so it is set back for the key to overwrite the mark.
  locate(entry.row, entry.current_column);
  if (key.empty()) {
    set_colour(palette::light_grey);
    return;
  }
  unsigned char code = static_cast<unsigned char>(key[0]);
  bool accepted = key.size() == 1 && code >= first_printable && code <= last_accepted;
  bool is_enter = key == "\r";
  // A column beyond the start means the buffer has at least one character, so pop_back has
  // something to remove. The spaces wipe the mark, and the deleted character is overwritten by the
  // mark of the next step. At the start column a backspace falls through to the refused keys.
  if (key == "\b" && entry.current_column > entry.start_column) {
    print_text("  ", PrintEnd::stay);
    --entry.current_column;
    entry.buffer.pop_back();
  } else if (entry.current_column > entry.last_column && accepted) {
    // From column 10 to a last column of 12, three keys are simply echoed and a fourth, at column
    // 13, submits the entry without Enter.
    echo_and_append(entry, key);  // the entry is full: this key completes it
    submit_entry();
  } else if (is_enter) {
    submit_entry();
  } else if (!accepted) {
    print_text("  ", PrintEnd::stay);
  } else {
    echo_and_append(entry, key);
  }
  set_colour(palette::light_grey);
}

void finish_message() {
  OperatingState& op = operating;
  reset_legend();
  if (op.message_key != MessageKey::received_text) op.line_entry_open = false;
  // The period's log line is built from sent_text, so a message changed during transmission is
  // added there with its time: "CQ OH2XX" becomes "CQ OH2XX + 12:30:40 DL1ABC OH2XX".
  if (chooses_message(op.message_key)) {
    set_colour(palette::yellow);
    blank_at(3, 11, 68);
    print_at(3, 11, op.current_message);
    blank_at(4, 2, 75);
    blank_at(5, 2, 75);
    if (op.period_state == PeriodState::transmit)
      op.sent_text += " + " + time_text() + " " + op.current_message;
  }
  function_key_traps(true);
}

void show_received_lines() {
  set_colour(palette::green);
  for (int i = 0; i < received_line_count; ++i)
    print_at(12 + i, 48, operating.received_lines[i]);
}
