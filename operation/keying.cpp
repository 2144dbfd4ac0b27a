// The two senders and the keying times. Every edge is an absolute deadline
// on the monotonic clock, chained from the previous edge's deadline; the
// keyer thread in console/ executes them, so screen work between letters
// can never stretch an element.
#include <algorithm>
#include <cmath>

#include "operation/operation.h"

KeyingTimes keying_times;

namespace {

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

// Where the next letter of a transmission starts. A transmission begins
// from "now"; later letters follow the previous one's end deadline even
// when input work ran past it, so the grid of the period is kept.
struct EdgeChain {
  bool open = false;
  double next_us = 0;
};
EdgeChain chain;

double chain_start_us() {
  if (!chain.open) {
    chain.open = true;
    chain.next_us = static_cast<double>(monotonic_us());
  }
  return chain.next_us;
}

int64_t deadline(double at_us) { return std::llround(at_us); }

// Keys the elements from the chain's deadline, each followed by the gap
// (none when 0), and waits, serving trapped keys, until the last one has
// gone up; the chain moves on by the trailing delay (none when 0).
void key_elements(const std::vector<float>& element_units, float gap_units,
                  float trailing_units) {
  std::vector<KeyEdge> edges;
  double at_us = chain_start_us();
  double last_up_us = at_us;
  for (float units : element_units) {
    edges.push_back({deadline(at_us), true});
    at_us += delay_us(units);
    edges.push_back({deadline(at_us), false});
    last_up_us = at_us;
    if (gap_units > 0) at_us += delay_us(gap_units);
  }
  if (trailing_units > 0) at_us += delay_us(trailing_units);
  chain.next_us = at_us;
  queue_key_edges(edges);
  wait_until_us(deadline(last_up_us));
}

void advance_chain(float units) { chain.next_us = chain_start_us() + delay_us(units); }

std::vector<float> element_lengths(const Text& code, float dot, float dash) {
  std::vector<float> lengths;
  for (char element : code) lengths.push_back(element == '.' ? dot : dash);
  return lengths;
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
  keying_times = keying_times_for(settings.ms_speed, settings.id_speed,
                                  settings.timing_calibration, keying_times.letter_gap_factor);
  set_tone_message_dot_us(delay_us(keying_times.message_dot));
  if (operating.current_message.empty()) return;
  set_colour(palette::yellow);
  locate(8, 11);
  print_number(settings.ms_speed);
  set_colour(palette::light_grey);
}

// Inside a transmission the delay follows the chain; elsewhere it runs from now.
void delay_units(float count) {
  if (!chain.open) {
    wait_until_us(monotonic_us() + deadline(delay_us(count)));
    return;
  }
  chain.next_us += delay_us(count);
  wait_until_us(deadline(chain.next_us));
}

void key_up() {
  end_keying();
  chain.open = false;
}

void lead_in_pulse() {
  chain.open = false;  // a transmit period starts from now
  key_elements({keying_times.message_dot / lead_in_pulse_fraction}, 0, 0);
  delay_units(keying_times.lead_in_pause);
}

// Ctrl+T: inside a transmission it follows the letter being sent and keeps
// a letter gap before the next one, so the two cannot fuse.
void test_keying() {
  const KeyingTimes& t = keying_times;
  bool in_transmission = chain.open;
  float element_gap = in_transmission ? t.message_dot : 0;
  float letter_gap = in_transmission ? t.message_letter_base * t.letter_gap_factor : 0;
  key_elements({test_keying_dashes * t.identification_dash}, element_gap, letter_gap);
  chain.open = in_transmission;
}

bool input_step() {
  if (operating.entry_mode == 1) {
    entry_step();
    highlight_legend();
    return true;
  }
  if (operating.time_entry_open == 1) {
    time_entry_step();
    return true;
  }
  return false;
}

void send_identification(const Text& text) {
  const KeyingTimes& t = keying_times;
  size_t length = text.size();
  for (size_t i = 0; i < length; ++i) {
    char character = text[i];
    if (is_word_space(character)) {
      advance_chain(word_gap_dots * t.identification_dot);
      input_step();
      continue;
    }
    int index = morse_index(character);
    if (index < 0) continue;
    for (char element : morse_table.codes[index]) {
      float units = element == '.' ? t.identification_dot : t.identification_dash;
      key_elements({units}, t.identification_dot, 0);
      input_step();
    }
    advance_chain(identification_letter_gap_dots * t.identification_dot);
    input_step();
  }
}

bool send_message_pass() {
  KeyingTimes& t = keying_times;
  size_t length = operating.current_message.size();
  for (size_t position = 0; position < length; ++position) {
    const Text& message = operating.current_message;  // a handler may replace it
    char character = position < message.size() ? message[position] : '\0';
    arm_f8_trap();
    if (operating.f8_flag != 0) return false;
    legend_mouse_check(true);
    if (is_word_space(character)) {
      advance_chain(word_gap_dots * t.message_dot);
      input_step();
      continue;
    }
    int index = morse_index(character);
    if (index < 0) continue;
    key_elements(element_lengths(morse_table.codes[index], t.message_dot, t.message_dash),
                 t.message_dot, t.message_letter_base * t.letter_gap_factor);
    t.letter_gap_factor = input_step() ? letter_gap_after_input : letter_gap_plain;
  }
  return true;
}

void reset_letter_gap() { keying_times.letter_gap_factor = letter_gap_plain; }
