// Keyboard, trapped keys and mouse: the host thread pushes events, the
// program thread polls them.
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "console/host.h"
#include "console/state.h"

namespace {

// After this many empty polls in a row the polls wait on the host for input
// or the next due time (idle_deadline_us), so an idle screen sleeps: every
// third one, as a loop's pass polls the keyboard and the mouse up to three
// times, so a pass waits once.
constexpr int empty_polls_before_idle = 20;
constexpr int empty_polls_per_idle = 3;

std::unique_ptr<Host> the_host;

std::mutex input_mutex;
std::condition_variable input_arrived;
// Keys and pointer changes counted as they arrive, and the count when a
// service last looked: an idle wait ends on any arrival after that look,
// one that came just before the wait began included.
uint64_t arrivals = 0;
uint64_t arrivals_looked_at = 0;
std::deque<KeyEvent> key_queue;
// The keys at the front of the queue that have met the traps. A key meets
// the traps in force when it arrives, as a keyboard interrupt would: one
// typed while its trap is off stays a plain key after the trap goes on.
size_t examined_keys = 0;
int pointer_buttons = 0;
// Buttons pressed since the last mouse poll: a click quicker than the
// program's polls (a touchpad tap) still counts.
int pointer_pressed = 0;

struct Trap {
  bool on = false;
  bool defined = false;  // user keys: a shift state and scan code
  int shift_state = 0;
  int scan = 0;
  TrapHandler handler = nullptr;
  int pending = 0;
  bool held = false;  // keys still count, the handler waits
};
constexpr int trap_count = 30;
std::array<Trap, trap_count> traps;
bool in_trap_handler = false;
int empty_polls = 0;
LoopCompanion companion;
std::vector<Text> companion_keys;  // taken from the queue, not yet run

void count_empty_poll() {
  if (++empty_polls < empty_polls_before_idle + empty_polls_per_idle) return;
  empty_polls = empty_polls_before_idle;
  host().idle(idle_deadline_us());
}

void count_arrival() {
  {
    std::lock_guard lock(input_mutex);
    ++arrivals;
  }
  input_arrived.notify_all();
}

constexpr int lock_bits = shift::num_lock | shift::caps_lock;
constexpr int first_function_trap = 1, last_function_trap = 10;

bool trap_matches(int number, const Trap& trap, const KeyEvent& key) {
  if (!trap.on) return false;
  if (number >= first_function_trap && number <= last_function_trap)
    return key.scan == scan::f1 + number - 1 && key.text.size() == 2 &&
           (key.shift_state & ~lock_bits) == 0;
  return trap.defined && key.scan == trap.scan && key.shift_state == trap.shift_state;
}

// Moves newly arrived trapped keys out of the queue into their traps'
// pending counts.
void collect_trapped_keys() {
  std::lock_guard lock(input_mutex);
  for (auto it = key_queue.begin() + examined_keys; it != key_queue.end();) {
    bool taken = false;
    for (int n = 0; n < trap_count && !taken; ++n)
      if (trap_matches(n, traps[n], *it)) ++traps[n].pending, taken = true;
    if (!taken && companion.wants_key && companion.wants_key(it->text)) {
      companion_keys.push_back(it->text);
      taken = true;
    }
    it = taken ? key_queue.erase(it) : it + 1;
  }
  examined_keys = key_queue.size();
}

int driver_y(int picture_y, ScreenMode mode) {
  return mode == ScreenMode::ega640 ? picture_y : picture_y * 200 / frame_height;
}

MouseReport report_at(int buttons, CellGrid grid) {
  ConsoleState& s = console_state();
  std::lock_guard lock(s.mutex);
  MouseReport report;
  report.buttons = buttons;
  report.x = s.pointer_x;
  report.y = driver_y(s.pointer_y, s.mode);
  report.column = report.x / 8 + 1;
  report.row = report.y / (grid == CellGrid::graphics ? 14 : 8) + 1;
  return report;
}

int mouse_latch = 0;

bool active_page_shown() {
  ConsoleState& s = console_state();
  std::lock_guard lock(s.mutex);
  return s.active_page == s.visible_page;
}

}  // namespace

void set_host(std::unique_ptr<Host> host) { the_host = std::move(host); }
Host& host() { return *the_host; }

void reset_empty_polls() { empty_polls = 0; }

void push_key(const KeyEvent& key) {
  {
    std::lock_guard lock(input_mutex);
    key_queue.push_back(key);
  }
  count_arrival();
}

void wait_for_input(int64_t until_us) {
  std::unique_lock lock(input_mutex);
  input_arrived.wait_until(lock,
                           std::chrono::steady_clock::time_point(std::chrono::microseconds(until_us)),
                           [] { return arrivals != arrivals_looked_at; });
}

void wake_input_wait() { count_arrival(); }

void set_pointer(int x, int y, int buttons) {
  {
    std::lock_guard lock(input_mutex);
    pointer_pressed |= buttons & ~pointer_buttons;
    pointer_buttons = buttons;
  }
  count_arrival();
  ConsoleState& s = console_state();
  std::lock_guard lock(s.mutex);
  s.pointer_x = x;
  s.pointer_y = y;
  if (s.pointer_visible) ++s.version;
}

namespace {

struct InHandler {
  InHandler() { in_trap_handler = true; }
  ~InHandler() { in_trap_handler = false; }
};

void run_companion() {
  if (!companion.run) return;
  std::vector<Text> keys;
  keys.swap(companion_keys);
  InHandler handler;
  companion.run(keys, host().monotonic_us());
}

}  // namespace

void service_traps() {
  {
    std::lock_guard lock(input_mutex);
    arrivals_looked_at = arrivals;
  }
  if (in_trap_handler) return;
  collect_trapped_keys();
  for (Trap& trap : traps) {
    while (trap.on && !trap.held && trap.pending > 0 && trap.handler) {
      --trap.pending;
      InHandler handler;
      trap.handler();
    }
  }
  run_companion();
}

void set_loop_companion(const LoopCompanion& next) {
  collect_trapped_keys();  // keys that came before meet the companion as it was
  companion = next;
  companion_keys.clear();
}

Text extended_key(int scan_code) { return Text(1, '\0') + static_cast<char>(scan_code); }

void define_user_key(int trap_number, int shift_state, int scan_code) {
  traps[trap_number].defined = true;
  traps[trap_number].shift_state = shift_state;
  traps[trap_number].scan = scan_code;
}

void on_key_trap(int trap_number, TrapHandler handler) { traps[trap_number].handler = handler; }
// Keys that came before the switch meet the traps as they were.
void key_trap_on(int trap_number) {
  collect_trapped_keys();
  traps[trap_number].on = true;
}

void key_trap_hold(int trap_number, bool held) {
  collect_trapped_keys();
  traps[trap_number].held = held;
}

void key_trap_off(int trap_number) {
  collect_trapped_keys();
  traps[trap_number].on = false;
  traps[trap_number].pending = 0;
}

Text poll_key() {
  host().step();
  service_traps();
  {
    std::lock_guard lock(input_mutex);
    // A key that arrived after the traps looked waits for the next poll;
    // the loops of a running handler take keys as they come.
    if (!key_queue.empty() && (examined_keys > 0 || in_trap_handler)) {
      Text text = key_queue.front().text;
      key_queue.pop_front();
      if (examined_keys > 0) --examined_keys;
      empty_polls = 0;
      return text;
    }
  }
  host().empty_poll();
  count_empty_poll();
  return "";
}

bool mouse_reset() {
  mouse_latch = 0;
  mouse_hide();
  return true;
}

namespace {
void set_pointer_visible(bool visible) {
  ConsoleState& s = console_state();
  std::lock_guard lock(s.mutex);
  if (s.pointer_visible == visible) return;
  s.pointer_visible = visible;
  ++s.version;
}
}  // namespace

void mouse_show() { set_pointer_visible(true); }
void mouse_hide() { set_pointer_visible(false); }

// A press is reported once; the latch holds the buttons until all are up.
MouseReport mouse_poll(CellGrid grid) {
  host().step();
  service_traps();
  int buttons, pressed;
  {
    std::lock_guard lock(input_mutex);
    buttons = pointer_buttons;
    pressed = std::exchange(pointer_pressed, 0);
  }
  host().mouse_read(buttons);
  int reported = 0;
  if (pressed != 0) reported = mouse_latch = buttons | pressed;
  else if (buttons == 0) mouse_latch = 0;
  else if (buttons != mouse_latch) reported = mouse_latch = buttons;
  if (!active_page_shown()) reported = 0;  // a click is meant for what is seen
  if (reported == 0) count_empty_poll();
  else empty_polls = 0;
  return report_at(reported, grid);
}

MouseReport mouse_position(CellGrid grid) { return report_at(0, grid); }

void reset_input() {
  {
    std::lock_guard lock(input_mutex);
    key_queue.clear();
    examined_keys = 0;
    pointer_buttons = 0;
    pointer_pressed = 0;
    arrivals_looked_at = arrivals;
  }
  traps = {};
  companion = {};
  companion_keys.clear();
  in_trap_handler = false;
  empty_polls = 0;
  mouse_latch = 0;
  set_pointer(0, 0, 0);
}
