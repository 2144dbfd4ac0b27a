// The operator's commands on the operating screen: the function keys, the
// Ctrl keys, PgUp, Insert and "L", by key and by click on the legend.
#include "operation/operation.h"
#include "planner/planner.h"
#include "radio/radio.h"
#include "schedules/schedules.h"
#include "showers/showers.h"

namespace {

constexpr int f8_trap = 8;
constexpr int scan_r = 19, scan_t = 20;
constexpr int lock_states[] = {shift::none, shift::num_lock, shift::caps_lock,
                               shift::num_lock | shift::caps_lock};
// User keys: Ctrl+R and Ctrl+T under every lock state. Esc holds 21-24
// (shell); the console's user keys end at 25, so Ctrl+T's last state takes
// 14, a number the program's cursor keys would have but never use.
constexpr int ctrl_r_traps[] = {15, 16, 17, 18};
constexpr int ctrl_t_traps[] = {19, 20, 25, 26};

void blank_at(int row, int column, int width) { print_at(row, column, Text(width, ' ')); }

void prompt_at(int row, int column, const Text& prompt) {
  set_colour(palette::light_cyan);
  print_at(row, column, prompt);
}

bool transmitting() { return operating.period_state == PeriodState::transmit; }

void traps(const int (&numbers)[4], bool on) {
  for (int n : numbers) on ? key_trap_on(n) : key_trap_off(n);
}

// F1-F7, F9 and F10; F8 stays on.
void message_key_traps(bool on) {
  // F8 stays live while received text is typed, and xmit_rcv_key leaves that entry open, so the
  // operator can switch over without losing the line.
  for (int n = 1; n <= 10; ++n)
    if (n != f8_trap) on ? key_trap_on(n) : key_trap_off(n);
}

// A new call starts a new contact: the locator, shower, report and path figures of the partner
// before are cleared ahead of the entry, or they would go with the new call.
void calls_key() {
  OperatingState& op = operating;
  mouse_hide();
  op.message_key = MessageKey::calls;
  blank_at(5, 1, 44);
  prompt_at(5, 2, "CALL:?");
  op.partner_locator_known = false;
  partner.partner_locator.clear();
  shower.shower_name.clear();
  op.report.clear();
  clear_path_figures();
  open_line_entry(5, 9, 20);
  function_key_traps(false);
  highlight_legend();
}

// F2 and F3 need a partner; without one the bell is all.
bool partner_known() {
  if (!operating.partner_call.empty()) return true;
  beep();
  mouse_show();
  return false;
}

void report_key() {
  mouse_hide();
  operating.message_key = MessageKey::report;
  if (!partner_known()) return;
  function_key_traps(false);
  blank_at(5, 2, 39);
  prompt_at(5, 2, "REPORT:?");
  open_line_entry(5, 11, 11);
  highlight_legend();
  show_period_label();
}

void roger_report_key() {
  OperatingState& op = operating;
  mouse_hide();
  if (!op.report.empty()) reset_legend();
  op.message_key = MessageKey::roger_report;
  if (!partner_known()) return;
  // With a report already known the message is built and finished at once; without one the same
  // key opens the entry for it.
  if (!op.report.empty()) {
    set_roger_report_message();
    finish_message();
    highlight_legend();
    return;
  }
  open_line_entry(5, 11, 11);
  blank_at(5, 2, 36);
  prompt_at(5, 2, "REPORT:?");
  set_roger_report_message();
  highlight_legend();
}

void fixed_message(MessageKey key, const Text& message) {
  mouse_hide();
  reset_legend();
  operating.message_key = key;
  operating.current_message = message;
  finish_message();
  highlight_legend();
  mouse_show();
}

void rogers_key() {
  fixed_message(MessageKey::rogers, operating.long_roger + operating.own_suffix);
}
void final_key() { fixed_message(MessageKey::final, operating.final_message); }
void cq_key() { fixed_message(MessageKey::cq, operating.cq_message); }

void text_key() {
  mouse_hide();
  operating.message_key = MessageKey::text;
  function_key_traps(false);
  prompt_at(5, 2, "INPUT TEXT:");
  open_line_entry(5, 14, 54);
  highlight_legend();
  show_period_label();
}

void xmit_rcv_key() {
  clear_keying_fault();  // the operator acts: keying is tried again
  operating.f8_pressed = true;
  // An unfinished call, report or setting is given up on F8, but a line of received text goes on.
  if (operating.message_key != MessageKey::received_text) operating.line_entry_open = false;
}

void speed_key() {
  mouse_hide();
  operating.message_key = MessageKey::speed;
  function_key_traps(false);
  prompt_at(8, 42, "set speed:");
  open_line_entry(8, 53, 55);
  highlight_legend();
}

void locator_key() {
  mouse_hide();
  operating.message_key = MessageKey::locator;
  function_key_traps(false);
  prompt_at(8, 42, "set locator:");
  open_line_entry(8, 56, 60);
  highlight_legend();
}

// Indexed by key number less one, so F1 is entry 0. legend_cells uses the same numbers, and a
// click runs the same handler; a change of order here moves both.
constexpr TrapHandler function_key_handlers[10] = {calls_key, report_key, roger_report_key,
                                                   rogers_key, final_key, cq_key, text_key,
                                                   xmit_rcv_key, speed_key, locator_key};

void install_function_key(int number) {
  // The handler is set before the trap is turned on, so an early press finds it. A number outside
  // 1 to 10 would read past the table.
  on_key_trap(number, function_key_handlers[number - 1]);
  key_trap_on(number);
}

void install_ctrl_t() {
  for (int n : ctrl_t_traps) {
    on_key_trap(n, test_keying);
    key_trap_on(n);
  }
}

// The legend cells of row 20-22: first and last column of each key.
struct LegendCell {
  int first_column, last_column;
  int key;  // 1-10 the F keys, else one of the two below
};
constexpr int pg_up_cell = 73, insert_cell = 82;
constexpr LegendCell legend_cells[] = {
    {2, 6, 1},    {8, 12, 2},   {14, 18, 3},  {20, 25, 4},           {29, 33, 5},
    {34, 38, 6},  {40, 45, 7},  {47, 50, 8},  {55, 60, 9},           {62, 66, 10},
    {68, 72, pg_up_cell},       {74, 79, insert_cell}};

int legend_key_at(int column) {
  for (const LegendCell& cell : legend_cells)
    if (column >= cell.first_column && column <= cell.last_column) return cell.key;
  return 0;
}

void run_legend_key(int key, int row, bool during_pass) {
  // Outside a pass the F8 cell answers on its middle row, 21; during a pass any of the rows 20 to
  // 22 will do.
  if (key == 8 && !during_pass && row != 21) return;
  if ((key == pg_up_cell || key == insert_cell) && transmitting()) return;
  mouse_hide();
  if (key == pg_up_cell) open_time_entry();
  else if (key == insert_cell) open_schedule_editor();
  else function_key_handlers[key - 1]();
  mouse_show();
}

}  // namespace

CellGrid operating_cells() { return display_is_vga() ? CellGrid::graphics : CellGrid::text; }

void function_key_traps(bool on) {
  for (int n = 1; n <= 10; ++n) on ? key_trap_on(n) : key_trap_off(n);
}

void define_ctrl_keys() {
  // Entry i of each trap list goes with entry i of lock_states: traps 16 and 20 are Ctrl+R and
  // Ctrl+T with Num Lock on, 18 and 26 with both locks. The lists must keep the same length.
  for (int i = 0; i < 4; ++i) {
    define_user_key(ctrl_r_traps[i], shift::ctrl | lock_states[i], scan_r);
    define_user_key(ctrl_t_traps[i], shift::ctrl | lock_states[i], scan_t);
  }
}

void operation_traps(bool on) {
  function_key_traps(on);
  traps(ctrl_r_traps, on);
  traps(ctrl_t_traps, on);
}

void install_key_handlers() {
  for (int n = 1; n <= 10; ++n) install_function_key(n);
  for (int n : ctrl_r_traps) {
    on_key_trap(n, [] { restart_operation(); });
    key_trap_on(n);
  }
  install_ctrl_t();
}

// Leaves F8, F10 and the Ctrl+R traps as they were; arm_f8_trap and arm_ctrl_r_trap turn two of
// these on.
void install_receive_handlers() {
  for (int n = 1; n <= 10; ++n)
    if (n != f8_trap && n != 10) install_function_key(n);
  install_ctrl_t();
}

// These turn traps on without setting a handler, so install_key_handlers must have run before
// them.
void arm_f8_trap() { key_trap_on(f8_trap); }
void arm_ctrl_r_trap() { traps(ctrl_r_traps, true); }
void hold_ctrl_r_trap(bool held) {
  for (int n : ctrl_r_traps) key_trap_hold(n, held);
}

// The first area that matches takes the click: the reception line, then row 11, which opens the
// received entry while periods run, then the legend in rows 20 to 22.
void legend_mouse_check(bool during_pass) {
  MouseReport click = mouse_poll(operating_cells());
  if (click.buttons != 1) return;
  if (reception_line_click(click.row, click.column)) return;
  if (click.row == 11 && click.column >= 42 && click.column <= 74 &&
      in_periods(operating.period_state)) {
    mouse_hide();
    open_received_entry();
    mouse_show();
    return;
  }
  if (click.row < 20 || click.row > 22) return;
  if (int key = legend_key_at(click.column)) run_legend_key(key, click.row, during_pass);
}

// Moves at most one entry on, the line entry ahead of the time entry, and tells the caller whether
// there was one.
bool input_step() {
  if (operating.line_entry_open) {
    entry_step();
    highlight_legend();
    return true;
  }
  if (operating.time_entry_open) {
    time_entry_step();
    return true;
  }
  return false;
}

namespace {
constexpr int16_t received_row = 17, received_first_column = 48, received_last_column = 78;

// Sets received_text before the entry opens, as xmit_rcv_key goes by it to keep the line. It does
// not look at log_enabled; open_received_entry does.
void start_received_entry() {
  message_key_traps(false);
  operating.message_key = MessageKey::received_text;
  prompt_at(received_row, 42, "rcvd?:");
  open_line_entry(received_row, received_first_column, received_last_column);
}
}  // namespace

void open_received_entry() {
  if (!operating.log_enabled.on()) return;
  start_received_entry();
  entry_step();
}

void open_received_entry_with(const Text& text) {
  start_received_entry();
  LineEntry& entry = operating.line_entry;
  // The field takes 78 - 48 + 1 = 31 characters, and longer text is cut.
  entry.buffer = text.substr(0, received_last_column - received_first_column + 1);
  set_colour(palette::light_cyan);
  print_at(received_row, received_first_column, entry.buffer);
  set_colour(palette::light_grey);
  // The cursor goes behind the text: "r27" puts it at 51, a full field at 79, one past the last
  // column.
  entry.current_column = static_cast<int16_t>(received_first_column + entry.buffer.size());
}

void open_time_entry() {
  if (transmitting()) return;
  operating.time_entry_open = true;
  prompt_at(7, 42, "set time");
  operating.time_entry = {7, 51, 51, ""};
  time_entry_step();
}

void take_schedule(const ScheduleHandOver& taken) {
  OperatingState& op = operating;
  op.sked_line = taken.sked_line;
  op.partner_call = taken.partner_call;
  op.sked_frequency = taken.sked_frequency;
  tune_rig_to_schedule(taken.sked_frequency);
  op.ms_speed = taken.ms_speed;
  op.sked_start_time = taken.sked_start_time;
  op.sked_date = taken.sked_date;
  op.message_key = MessageKey::calls;
  // A note holding the own locator is refused, as the locator prompt refuses it.
  bool locator_taken = !taken.partner_locator.empty() && !is_own_locator(taken.partner_locator);
  // A schedule without a usable locator clears the old one, so the former partner's is not kept
  // for the new call.
  partner.partner_locator = locator_taken ? taken.partner_locator : "";
  if (locator_taken) op.partner_locator_known = true;
}

namespace {

// Runs another screen in place of the operating one. The traps go off first, so no operating key
// runs its handler over that screen, and come back when it returns. A plain function pointer is
// taken, so a lambda passed here cannot capture.
void visit_screen(void (*screen)()) {
  key_up();
  operation_traps(false);
  esc_traps(false);
  mouse_hide();
  screen();
  if (display_is_vga()) {
    set_mode(ScreenMode::ega640);
  } else if (display_is_cga()) {
    set_mode(ScreenMode::text);
    set_width(screen_columns);
    set_colour(palette::light_grey, palette::blue);
    cls();
  }
  esc_traps(true);
  // Outside operation there is no operating screen to bring back, and its traps stay off.
  if (operating.period_state != PeriodState::not_operating) {
    operation_traps(true);
    restore_operating_screen();
  }
  mouse_show();
}

}  // namespace

void open_schedule_editor() {
  visit_screen([] {
    // take_schedule runs inside the visit, before the operating screen is redrawn, so the redraw
    // finds the new partner. Leaving without a choice changes nothing.
    if (std::optional<ScheduleHandOver> taken = schedule_editor()) take_schedule(*taken);
  });
}
void open_peak_screen() { visit_screen(show_peak_information); }
