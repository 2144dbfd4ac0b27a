// The two senders and the keying times. A sender turns text into steps of
// timed elements on the console's chain (each element starts where the one
// before ended) and hands the steps it expects next some 100 ms ahead, so a
// late program thread cannot delay an edge. A step that comes out otherwise
// than expected (the message, the speed or the letter gap changed, Ctrl+T
// came between) withdraws those ahead, so a change still takes effect from
// the next letter.
#include <algorithm>
#include <cmath>
#include <optional>

#include "operation/operation.h"

KeyingTimes keying_times;

namespace {

const bool keying_times_registered = resets_to_start(keying_times);

constexpr float calibration_reference = 10.5f;
constexpr double message_dot_units_per_lpm = 97500;
constexpr double identification_dot_units_per_lpm = 97440;
constexpr float lead_in_pause_units = 3000;
constexpr float lead_in_pulse_fraction = 1000;  // the pulse is one thousandth of a dot
constexpr float test_keying_dashes = 18;
constexpr float word_gap_dots = 3;
constexpr float identification_letter_gap_dots = 2;  // after the element gap: 3 dots in all
constexpr float letter_gap_after_input = 1.5f;
constexpr float letter_gap_plain = 1.7f;
constexpr double look_ahead_us = 100'000;

using Step = std::vector<KeyElement>;

KeyElement element_of(bool mark, float units) {
  KeyElement element;
  element.mark = mark;
  element.length_us = delay_us(units);
  return element;
}

// A gap of 0 units is none at all.
void add_gap(Step& step, float units) {
  if (units > 0) step.push_back(element_of(false, units));
}

Step space_step(float units) { return {element_of(false, units)}; }

Step marks_step(float mark_units, float gap_units, float trailing_units) {
  Step step{element_of(true, mark_units)};
  add_gap(step, gap_units);
  add_gap(step, trailing_units);
  return step;
}

Step message_letter(const Text& code, float letter_gap_factor) {
  const KeyingTimes& t = keying_times;
  Step step;
  for (char element : code) {
    step.push_back(element_of(true, element == '.' ? t.message_dot : t.message_dash));
    add_gap(step, t.message_dot);
  }
  add_gap(step, t.message_letter_base * letter_gap_factor);
  step.back().letter_end = true;
  return step;
}

Step identification_element(char element) {
  const KeyingTimes& t = keying_times;
  return marks_step(element == '.' ? t.identification_dot : t.identification_dash,
                    t.identification_dot, 0);
}

Step identification_letter_gap() {
  Step step = space_step(identification_letter_gap_dots * keying_times.identification_dot);
  step.back().letter_end = true;
  return step;
}

// The letter-gap factor the input step after a letter will choose.
float expected_letter_gap() {
  bool input_open = operating.line_entry_open || operating.time_entry_open;
  return input_open ? letter_gap_after_input : letter_gap_plain;
}

// Where a transmit period's sending stands, for the steps expected next:
// the lead-in pause, the identification, then message passes.
struct SendCursor {
  enum class Part { lead_in_pause, identification, message } part = Part::message;
  size_t index = 0;    // character of the identification, or position in the pass
  size_t element = 0;  // element of the identification's letter; its length: the letter gap
  size_t pass_length = 0;
  bool pass_begun = false;  // a step of the pass came already
  bool pass_had_steps = false;
  bool pass_gap_done = false;  // the word space after the pass (item 28 WORD)
  float letter_gap_factor = letter_gap_plain;  // for the next message letter
};

void start_pass(SendCursor& cursor) {
  cursor.part = SendCursor::Part::message;
  cursor.index = 0;
  cursor.pass_length = operating.current_message.size();
  cursor.pass_begun = false;
  cursor.pass_had_steps = false;
  cursor.pass_gap_done = false;
}

// With passes spaced by words the partner copies "SM5ABC OH2XX SM5ABC OH2XX",
// not the calls run together.
bool passes_spaced_by_words() { return settings.pass_spacing == PassSpacing::word; }

Step word_space_step() { return space_step(word_gap_dots * keying_times.message_dot); }

Step first_of_pass(Step step, SendCursor& cursor) {
  if (!cursor.pass_begun) step.front().pass_start = true;
  cursor.pass_begun = true;
  return step;
}

std::optional<Step> next_identification_step(SendCursor& cursor) {
  const Text& text = operating.identification_text;
  while (cursor.index < text.size()) {
    char character = text[cursor.index];
    if (is_word_space(character)) {
      ++cursor.index;
      return space_step(word_gap_dots * keying_times.identification_dot);
    }
    int index = morse_index(character);
    if (index < 0) {
      ++cursor.index;
      continue;
    }
    const Text& code = morse_table.codes[index];
    if (cursor.element < code.size()) return identification_element(code[cursor.element++]);
    ++cursor.index;
    cursor.element = 0;
    return identification_letter_gap();
  }
  return std::nullopt;
}

// Positions past the end of a shortened message read as empty and key nothing.
std::optional<Step> next_message_step(SendCursor& cursor) {
  for (;;) {
    if (cursor.index >= cursor.pass_length) {
      if (!cursor.pass_had_steps) return std::nullopt;  // the message keys nothing
      if (passes_spaced_by_words() && !cursor.pass_gap_done) {
        cursor.pass_gap_done = true;
        return word_space_step();
      }
      start_pass(cursor);
    }
    const Text& message = operating.current_message;
    size_t position = cursor.index++;
    char character = position < message.size() ? message[position] : '\0';
    if (is_word_space(character)) {
      cursor.pass_had_steps = true;
      return first_of_pass(word_space_step(), cursor);
    }
    int index = morse_index(character);
    if (index < 0) continue;
    cursor.pass_had_steps = true;
    Step letter = message_letter(morse_table.codes[index], cursor.letter_gap_factor);
    cursor.letter_gap_factor = expected_letter_gap();
    return first_of_pass(letter, cursor);
  }
}

std::optional<Step> next_step(SendCursor& cursor) {
  switch (cursor.part) {
    case SendCursor::Part::lead_in_pause:
      cursor.part = SendCursor::Part::identification;
      return space_step(keying_times.lead_in_pause);
    case SendCursor::Part::identification:
      if (std::optional<Step> step = next_identification_step(cursor)) return step;
      start_pass(cursor);
      cursor.pass_had_steps = true;  // a pass that keys nothing is noticed after one round
      return next_message_step(cursor);
    case SendCursor::Part::message: return next_message_step(cursor);
  }
  return std::nullopt;
}

// Where the steps handed ahead end; it counts only while some are ahead.
SendCursor ahead_end;

// Keeps the chain at least look_ahead_us ahead of the step just sent, going
// on from the steps still ahead, or from the one that follows it.
void hand_ahead(const SendCursor& following) {
  if (keyed_ahead_us() == 0) ahead_end = following;
  while (key_chain_open() && keyed_ahead_us() < look_ahead_us) {
    std::optional<Step> step = next_step(ahead_end);
    if (!step) return;
    key_ahead(std::move(*step));
  }
}

SendCursor cursor_at(SendCursor::Part part, size_t index) {
  SendCursor cursor;
  cursor.part = part;
  cursor.index = index;
  cursor.letter_gap_factor = keying_times.letter_gap_factor;
  return cursor;
}

// Sends the step, hands on what should follow, and waits (serving trapped
// keys) until its last mark has ended.
void send_and_wait(Step step, const SendCursor& following) {
  KeyStep sent = key_step(std::move(step));
  hand_ahead(following);
  wait_until_us(std::llround(sent.last_up_us));
}

}  // namespace

double delay_us(float count) { return std::max(count, 1.0f) * delay_unit_us; }

KeyingTimes keying_times_for(int16_t ms_speed, int16_t id_speed, float timing_calibration,
                             float letter_gap_factor) {
  KeyingTimes t;
  t.unit_scale = store32(timing_calibration / calibration_reference);
  double dot_quotient = std::trunc(checked_divide(message_dot_units_per_lpm, ms_speed));
  t.message_dot = store32(dot_quotient * t.unit_scale);
  t.message_dash = store32(3.0 * t.message_dot);
  t.message_letter_base = t.message_dot;
  float per_id_speed = store32(checked_divide(t.unit_scale, id_speed));
  t.identification_dot = store32(per_id_speed * identification_dot_units_per_lpm);
  t.identification_dash = store32(3.0 * t.identification_dot);
  t.lead_in_pause = store32(lead_in_pause_units * t.unit_scale);
  t.letter_gap_factor = letter_gap_factor;
  return t;
}

void recompute_timing() {
  keying_times = keying_times_for(operating.ms_speed, settings.id_speed,
                                  settings.timing_calibration, keying_times.letter_gap_factor);
  set_tone_message_dot_us(delay_us(keying_times.message_dot));
}

// Inside a transmission the delay follows the chain; elsewhere it runs from now.
void delay_units(float count) {
  if (!key_chain_open()) {
    wait_until_us(monotonic_us() + std::llround(delay_us(count)));
    return;
  }
  KeyStep sent = key_step(space_step(count));
  wait_until_us(std::llround(sent.end_us));
}

void key_up() {
  key_line_up();
  close_key_chain();
}

void end_transmission() {
  finish_key_chain();
  key_up();
}

void lead_in_pulse() {
  close_key_chain();  // a transmit period starts from now
  send_and_wait(marks_step(keying_times.message_dot / lead_in_pulse_fraction, 0, 0),
                cursor_at(SendCursor::Part::lead_in_pause, 0));
  KeyStep pause = key_step(space_step(keying_times.lead_in_pause));
  hand_ahead(cursor_at(SendCursor::Part::identification, 0));
  wait_until_us(std::llround(pause.end_us));
}

// Ctrl+T: inside a transmission it follows the step being sent and keeps a
// letter gap before the next one, so the two cannot fuse.
void test_keying() {
  const KeyingTimes& t = keying_times;
  bool in_transmission = key_chain_open();
  float element_gap = in_transmission ? t.message_dot : 0;
  float letter_gap = in_transmission ? t.message_letter_base * t.letter_gap_factor : 0;
  KeyStep sent = key_step(marks_step(test_keying_dashes * t.identification_dash, element_gap,
                                     letter_gap));
  wait_until_us(std::llround(sent.last_up_us));
  if (!in_transmission) key_up();  // as at a period's end: the tone plays out, then PTT drops
}

void send_identification(const Text& text) {
  using Part = SendCursor::Part;
  size_t length = text.size();
  for (size_t i = 0; i < length; ++i) {
    char character = text[i];
    if (is_word_space(character)) {
      key_step(space_step(word_gap_dots * keying_times.identification_dot));
      hand_ahead(cursor_at(Part::identification, i + 1));
      input_step();
      continue;
    }
    int index = morse_index(character);
    if (index < 0) continue;
    const Text& code = morse_table.codes[index];
    for (size_t element = 0; element < code.size(); ++element) {
      SendCursor following = cursor_at(Part::identification, i);
      following.element = element + 1;
      send_and_wait(identification_element(code[element]), following);
      input_step();
    }
    key_step(identification_letter_gap());
    hand_ahead(cursor_at(Part::identification, i + 1));
    input_step();
  }
}

namespace {

// The word space after a whole pass, followed by the next pass ahead.
void send_pass_gap(size_t pass_length) {
  key_step(word_space_step());
  SendCursor following = cursor_at(SendCursor::Part::message, pass_length);
  following.pass_length = pass_length;
  following.pass_begun = following.pass_had_steps = following.pass_gap_done = true;
  hand_ahead(following);
  input_step();
}

}  // namespace

PassEnd send_message_pass(int64_t window_end_us) {
  KeyingTimes& t = keying_times;
  size_t length = operating.current_message.size();
  bool pass_begun = false;
  for (size_t position = 0; position < length; ++position) {
    const Text& message = operating.current_message;  // a handler may replace it
    char character = position < message.size() ? message[position] : '\0';
    arm_f8_trap();
    if (operating.f8_pressed) return PassEnd::f8;
    if (key_chain_open() && key_chain_end_us() >= static_cast<double>(window_end_us))
      return PassEnd::end_window;
    legend_mouse_check(true);
    SendCursor following = cursor_at(SendCursor::Part::message, position + 1);
    following.pass_length = length;
    following.pass_begun = following.pass_had_steps = true;
    if (is_word_space(character)) {
      Step gap = word_space_step();
      gap.front().pass_start = !pass_begun;
      pass_begun = true;
      key_step(std::move(gap));
      hand_ahead(following);
      input_step();
      continue;
    }
    int index = morse_index(character);
    if (index < 0) continue;
    Step letter = message_letter(morse_table.codes[index], t.letter_gap_factor);
    letter.front().pass_start = !pass_begun;
    pass_begun = true;
    following.letter_gap_factor = expected_letter_gap();
    send_and_wait(std::move(letter), following);
    t.letter_gap_factor = input_step() ? letter_gap_after_input : letter_gap_plain;
  }
  if (pass_begun && passes_spaced_by_words()) send_pass_gap(length);
  return PassEnd::complete;
}

void reset_letter_gap() { keying_times.letter_gap_factor = letter_gap_plain; }
