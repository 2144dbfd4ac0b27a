// The period sequencer: the start question, the first message, the wait for
// the start, and transmit and receive periods on the shared clock grid.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "operation/operation.h"
#include "planner/planner.h"
#include "radio/radio.h"
#include "schedules/schedules.h"

namespace {

// Runs a contact as a chain of phases: the start question, the first message, the wait for the
// start, then transmit and receive periods in turn. Each phase function loops until its phase is
// over and returns a Next value, which run_periods uses to call the following one. The phases
// share their state through `operating`, which key handlers and entries change while a loop runs.
// Period changes come from F8 or the clock: clock_tick stores the clock phase, and the pure rules
// further down compare it with a ten-minute grid, so a tick has to come before each such test.
constexpr float latest_tx_start_s = 86390;  // later stamps become 0 (midnight)
constexpr float end_guard_s = 7;            // a transmit period runs at least this long
constexpr float seconds_per_day = 86400;
constexpr float beep_accumulator_limit = 50000000;
constexpr float sked_receive_delay_units = 50000;
constexpr int32_t qrt_window_hhmmss = 1100;
constexpr int minute_beep_hz = 600;

bool no_entry_open() { return !operating.line_entry_open && !operating.time_entry_open; }

// The loop that acts on F8 takes its press.
bool take_f8_press() {
  // Reading the flag also clears it, so one press changes the period once.
  bool pressed = operating.f8_pressed;
  operating.f8_pressed = false;
  return pressed;
}

void refresh_clock(const ClockReading& now) {
  if (show_keying_fault()) write_fault_record("KEYING FAULT: " + keying_fault());
  if (now.time != operating_screen.clock_shown) show_operating_clock(now.time);
}

void print_message_line(const Text& text) {
  set_colour(palette::yellow);
  print_at(3, 11, text);
  set_colour(palette::light_grey);
}

void print_select_lines() {
  print_at(3, 11, "SELECT FIRST MESSAGE!!! (F1) ");
  print_at(4, 11, "or change background colour (arrow up/dwn) NOW!");
}

void minute_end_signal() {
  sound(minute_beep_hz, 3);
  sound(pause_hz, 1);
  sound(minute_beep_hz, 1);
  sound(pause_hz, 1);
  sound(minute_beep_hz, 3);
}

void sked_alarm_pass(const ClockReading& now) {
  sound(400, 2);
  sound(800, 2);
  sound(1600, 2);
  sound(pause_hz, 6);
  // The colour steps with the clock through 4 to 13: at second 37 it is 7 + 4 = 11.
  set_colour(now.time.seconds % 10 + 4);
  print_at(14, 50, "HIT SPACEBAR!");
  set_colour(palette::light_grey);
}

// The operator's keys of the waiting and receive loops.
void loop_key(const Text& key) {
  // Callers pass the key upper-cased, so "l" works too, and call this only with no entry open,
  // since keys then belong to the entry.
  if (key == extended_key(scan::pg_up)) open_time_entry();
  else if (key == extended_key(scan::insert)) open_schedule_editor();
  else if (key == "L") open_received_entry();
}

// The three transmit values lead to the same function but differ in bookkeeping: a start from
// waiting sets the period number to 1, and one from F8 keeps the earlier start stamps.
enum class Next { waiting, transmit_from_waiting, transmit_from_clock, transmit_from_f8,
                  receive_period, receive_loop };

// Used when reception begins from the waiting loop, by F8 or at the sked time. It goes straight to
// the receive loop and does itself what is needed of receive_period, with the contact's start time
// taken from the clock on the screen.
Next enter_receive_without_boundary() {
  OperatingState& op = operating;
  op.sked_alarm = false;
  op.period_number = 1;
  redraw_operating_screen();
  op.contact_start_time = operating_screen.clock_shown;
  op.period_state = PeriodState::receive;
  show_period_label();
  install_key_handlers();  // an entry that F8 closed left the function keys off
  return Next::receive_loop;
}

// ---------------------------------------------------------------- start
Next first_message_loop();

// Asks who starts. Y makes this station the starter and every other key the partner. With a sked
// line the message is built from the two calls and waiting begins at once; without one, Insert
// opens the editor and the question is asked again, now possibly with a sked line.
Next start_question() {
  OperatingState& op = operating;
  for (;;) {
    op.f8_pressed = false;
    cls();
    set_colour(palette::light_grey, op.background_colour);
    redraw_operating_screen();
    print_at(3, 11, "DO I START? (Y/*)");
    if (op.sked_line.empty()) print_at(4, 11, "or hit Insert key to get sked from sked editor!");
    mouse_show();
    Text key;
    while (key.empty()) {
      key = upper_cased(poll_key());
      MouseReport click = mouse_poll(operating_cells());
      if (click.buttons != 1) continue;
      // The question is printed from column 11, so its "Y" stands in column 11 + 13 = 24 and its
      // "*" in column 26. A click on either acts as the key.
      if (click.row == 3 && click.column == 24) key = "Y";
      else if (click.row == 3 && click.column == 26) key = "N";
      else if (click.column >= 74 && click.column <= 79) key = extended_key(scan::insert);
    }
    op.starter = key == "Y" ? Starter::this_station : Starter::partner;
    mouse_hide();
    redraw_operating_screen();
    if (!op.sked_line.empty()) {
      op.calls_text = op.partner_call + " " + op.my_call;
      op.current_message = op.calls_text;
      // The question is 17 characters long; blanking it keeps its tail from showing behind a
      // shorter message.
      print_at(3, 11, Text(17, ' '));
      print_message_line(op.current_message);
      op.period_state = PeriodState::waiting;
      install_key_handlers();
      mouse_show();
      return Next::waiting;
    }
    if (key == extended_key(scan::insert)) {
      op.starter = Starter::not_chosen;
      open_schedule_editor();
      continue;
    }
    print_select_lines();
    install_key_handlers();
    mouse_show();
    legend_mouse_check(false);
    if (op.current_message.empty()) return first_message_loop();
    op.period_state = PeriodState::waiting;
    return Next::waiting;
  }
}

// A step past either end beeps and leaves the colour where it was: 15 + 1 is clamped back to 15.
// The redraw covers the whole screen, so the select lines are printed again after it.
void change_background(int step) {
  OperatingState& op = operating;
  int colour = op.background_colour + step;
  if (colour < 0 || colour > 15) beep();
  op.background_colour = static_cast<int16_t>(std::clamp(colour, 0, 15));
  set_colour(palette::light_grey, op.background_colour);
  redraw_operating_screen();
  print_select_lines();
  install_key_handlers();
  legend_mouse_check(false);
}

// The way out is a message that is no longer empty. The loop does not set one itself; it comes
// from the handlers and entries that run during its calls.
Next first_message_loop() {
  OperatingState& op = operating;
  for (;;) {
    input_step();
    refresh_clock(read_clock(ClockNeed::seconds));
    if (op.sked_start_time) {
      // This counts passes of the loop, not time. With a dot of 1624 the sum first exceeds
      // 50,000,000 on pass 30,789.
      op.beep_accumulator += keying_times.identification_dot;
      if (op.beep_accumulator > beep_accumulator_limit) {
        beep();
        op.beep_accumulator = 0;
      }
    }
    if (no_entry_open()) {
      Text key = poll_key();
      if (key == extended_key(scan::up)) change_background(+1);
      else if (key == extended_key(scan::down)) change_background(-1);
      else if (key == extended_key(scan::pg_up)) open_time_entry();
      else if (key == extended_key(scan::insert)) open_schedule_editor();
    }
    legend_mouse_check(false);
    if (!op.current_message.empty()) {
      op.period_state = PeriodState::waiting;
      return Next::waiting;
    }
  }
}

// ---------------------------------------------------------------- waiting
Next waiting_loop() {
  OperatingState& op = operating;
  std::optional<ClockTime> minute_updated;
  for (;;) {
    show_period_label();
    compute_warning_time();
    legend_mouse_check(false);
    input_step();
    arm_f8_trap();
    if (take_f8_press()) {
      if (this_station_starts()) return Next::transmit_from_waiting;
      return enter_receive_without_boundary();
    }
    arm_ctrl_r_trap();
    ClockReading now = read_clock(ClockNeed::seconds);
    refresh_clock(now);
    // The times are equal for one second only, so the alarm is latched here and sounds on each
    // pass until the space bar or the start of a period clears it.
    if (now.time == op.warning_time) op.sked_alarm = true;
    if (now.time == op.sked_start_time && now.date == op.sked_date) {
      if (this_station_starts()) {
        op.sked_alarm = false;
        return Next::transmit_from_waiting;
      }
      // The wait moves the clock on before receive_loop looks for a boundary. A sked at 12:00:00
      // falls on one, and a look within that same second would start a transmission in place of
      // reception.
      delay_units(keying_times.unit_scale * sked_receive_delay_units);
      return enter_receive_without_boundary();
    }
    // Once a minute; the path and the shower move slowly.
    if (now.time.seconds == 0 && now.time != minute_updated) {
      // The loop can pass many times within second 0. Remembering the full time lets the first
      // pass update the box and the rest skip it, while the next minute differs again.
      minute_updated = now.time;
      update_partner_box();
    }
    if (op.sked_alarm) sked_alarm_pass(now);
    if (no_entry_open()) {
      Text key = upper_cased(poll_key());
      if (key == " ") {
        op.sked_alarm = false;
        schedule_alarm_sound();
        print_at(14, 50, Text(17, ' '));
      } else {
        loop_key(key);
      }
    }
  }
}

// ---------------------------------------------------------------- transmit
// Where the pass must stop at the latest: the close of the first end window
// that closes after the pass begins (where the chain stands, past the
// reading's time) and in which the pass's end could end the period, on the
// keying time base; none with the auto sequencer off.
int64_t window_end_us(const ClockReading& now) {
  const OperatingState& op = operating;
  if (op.manual_mode) return no_window_end;
  // The pass begins where the elements already queued end, which may be after the reading. With
  // two-minute periods begun at 0 s, a reading at 110 s and a queue ending 2 s later, the pass
  // starts at 112 s, the window closes at 125 s, and the result is the reading's monotonic time
  // plus 15 s.
  double pass_start_after_s = (key_chain_end_us() - static_cast<double>(now.monotonic_us)) / 1e6;
  float close_s = next_window_close_s(op.period_length,
                                      store32(now.seconds_since_midnight + pass_start_after_s),
                                      op.tx_start_seconds);
  if (std::isinf(close_s)) return no_window_end;
  return now.monotonic_us + std::llround((close_s - now.seconds_since_midnight) * 1e6);
}

// After a pass: whether the transmit period ends, at an end window the pass
// ended in or one it reached the close of. `now` becomes this pass's reading.
bool period_end_check(PassEnd pass, ClockReading& now) {
  OperatingState& op = operating;
  now = read_clock(ClockNeed::fractions);
  // The tick comes first because the window test below reads the clock phase it stores.
  clock_tick(now);
  // A pass stopped at the window's close needs no further test, as window_end_us has already
  // allowed for the guard and for manual mode.
  if (pass != PassEnd::end_window) {
    // The window after the boundary that began this period must not end it. A period begun at 120
    // s with a short pass ending at 123 s is inside that window, but only 3 s old, so it goes on.
    if (within_end_guard(now.seconds_since_midnight, op.tx_start_seconds)) return false;
    if (op.manual_mode) return false;
    if (!in_period_end_window(op.period_length, op.clock_phase, now.time.seconds)) return false;
  }
  end_transmission();  // nothing handed ahead may key during the end signal
  if (op.period_length == PeriodLength::one_minute) minute_end_signal();
  return true;
}

Next transmit_period(Next how) {
  OperatingState& op = operating;
  // After F8 the stamps of the previous transmit period stay, and the guard and the end windows
  // are reckoned from them.
  if (how != Next::transmit_from_f8) {
    float now_s = seconds_since_midnight();
    op.tx_start_seconds = transmit_start_stamp(now_s);
    op.period_start_seconds = now_s;
  }
  op.period_state = PeriodState::transmit;
  op.sked_alarm = false;
  // One number covers a period of each station. If this station starts, the number advances here,
  // as its transmission opens the pair; otherwise it advances when the transmission ends.
  if (this_station_starts())
    op.period_number = how == Next::transmit_from_waiting ? 1 : op.period_number + 1;
  mouse_hide();
  redraw_operating_screen();
  if (op.period_length == PeriodLength::one_minute) sound(minute_beep_hz, 3);
  show_period_label();
  print_message_line(op.current_message);
  mouse_show();
  op.sent_text = op.current_message;
  // This reading anchors the first pass's window end. period_end_check replaces it after each
  // pass, so clock time and monotonic time come from the same moment.
  ClockReading clock = read_clock(ClockNeed::fractions);
  op.tx_start_time = clock.time;
  read_rig_frequency_now();
  show_rig_frequency();
  // The sender hands elements ahead in this order: lead-in, identification, passes. Keep it, or
  // what was handed ahead no longer fits what is sent.
  lead_in_pulse();
  show_tone_state();
  send_identification();
  if (no_entry_open() && upper_cased(poll_key()) == "E") request_exit();
  for (;;) {
    PassEnd pass = send_message_pass(window_end_us(clock));
    show_tone_state();
    if (pass == PassEnd::f8) {
      end_transmission();
      // Without this, receive_loop would take the same press and go straight back to transmitting.
      op.f8_pressed = false;
      if (op.log_enabled.on()) write_period_record();
      return Next::receive_period;
    }
    if (period_end_check(pass, clock)) {
      op.period_start_seconds = seconds_since_midnight();
      if (op.log_enabled.on()) write_period_record();
      // The partner's period opened this pair and ours closes it, so the next reception gets a new
      // number.
      if (!this_station_starts()) ++op.period_number;
      op.sent_text.clear();
      op.received_text.clear();
      return Next::receive_period;
    }
    // A key typed into an open entry is the entry's, not lost between passes.
    if (no_entry_open() && upper_cased(poll_key()) == "L") open_received_entry();
  }
}

// ---------------------------------------------------------------- receive
// A receive pass looks at the clock's fractions only for the progress bar.
ClockReading read_receive_clock() {
  return read_clock(progress_bar_shown() ? ClockNeed::fractions : ClockNeed::seconds);
}

bool boundary_now(const ClockReading& now) {
  // The tick also runs in manual mode, where it keeps the clock and progress bar going although no
  // boundary counts.
  clock_tick(now);
  return !operating.manual_mode && is_period_boundary(operating.period_length,
                                                          operating.clock_phase);
}

Next receive_period() {
  OperatingState& op = operating;
  key_up();  // the transmission is over, whatever ended it
  op.period_state = PeriodState::receive;
  mouse_hide();
  redraw_operating_screen();
  print_message_line("[current message: " + op.current_message + "]");
  show_tone_state();
  mouse_show();
  ClockReading now = read_receive_clock();
  if (boundary_now(now)) return Next::transmit_from_clock;
  // The closing time is looked at once per receive period, on entry, so it never cuts a
  // transmission short.
  if (qrt_time_passed(op.qrt_time, now.time)) request_exit();
  install_receive_handlers();
  return Next::receive_loop;
}

Next receive_loop() {
  OperatingState& op = operating;
  for (;;) {
    show_period_label();
    legend_mouse_check(false);
    input_step();
    if (no_entry_open()) loop_key(upper_cased(poll_key()));
    arm_f8_trap();
    if (take_f8_press()) {
      // transmit_period adds one for the starter; taking one off first leaves the number
      // unchanged, and F8 resumes the same pair.
      if (this_station_starts()) --op.period_number;
      return Next::transmit_from_f8;
    }
    if (boundary_now(read_receive_clock())) return Next::transmit_from_clock;
  }
}

// Phases return here instead of calling the next period, so the stack does not grow however many
// periods a contact takes.
[[noreturn]] void run_periods(Next next) {
  for (;;) {
    switch (next) {
      case Next::waiting: next = waiting_loop(); break;
      case Next::transmit_from_waiting:
      case Next::transmit_from_clock:
      case Next::transmit_from_f8: next = transmit_period(next); break;
      case Next::receive_period: next = receive_period(); break;
      case Next::receive_loop: next = receive_loop(); break;
    }
  }
}

void switch_operating_mode() {
  if (display_is_vga()) set_mode(ScreenMode::ega640);
  else if (display_is_cga()) set_mode(ScreenMode::text);
  set_colour(palette::light_grey, palette::blue);
}

}  // namespace

// ---------------------------------------------------------------- pure rules
int16_t clock_phase_of(int minutes, int seconds) {
  // The last digit of the minutes times 100, plus the seconds: 47 minutes 30 seconds gives 730.
  return static_cast<int16_t>(minutes % 10 * 100 + seconds);
}

namespace {
struct PeriodGrid {
  PeriodLength length;
  // In clock phase form, so 230 means 2 minutes 30 seconds, not 230 seconds. Keep them ascending:
  // next_window_close_s returns the first match.
  std::vector<int16_t> boundaries;
};
const std::vector<PeriodGrid> period_grids = {
    {PeriodLength::one_minute, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900}},
    {PeriodLength::two_minutes, {0, 200, 400, 600, 800}},
    {PeriodLength::two_and_a_half_minutes, {0, 230, 500, 730}},
    {PeriodLength::five_minutes, {0, 500}},
};
// The window's last moment is past the guard, on the clock's seconds since
// midnight (the guard's own), so some pass end in it could end the period.
bool window_outlasts_guard(float close_s, float tx_start_s) {
  // The close may lie past midnight, so it is brought back into the day first. For a start at
  // 86280 s, a close at 86405 s becomes 5 s and the difference is negative, which counts as past
  // the guard, as in within_end_guard.
  float elapsed_s = std::fmod(close_s, seconds_per_day) - tx_start_s;
  return elapsed_s <= 0 || elapsed_s > end_guard_s;
}

const std::vector<int16_t>& boundaries_of(PeriodLength length) {
  // A length without a grid gets this empty list: no boundary ever matches and no window closes.
  // It is static because a reference to it is returned.
  static const std::vector<int16_t> none;
  for (const PeriodGrid& grid : period_grids)
    if (grid.length == length) return grid.boundaries;
  return none;
}
}  // namespace

bool is_period_boundary(PeriodLength length, int16_t clock_phase) {
  // A boundary matches for its one second only, so a loop held up throughout that second waits for
  // the next one.
  for (int16_t boundary : boundaries_of(length))
    if (clock_phase == boundary) return true;
  return false;
}

// The window runs from 1 to 4 seconds after a boundary. It leaves out the boundary second itself,
// in which the receive period that follows would turn back into a transmission at once.
bool in_period_end_window(PeriodLength length, int16_t clock_phase, int seconds) {
  if (length == PeriodLength::one_minute) return seconds >= 1 && seconds <= 4;
  for (int16_t boundary : boundaries_of(length))
    if (clock_phase >= boundary + 1 && clock_phase <= boundary + 4) return true;
  return false;
}

// Finds the first window close after `now_s` that the guard allows. For two-and-a-half-minute
// periods and 700 s, the cycle starts at 600 s, boundary 230 is 150 s into it, and the close is
// 600 + 150 + 5 = 755 s. Past midnight the result runs on above 86400, so the caller can subtract
// its reading.
float next_window_close_s(PeriodLength length, float now_s, float tx_start_s) {
  constexpr float window_close_after_boundary_s = 5;
  constexpr float ten_minutes_s = 600, minute_s = 60;
  std::vector<float> closes;  // within ten minutes
  if (length == PeriodLength::one_minute) {
    for (int minute = 0; minute < 10; ++minute) closes.push_back(minute * minute_s);
  } else {
    for (int16_t boundary : boundaries_of(length))
      closes.push_back(boundary / 100 * minute_s + boundary % 100);
  }
  // The search below has no other end when there is nothing to find.
  if (closes.empty()) return std::numeric_limits<float>::infinity();
  float cycle_start_s = std::floor(now_s / ten_minutes_s) * ten_minutes_s;
  for (float cycle_s = cycle_start_s;; cycle_s += ten_minutes_s)
    for (float close : closes) {
      float close_s = cycle_s + close + window_close_after_boundary_s;
      if (close_s > now_s && window_outlasts_guard(close_s, tx_start_s)) return close_s;
    }
}

float transmit_start_stamp(float now_s) { return now_s > latest_tx_start_s ? 0 : now_s; }

bool within_end_guard(float now_s, float tx_start_s) {
  // Both limits are exclusive. A period that runs over midnight gives a negative difference and
  // counts as past the guard.
  float elapsed_s = now_s - tx_start_s;
  return elapsed_s > 0 && elapsed_s < end_guard_s;
}


bool qrt_time_passed(std::optional<ClockTime> qrt_time, ClockTime now) {
  if (!qrt_time) return false;
  int32_t qrt = hhmmss_number(*qrt_time), now_hhmmss = hhmmss_number(now);
  // The window is added to the time written as digits, 1100 being 11 minutes. For 21:30:00 the
  // answer is true from 21:30:01 to 21:40:59, so a start of the program much later in the evening
  // is not ended by it.
  return qrt < now_hhmmss && !(qrt + qrt_window_hhmmss <= now_hhmmss);
}

// ---------------------------------------------------------------- entry points
void clock_tick(const ClockReading& now) {
  operating.clock_phase = clock_phase_of(now.time.minutes, now.time.seconds);
  refresh_clock(now);
  update_progress_bar(now.seconds_since_midnight);
}

void run_operation() {
  OperatingState& op = operating;
  shower.shower_name.clear();
  mouse_hide();
  operating_setup();
  compute_sked_date();
  switch_operating_mode();
  start_reception();
  define_ctrl_keys();
  operation_traps(true);
  open_keying_port();
  recompute_timing();
  apply_identification_rule();
  build_messages();
  op.period_state = PeriodState::choosing_message;
  reset_letter_gap();
  // The locator planning hands over: never the own one, whatever the settings now say.
  if (is_own_locator(partner.partner_locator)) partner.partner_locator.clear();
  // Set after the own locator has been dropped, so that one never counts as the partner's.
  op.partner_locator_known = !partner.partner_locator.empty();
  // Left empty so that start_question goes on to the first message loop unless a sked or a handler
  // supplies a message.
  op.current_message.clear();
  run_periods(start_question());
}

void restore_operating_screen() {
  OperatingState& op = operating;
  set_colour(palette::light_grey, op.background_colour);
  recompute_timing();
  operating_screen.star_field_drawn = false;
  redraw_operating_screen();
  show_period_label();
  // The period state decides which lines return to the screen. It is only read here, so the
  // running phase carries on unchanged.
  switch (op.period_state) {
    case PeriodState::not_operating: break;
    case PeriodState::choosing_message: print_select_lines(); break;
    case PeriodState::waiting: print_message_line(op.current_message); break;
    case PeriodState::receive:
      set_colour(palette::green);
      print_at(1, 2, "RECEIVE PERIOD");
      print_message_line(op.current_message);
      break;
    case PeriodState::transmit:
      set_colour(palette::light_red);
      print_at(1, 2, transmit_period_label());
      print_message_line(op.current_message);
      break;
  }
  show_received_lines();
  set_colour(palette::light_grey);
}

void restart_operation() {
  OperatingState& op = operating;
  key_up();
  clear_keying_fault();
  stop_reception();
  // Written before the contact's fields are cleared below, and only if an operation was under way.
  if (op.log_enabled.on() && op.period_state != PeriodState::not_operating) write_restart_record();
  op.sked_line.clear();
  op.partner_call.clear();
  op.sked_frequency.clear();
  op.rig_frequency_hz.reset();
  op.rig_fault.clear();
  // The settings are read again: a fault after this is new.
  operating_screen.tone_fault_told.clear();
  operating_screen.rig_fault_told.clear();
  op.starter = Starter::not_chosen;
  op.sked_start_time.reset();
  op.sked_alarm = false;  // it warned of the start just cleared
  op.qrt_time.reset();
  op.partner_locator_known = false;
  partner.partner_locator.clear();
  shower.shower_name.clear();
  clear_path_figures();
  op.report.clear();
  op.message_key = MessageKey::calls;
  op.line_entry_open = false;
  op.time_entry_open = false;
  op.period_state = PeriodState::not_operating;
  operation_traps(false);
  operating_screen.star_field_drawn = false;
  mouse_hide();
  cls();
  set_colour(palette::black, palette::black);
  restart();
}
