// The sender and the keying times. One generator turns a transmit period
// (the lead-in, the identification, the message passes) into steps of timed
// elements on the radio's key chain, each starting where the one before
// ended. The sender sends its steps one by one and runs a copy of the
// generator on to hand the chain some 100 ms ahead, so a late program thread
// cannot delay an edge. When the sender's next step is no longer the one
// made ahead (the message, the speed or the letter gap changed, Ctrl+T came
// between) it is made anew and those ahead are withdrawn, so a change still
// takes effect from the next letter.
#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <string_view>

#include "operation/operation.h"
#include "radio/radio.h"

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

Step message_letter(std::string_view code, float letter_gap_factor) {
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

// After a letter with the line entry or the time entry open, the next
// letter follows sooner.
float letter_gap_for(bool input_open) {
  return input_open ? letter_gap_after_input : letter_gap_plain;
}

// The letter-gap factor the input step after a letter will choose.
float expected_letter_gap() {
  return letter_gap_for(operating.line_entry_open || operating.time_entry_open);
}

// The one generator of a transmit period's steps: where the sending stands
// (the lead-in, the identification, then message passes) and what follows
// from there. The sender runs it one step at a time; the look-ahead runs a
// copy of it further.
struct SendCursor {
  enum class Part { lead_in_pulse, lead_in_pause, identification, message } part = Part::message;
  size_t index = 0;    // character of the identification, or position in the pass
  size_t element = 0;  // element of the identification's letter; its length: the letter gap
  size_t pass_length = 0;
  bool pass_begun = false;     // a step of the pass came already
  bool pass_gap_done = false;  // the word space after the pass (item 28 WORD)
  float letter_gap_factor = letter_gap_plain;  // for the next message letter
  bool operator==(const SendCursor&) const = default;
};

// A pass keeps the length its message had when it began; positions past
// the end of a shortened message read as empty and key nothing.
void start_pass(SendCursor& cursor) {
  cursor.part = SendCursor::Part::message;
  cursor.index = 0;
  cursor.pass_length = operating.current_message.size();
  cursor.pass_begun = false;
  cursor.pass_gap_done = false;
}

char pass_character(const SendCursor& cursor) {
  const Text& message = operating.current_message;
  return cursor.index < message.size() ? message[cursor.index] : '\0';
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

std::optional<Step> lead_in_step(SendCursor& cursor) {
  if (cursor.part == SendCursor::Part::lead_in_pulse) {
    cursor.part = SendCursor::Part::lead_in_pause;
    return marks_step(keying_times.message_dot / lead_in_pulse_fraction, 0, 0);
  }
  cursor.part = SendCursor::Part::identification;
  return space_step(keying_times.lead_in_pause);
}

std::optional<Step> identification_step(SendCursor& cursor) {
  const Text& text = operating.identification_text;
  while (cursor.index < text.size()) {
    char character = text[cursor.index];
    if (is_word_space(character)) {
      ++cursor.index;
      return space_step(word_gap_dots * keying_times.identification_dot);
    }
    std::string_view code = sender_code_of(character);
    if (code.empty()) {
      ++cursor.index;
      continue;
    }
    if (cursor.element < code.size()) return identification_element(code[cursor.element++]);
    ++cursor.index;
    cursor.element = 0;
    return identification_letter_gap();
  }
  return std::nullopt;
}

// One position of the pass: a letter, a word space, or nothing for a
// character without a code.
std::optional<Step> pass_position_step(SendCursor& cursor, char character) {
  ++cursor.index;
  if (is_word_space(character)) return first_of_pass(word_space_step(), cursor);
  std::string_view code = sender_code_of(character);
  if (code.empty()) return std::nullopt;
  Step letter = message_letter(code, cursor.letter_gap_factor);
  cursor.letter_gap_factor = expected_letter_gap();
  return first_of_pass(letter, cursor);
}

std::optional<Step> pass_gap_step(SendCursor& cursor) {
  if (!cursor.pass_begun || !passes_spaced_by_words() || cursor.pass_gap_done)
    return std::nullopt;
  cursor.pass_gap_done = true;
  return word_space_step();
}

// `from` becomes where the step was made: a pass's position, or the
// cursor as it was.
std::optional<Step> message_step(SendCursor& cursor, SendCursor& from) {
  for (;;) {
    from = cursor;
    if (cursor.index >= cursor.pass_length) {
      if (!cursor.pass_begun) return std::nullopt;  // the message keys nothing
      if (std::optional<Step> gap = pass_gap_step(cursor)) return gap;
      start_pass(cursor);
      continue;
    }
    if (std::optional<Step> step = pass_position_step(cursor, pass_character(cursor))) return step;
  }
}

std::optional<Step> next_step(SendCursor& cursor, SendCursor& from) {
  from = cursor;
  switch (cursor.part) {
    case SendCursor::Part::lead_in_pulse:
    case SendCursor::Part::lead_in_pause: return lead_in_step(cursor);
    case SendCursor::Part::identification:
      if (std::optional<Step> step = identification_step(cursor)) return step;
      start_pass(cursor);
      return message_step(cursor, from);
    case SendCursor::Part::message: return message_step(cursor, from);
  }
  return std::nullopt;
}

// What the generator reads besides the cursor; the letter-gap factor
// travels in the cursor.
struct StepSources {
  Text message;
  Text identification;
  KeyingTimes times;
  bool spaced_by_words = false;
  bool operator==(const StepSources&) const = default;
};

StepSources current_sources() {
  StepSources sources{operating.current_message, operating.identification_text, keying_times,
                      passes_spaced_by_words()};
  sources.times.letter_gap_factor = 0;
  return sources;
}

// The steps handed ahead: where each was made from and where it leads.
struct AheadStep {
  SendCursor from;
  SendCursor to;
};
struct LookAhead {
  std::deque<AheadStep> steps;
  SendCursor end;  // where the next step ahead is made from
  StepSources sources;
};

// Where the sender stands: the step it sends next is made from here.
SendCursor sending;
LookAhead ahead;

const bool sending_registered = resets_to_start(sending);
const bool ahead_registered = resets_to_start(ahead);

// The chain withdraws what is ahead on its own (another step, a period's end).
void forget_withdrawn_steps() {
  if (keyed_ahead_us() == 0) ahead.steps.clear();
}

// Whether the first step ahead was made from where the sender stands, out
// of what the generator would read now: then it is the sender's next step.
bool next_step_is_ahead() {
  forget_withdrawn_steps();
  return !ahead.steps.empty() && ahead.steps.front().from == sending &&
         ahead.sources == current_sources();
}

// Keeps the chain at least look_ahead_us ahead of the step just sent, going
// on from the steps still ahead, or from where the sender stands.
void hand_ahead() {
  forget_withdrawn_steps();
  if (ahead.steps.empty()) {
    ahead.end = sending;
    ahead.sources = current_sources();
  }
  while (key_chain_open() && keyed_ahead_us() < look_ahead_us) {
    SendCursor from;
    std::optional<Step> step = next_step(ahead.end, from);
    if (!step) return;
    key_ahead(std::move(*step));
    ahead.steps.push_back({from, ahead.end});
  }
}

// Sends the sender's next step, made by `make` from where it stands unless
// it is already ahead, hands on what follows and waits (serving trapped
// keys) until its last mark has ended. Nothing when `make` makes nothing.
template <class Make>
std::optional<KeyStep> send_next(Make make) {
  sending.letter_gap_factor = keying_times.letter_gap_factor;
  KeyStep sent;
  if (next_step_is_ahead()) {
    sending = ahead.steps.front().to;
    ahead.steps.pop_front();
    sent = take_ahead();
  } else {
    std::optional<Step> step = make(sending);
    if (!step) return std::nullopt;
    sent = key_step(std::move(*step));
  }
  hand_ahead();
  if (sent.last_up_us > sent.start_us) wait_until_us(std::llround(sent.last_up_us));
  return sent;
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
  sending = SendCursor{SendCursor::Part::lead_in_pulse};
  send_next(lead_in_step);
  std::optional<KeyStep> pause = send_next(lead_in_step);
  wait_until_us(std::llround(pause->end_us));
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

void send_identification() {
  while (send_next(identification_step)) input_step();
}

PassEnd send_message_pass(int64_t window_end_us) {
  start_pass(sending);
  while (sending.index < sending.pass_length) {
    char character = pass_character(sending);  // a handler below may replace the message
    arm_f8_trap();
    if (operating.f8_pressed) return PassEnd::f8;
    if (key_chain_open() && key_chain_end_us() >= static_cast<double>(window_end_us))
      return PassEnd::end_window;
    legend_mouse_check(true);
    auto position = [character](SendCursor& cursor) {
      return pass_position_step(cursor, character);
    };
    if (!send_next(position)) continue;
    bool input_served = input_step();
    if (!is_word_space(character)) keying_times.letter_gap_factor = letter_gap_for(input_served);
  }
  if (send_next(pass_gap_step)) input_step();
  return PassEnd::complete;
}

void reset_letter_gap() { keying_times.letter_gap_factor = letter_gap_plain; }
