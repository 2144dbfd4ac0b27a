#include "console/headless_host.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "console/font.h"
#include "console/png.h"
#include "console/render.h"
#include "console/state.h"

namespace {

// Every input or clock call of the program moves the simulated clock on by
// this much, so polling loops make progress in simulated time.
constexpr int64_t step_quantum_us = 1000;
// A key or click that the program never comes back to poll for stops
// holding up the script after this long.
constexpr int64_t settle_timeout_us = 10'000'000;
constexpr double default_start_epoch_s = 808185600;  // 1995-08-12 00:00:00 UT

struct Command {
  int line = 0;
  std::string verb;
  std::string rest;
};

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

[[noreturn]] void bad_line(const Command& c, const std::string& why) {
  throw std::runtime_error("script line " + std::to_string(c.line) + ": " + why);
}

KeyEvent named_key(const std::string& name, const Command& c) {
  static const std::map<std::string, KeyEvent> names = {
      {"Enter", {"\r", 28, 0}},        {"Esc", {"\x1b", scan::esc, 0}},
      {"Tab", {"\t", 15, 0}},          {"ShiftTab", {extended_key(15), 15, shift::shift}},
      {"Backspace", {"\b", 14, 0}},    {"Space", {" ", 57, 0}},
      {"Up", {extended_key(scan::up), scan::up, 0}},
      {"Down", {extended_key(scan::down), scan::down, 0}},
      {"Left", {extended_key(scan::left), scan::left, 0}},
      {"Right", {extended_key(scan::right), scan::right, 0}},
      {"Home", {extended_key(scan::home), scan::home, 0}},
      {"End", {extended_key(scan::end), scan::end, 0}},
      {"PgUp", {extended_key(scan::pg_up), scan::pg_up, 0}},
      {"PgDn", {extended_key(scan::pg_down), scan::pg_down, 0}},
      {"Insert", {extended_key(scan::insert), scan::insert, 0}},
      {"Delete", {extended_key(scan::del), scan::del, 0}},
      {"Ctrl+R", {"\x12", 19, shift::ctrl}},
      {"Ctrl+T", {"\x14", 20, shift::ctrl}},
  };
  if (auto it = names.find(name); it != names.end()) return it->second;
  if (name.size() >= 2 && name[0] == 'F') {
    int n = std::atoi(name.c_str() + 1);
    if (n >= 1 && n <= 10) return {extended_key(scan::f1 + n - 1), scan::f1 + n - 1, 0};
  }
  if (name.size() == 1) return {name, 0, 0};
  bad_line(c, "unknown key " + name);
}

double parse_start(const Command& c) {
  std::tm t{};
  if (std::sscanf(c.rest.c_str(), "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                  &t.tm_hour, &t.tm_min, &t.tm_sec) != 6)
    bad_line(c, "expected at YYYY-MM-DD HH:MM:SS");
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return static_cast<double>(timegm(&t));
}

std::string escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if (b >= 32 && b < 127 && b != '\\') {
      out += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

class ScriptHost : public Host {
 public:
  explicit ScriptHost(const std::string& script) { parse(script); }

  double ut_epoch_seconds() override { return start_epoch_s_ + now_us_ / 1e6; }
  int64_t monotonic_us() override { return now_us_; }

  void step() override {
    now_us_ += step_quantum_us;
    run_due_commands();
  }
  void idle() override {}
  void empty_poll() override {
    if (settling_ && click_ == ClickPhase::none) settling_ = false;
  }
  // A click holds the button until the program has read it, then lets it go
  // and waits until a poll has seen it up, so the next click is a new press.
  void mouse_read(int buttons) override {
    if (click_ == ClickPhase::pressed && buttons != 0) {
      click_ = ClickPhase::released;
      set_pointer(click_x_, click_y_, 0);
    } else if (click_ == ClickPhase::released && buttons == 0) {
      click_ = ClickPhase::none;
    }
  }
  void wait_until(int64_t deadline_us) override { advance_to(deadline_us); }

  void tone(int freq_hz, double seconds) override {
    record("sound", "tone " + std::to_string(freq_hz) + " " + seconds_text(seconds));
    advance_to(now_us_ + static_cast<int64_t>(std::llround(seconds * 1e6)));
  }
  void bell() override { record("sound", "beep"); }
  void keying_line(int port_number, bool down) override {
    record("keying", std::string(down ? "down" : "up") + " port " + std::to_string(port_number));
  }
  int print(const Text& bytes) override {
    if (int fault = take_fault("printer")) return fault;
    record("printer", escaped(bytes));
    return 0;
  }
  int run_command(const Text& command_line) override {
    record("shell", command_line);
    return 0;
  }
  int file_fault(const Text&) override { return take_fault("file"); }

  void finish() {
    for (; next_ < commands_.size(); ++next_) {
      const Command& c = commands_[next_];
      if (c.verb == "screen" || c.verb == "png") execute(c);
    }
  }

 private:
  void parse(const std::string& script) {
    std::istringstream in(script);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::string text = trim(line);
      if (text.empty() || text[0] == '#') continue;
      size_t space = text.find(' ');
      Command c{number, text.substr(0, space),
                space == std::string::npos ? "" : text.substr(space + 1)};
      if (c.verb == "at") start_epoch_s_ = parse_start(c);
      else commands_.push_back(c);
    }
  }

  static std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
  }

  void advance_to(int64_t deadline_us) {
    while (now_us_ < deadline_us) {
      int64_t next = deadline_us;
      if (resume_at_us_ > now_us_ && resume_at_us_ < next) next = resume_at_us_;
      now_us_ = next;
      run_due_commands();
    }
  }

  bool blocked() {
    if (now_us_ < resume_at_us_) return true;
    if (settling_ && now_us_ - settle_start_us_ < settle_timeout_us) return true;
    settling_ = false;
    if (click_ == ClickPhase::pressed) set_pointer(click_x_, click_y_, 0);
    click_ = ClickPhase::none;
    return false;
  }

  void run_due_commands() {
    if (running_) return;  // a screen dump or key push calls back into the console
    running_ = true;
    while (next_ < commands_.size() && !blocked()) execute(commands_[next_++]);
    running_ = false;
    if (next_ == commands_.size() && !blocked()) throw EndProgram{0};
  }

  void settle() {
    settling_ = true;
    settle_start_us_ = now_us_;
  }

  void execute(const Command& c) {
    if (c.verb == "key") {
      push_key(named_key(trim(c.rest), c));
      settle();
    } else if (c.verb == "type") {
      for (char ch : c.rest) push_key({std::string(1, ch), 0, 0});
      settle();
    } else if (c.verb == "click") {
      click(c);
    } else if (c.verb == "move") {
      int row, column;
      if (std::sscanf(c.rest.c_str(), "%d %d", &row, &column) != 2) bad_line(c, "move ROW COL");
      auto [x, y] = cell_centre(row, column);
      set_pointer(x, y, 0);
    } else if (c.verb == "wait") {
      resume_at_us_ = now_us_ + static_cast<int64_t>(std::llround(std::atof(c.rest.c_str()) * 1e6));
    } else if (c.verb == "screen") {
      write_screen(trim(c.rest));
    } else if (c.verb == "png") {
      write_picture(trim(c.rest));
    } else if (c.verb == "trace") {
      open_trace(c);
    } else if (c.verb == "fail") {
      char device[16];
      int number = 0, count = 1;
      if (std::sscanf(c.rest.c_str(), "%15s %d %d", device, &number, &count) < 2)
        bad_line(c, "fail printer|file ERROR [COUNT]");
      faults_[device] = {number, count};
    } else {
      bad_line(c, "unknown command " + c.verb);
    }
  }

  std::pair<int, int> cell_centre(int row, int column) {
    ScreenMode mode = screen_mode();
    int rows_px = mode == ScreenMode::ega640 ? 14 : 8;  // driver rows of text screens are 8 px
    int x = (column - 1) * 8 + 4;
    int driver_y = (row - 1) * rows_px + rows_px / 2;
    int y = mode == ScreenMode::ega640 ? driver_y : (driver_y * frame_height + 199) / 200;
    return {x, y};
  }

  void click(const Command& c) {
    char button[16];
    int row, column;
    if (std::sscanf(c.rest.c_str(), "%15s %d %d", button, &row, &column) != 3)
      bad_line(c, "click left|right ROW COL");
    std::string which = button;
    if (which != "left" && which != "right") bad_line(c, "click left|right ROW COL");
    auto [x, y] = cell_centre(row, column);
    click_x_ = x;
    click_y_ = y;
    set_pointer(x, y, which == "left" ? 1 : 2);
    click_ = ClickPhase::pressed;
    settle();
  }

  void write_screen(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    for (int row = 1; row <= screen_rows; ++row) out << cp437_to_utf8(screen_row_text(row)) << "\n";
  }

  void write_picture(const std::string& path) {
    auto screen = std::make_unique<ScreenCopy>();
    {
      ConsoleState& s = console_state();
      std::lock_guard lock(s.mutex);
      copy_screen(s, *screen);
    }
    std::vector<uint32_t> rgb;
    render_rgb(*screen, true, rgb);
    write_png(path, rgb, frame_width, frame_height);
  }

  void open_trace(const Command& c) {
    std::istringstream words(c.rest);
    std::string kind, path;
    words >> kind >> path;
    if (kind != "keying" && kind != "sound" && kind != "shell" && kind != "printer")
      bad_line(c, "trace keying|sound|shell|printer FILE");
    traces_[kind] = std::make_unique<std::ofstream>(path, std::ios::binary);
  }

  void record(const std::string& kind, const std::string& what) {
    auto it = traces_.find(kind);
    if (it == traces_.end()) return;
    *it->second << seconds_text(now_us_ / 1e6) << " " << what << "\n";
    it->second->flush();
  }

  int take_fault(const std::string& device) {
    auto it = faults_.find(device);
    if (it == faults_.end() || it->second.second <= 0) return 0;
    --it->second.second;
    return it->second.first;
  }

  std::vector<Command> commands_;
  size_t next_ = 0;
  bool running_ = false;
  double start_epoch_s_ = default_start_epoch_s;
  int64_t now_us_ = 0;
  int64_t resume_at_us_ = 0;
  bool settling_ = false;
  int64_t settle_start_us_ = 0;
  enum class ClickPhase { none, pressed, released };
  ClickPhase click_ = ClickPhase::none;
  int click_x_ = 0, click_y_ = 0;
  std::map<std::string, std::unique_ptr<std::ofstream>> traces_;
  std::map<std::string, std::pair<int, int>> faults_;  // error number, times left
};

}  // namespace

std::unique_ptr<Host> make_script_host(const std::string& script_text) {
  return std::make_unique<ScriptHost>(script_text);
}

void finish_script(Host& script_host) { dynamic_cast<ScriptHost&>(script_host).finish(); }
