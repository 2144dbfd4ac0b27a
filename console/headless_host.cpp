#include "console/headless_host.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "console/file_access.h"
#include "console/font.h"
#include "console/png.h"
#include "console/render.h"
#include "console/state.h"

namespace {

// Every input or clock call of the program moves the simulated clock on by
// a microsecond; a poll loop that keeps finding nothing idles, and each idle
// moves it on by a millisecond, so waiting loops make progress in simulated
// time while the calls between two Morse letters cost next to nothing.
constexpr int64_t call_quantum_us = 1;
constexpr int64_t idle_quantum_us = 1000;
// A key or click that the program never comes back to poll for stops
// holding up the script after this long.
constexpr int64_t settle_timeout_us = 10'000'000;
constexpr double default_start_epoch_s = 808185600;  // 1995-08-12 00:00:00 UT
// The simulated clock is synchronised, as a station's should be.
constexpr double default_clock_error_s = 0.001;

// One script line, checked and taken apart when the script is read, so a
// bad line is reported before the program starts.
struct Command {
  int line = 0;
  std::string verb;
  std::string rest;        // type: the text; screen, png, trace: the file
  KeyEvent key;            // key
  int row = 0, column = 0; // click, move
  int buttons = 0;         // click
  int64_t wait_us = 0;     // wait
  std::string kind;        // trace: sound|shell|printer; fail: printer|file
  int error_number = 0;    // fail
  int count = 1;           // fail
  std::string operation;   // fail file: only this file operation fails; empty: any
  int error_ms = 0;        // clock error
  std::function<void()> part_run;  // a line of the attached part's
};

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

[[noreturn]] void bad_line(const Command& c, const std::string& why) {
  throw std::runtime_error("script line " + std::to_string(c.line) + ": " + why);
}

// A whole decimal integer in [low, high], or false.
bool whole_number(const std::string& word, long low, long high, int& value) {
  if (word.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long number = std::strtol(word.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || number < low || number > high) return false;
  value = static_cast<int>(number);
  return true;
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
  int n = 0;
  if (name.size() >= 2 && name[0] == 'F' &&
      whole_number(name.substr(1), 1, scan::function_keys, n))
    return {extended_key(scan::function_key(n)), scan::function_key(n), 0};
  if (name.size() == 1) return {name, 0, 0};
  bad_line(c, "unknown key " + name);
}


double parse_start(const Command& c) {
  CalendarDate date;
  ClockTime time;
  int consumed = 0;
  const char* usage = "expected at YYYY-MM-DD HH:MM:SS";
  if (std::sscanf(c.rest.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &date.year, &date.month, &date.day,
                  &time.hours, &time.minutes, &time.seconds, &consumed) != 6 ||
      !trim(c.rest.substr(consumed)).empty())
    bad_line(c, usage);
  if (date.year < 1970 || !is_calendar_date(date) || !is_clock_time(time))
    bad_line(c, "no such time: " + c.rest);
  return ut_seconds_at(date, time);
}

// A cell of the 80x25 screen, as click and move name it.
void parse_cell(Command& c, const std::string& row, const std::string& column,
                const char* usage) {
  if (!whole_number(row, 1, screen_rows, c.row) ||
      !whole_number(column, 1, screen_columns, c.column))
    bad_line(c, usage);
}

// Long enough for any session, short enough that microseconds stay exact.
constexpr double longest_wait_s = 1e9;

void parse_wait(Command& c) {
  const char* usage = "wait SECONDS (a number of seconds, 0 or more)";
  std::vector<std::string> words = words_of(c.rest);
  if (words.size() != 1) bad_line(c, usage);
  char* end = nullptr;
  double seconds = std::strtod(words[0].c_str(), &end);
  if (*end != '\0' || !(seconds >= 0 && seconds <= longest_wait_s)) bad_line(c, usage);
  c.wait_us = static_cast<int64_t>(std::llround(seconds * 1e6));
}

// The host's own forms of the verbs it shares with the attached part.
const char* const own_fail_forms = "fail printer|file ERROR [COUNT [OPERATION]]";
const char* const own_trace_kinds = "sound|shell|printer";

// The verb's forms with the part's around the host's own, so that a refused
// line shows every form.
std::string usage_of(const std::string& verb, const std::string& own, const ScriptedPart* part) {
  return part ? part->usage(verb, own) : own;
}

bool is_file_operation(const std::string& name) {
  for (const char* known : file_operation_names)
    if (name == known) return true;
  return false;
}

void parse_fail(Command& c, const std::vector<std::string>& words, const ScriptedPart* part) {
  const std::string fail_usage = usage_of("fail", own_fail_forms, part);
  if (words.size() < 2) bad_line(c, fail_usage);
  c.kind = words[0];
  if (c.kind != "printer" && c.kind != "file") bad_line(c, fail_usage);
  if (!whole_number(words[1], 1, 255, c.error_number)) bad_line(c, fail_usage);
  if (words.size() >= 3 && !whole_number(words[2], 1, 1'000'000, c.count))
    bad_line(c, fail_usage);
  for (size_t i = 3; i < words.size(); ++i) c.operation += (i > 3 ? " " : "") + words[i];
  if (!c.operation.empty() && (c.kind != "file" || !is_file_operation(c.operation)))
    bad_line(c, "unknown file operation " + c.operation);
}

void parse_clock(Command& c, const std::vector<std::string>& words) {
  const char* usage = "clock synchronised|unsynchronised|error MS";
  if (words.size() == 1 && (words[0] == "synchronised" || words[0] == "unsynchronised"))
    c.kind = words[0];
  else if (words.size() == 2 && words[0] == "error" && whole_number(words[1], 0, 1'000'000, c.error_ms))
    c.kind = words[0];
  else
    bad_line(c, usage);
}

void parse_trace(Command& c, const ScriptLine& line, const ScriptedPart* part) {
  const std::string trace_usage = "trace " + usage_of("trace", own_trace_kinds, part) + " FILE";
  if (line.words.size() < 2) bad_line(c, trace_usage);
  c.kind = line.words[0];
  if (c.kind != "sound" && c.kind != "shell" && c.kind != "printer") bad_line(c, trace_usage);
  c.rest = line.after_first_word();
}

// The line as the attached part reads it; false when it is not the part's.
bool read_by_part(Command& c, const ScriptLine& line, ScriptedPart* part) {
  if (!part) return false;
  try {
    c.part_run = part->read_line(line);
  } catch (const BadScriptLine& refusal) {
    bad_line(c, refusal.what());
  }
  return static_cast<bool>(c.part_run);
}

Command parse_command(int line, const std::string& text, ScriptedPart* part) {
  size_t space = text.find(' ');
  Command c;
  c.line = line;
  c.verb = text.substr(0, space);
  c.rest = space == std::string::npos ? "" : trim(text.substr(space + 1));
  const ScriptLine script_line{c.verb, c.rest, words_of(c.rest)};
  const std::vector<std::string>& words = script_line.words;
  if (read_by_part(c, script_line, part)) return c;
  if (c.verb == "key") {
    c.key = named_key(c.rest, c);
  } else if (c.verb == "type") {
    c.rest = space == std::string::npos ? "" : text.substr(space + 1);  // blanks are keys too
  } else if (c.verb == "click") {
    const char* usage = "click left|right ROW COL";
    if (words.size() != 3 || (words[0] != "left" && words[0] != "right")) bad_line(c, usage);
    c.buttons = words[0] == "left" ? 1 : 2;
    parse_cell(c, words[1], words[2], usage);
  } else if (c.verb == "move") {
    if (words.size() != 2) bad_line(c, "move ROW COL");
    parse_cell(c, words[0], words[1], "move ROW COL");
  } else if (c.verb == "wait") {
    parse_wait(c);
  } else if (c.verb == "screen" || c.verb == "png") {
    if (c.rest.empty()) bad_line(c, c.verb + " FILE");
  } else if (c.verb == "trace") {
    parse_trace(c, script_line, part);
  } else if (c.verb == "fail") {
    parse_fail(c, words, part);
  } else if (c.verb == "clock") {
    parse_clock(c, words);
  } else if (c.verb != "at") {
    bad_line(c, "unknown command " + c.verb);
  }
  return c;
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

class ScriptHost : public Host, public ScriptStage {
 public:
  ScriptHost(const std::string& script, const ScriptedPartMaker& make_part) {
    if (make_part) part_ = make_part(*this);
    parse(script);
  }
  double ut_epoch_seconds() override { return start_epoch_s_ + now_us_ / 1e6; }
  int64_t monotonic_us() override { return now_us_; }

  void step() override {
    move_clock_to(now_us_ + call_quantum_us);
    run_due_commands();
  }
  void idle(int64_t /*until_us*/) override { move_clock_to(now_us_ + idle_quantum_us); }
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
  // Stops where the script has something to do, so that a key it types
  // reaches the traps at its own time.
  void wait_until(int64_t deadline_us) override {
    move_clock_to(next_resume_us(deadline_us));
    run_due_commands();
  }

  void tone(int freq_hz, double seconds) override {
    record("sound", "tone " + std::to_string(freq_hz) + " " + seconds_text(seconds));
    advance_to(now_us_ + static_cast<int64_t>(std::llround(seconds * 1e6)));
  }
  void bell() override { record("sound", "beep"); }
  int print(const Text& bytes) override {
    if (int fault = take_fault("printer")) return fault;
    record("printer", escaped(bytes));
    return 0;
  }
  int run_command(const Text& command_line) override {
    record("shell", command_line);
    return 0;
  }
  int file_fault(const Text& operation) override { return take_fault("file", operation); }

  ClockStatus clock_status() override { return clock_; }

  int64_t now_us() const override { return now_us_; }
  double start_epoch_s() const override { return start_epoch_s_; }
  bool open_trace(const std::string& trace, const std::string& path) override {
    auto file = std::make_unique<std::ofstream>(path, std::ios::binary);
    if (!*file) return false;
    traces_[trace] = std::move(file);
    return true;
  }
  void record(const std::string& trace, int64_t at_us, const std::string& event) override {
    auto it = traces_.find(trace);
    if (it == traces_.end()) return;
    *it->second << seconds_text(at_us / 1e6) << " " << event << "\n";
    it->second->flush();
  }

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
      Command c = parse_command(number, text, part_.get());
      if (c.verb == "at") start_epoch_s_ = parse_start(c);
      else commands_.push_back(c);
    }
  }

  void move_clock_to(int64_t time_us) {
    if (part_) part_->play_until(time_us);
    now_us_ = time_us;
    if (part_) part_->clock_moved();
  }

  // The end of a script wait, or of a key's settling, when it comes before
  // the time: a delay without polls (a long mark) then stops there, so the
  // script's next key arrives during it, as a key typed meanwhile would.
  int64_t next_resume_us(int64_t time_us) const {
    int64_t resume_us = time_us;
    if (resume_at_us_ > now_us_) resume_us = std::min(resume_us, resume_at_us_);
    if (settling_) resume_us = std::min(resume_us, std::max(now_us_, settle_start_us_ + settle_timeout_us));
    return resume_us;
  }

  void advance_to(int64_t deadline_us) {
    while (now_us_ < deadline_us) {
      move_clock_to(next_resume_us(deadline_us));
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
    if (c.part_run) {
      run_part_line(c);
    } else if (c.verb == "key") {
      push_key(c.key);
      settle();
    } else if (c.verb == "type") {
      for (char ch : c.rest) push_key({std::string(1, ch), 0, 0});
      settle();
    } else if (c.verb == "click") {
      click(c);
    } else if (c.verb == "move") {
      auto [x, y] = cell_centre(c.row, c.column);
      set_pointer(x, y, 0);
    } else if (c.verb == "wait") {
      resume_at_us_ = now_us_ + c.wait_us;
    } else if (c.verb == "screen") {
      write_screen(c);
    } else if (c.verb == "png") {
      write_picture(c);
    } else if (c.verb == "trace") {
      if (!open_trace(c.kind, c.rest)) bad_line(c, "cannot write " + c.rest);
    } else if (c.verb == "fail") {
      faults_[c.kind] = {c.error_number, c.count, c.operation};
    } else if (c.verb == "clock") {
      clock_ = {c.kind != "unsynchronised", c.kind == "error" ? c.error_ms / 1e3 : default_clock_error_s};
    }
  }

  void run_part_line(const Command& c) {
    try {
      c.part_run();
    } catch (const BadScriptLine& refusal) {
      bad_line(c, refusal.what());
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
    auto [x, y] = cell_centre(c.row, c.column);
    click_x_ = x;
    click_y_ = y;
    set_pointer(x, y, c.buttons);
    click_ = ClickPhase::pressed;
    settle();
  }

  void write_screen(const Command& c) {
    std::ofstream out(c.rest, std::ios::binary);
    for (int row = 1; row <= screen_rows; ++row) out << cp437_to_utf8(screen_row_text(row)) << "\n";
    out.close();
    if (!out) bad_line(c, "cannot write " + c.rest);
  }

  void write_picture(const Command& c) {
    if (!save_screen_png(c.rest)) bad_line(c, "cannot write " + c.rest);
  }

  void record(const std::string& trace, const std::string& event) { record(trace, now_us_, event); }

  int take_fault(const std::string& device, const std::string& operation = "") {
    auto it = faults_.find(device);
    if (it == faults_.end() || it->second.times_left <= 0) return 0;
    Fault& fault = it->second;
    if (!fault.operation.empty() && fault.operation != operation) return 0;
    --fault.times_left;
    return fault.error_number;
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
  struct Fault {
    int error_number = 0;
    int times_left = 0;
    std::string operation;  // empty: any
  };
  std::map<std::string, Fault> faults_;  // by device
  ClockStatus clock_{true, default_clock_error_s};
  std::shared_ptr<ScriptedPart> part_;  // after the clock and the traces it uses
};

}  // namespace

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

std::string ScriptLine::after_first_word() const {
  return words.empty() ? "" : trim(rest.substr(words[0].size()));
}

std::unique_ptr<Host> make_headless_host(const std::string& script_text,
                                         const ScriptedPartMaker& make_part) {
  return std::make_unique<ScriptHost>(script_text, make_part);
}

void finish_script(Host& script_host) { dynamic_cast<ScriptHost&>(script_host).finish(); }
