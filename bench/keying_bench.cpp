// keying_bench [SECONDS] [BUSY]: keys one transmit period at 4000 and at 1000 LPM
// through the console's keying calls (the real queue, keyer thread and
// delays) into a line that timestamps each edge, with every other core
// busy (or BUSY busy-loop processes), and prints how far the edges fell from their deadlines. Then the
// same on /dev/ttyS0 in loopback, seen by a thread that polls the modem
// status lines, when this user may open it. Run it through bench/keying.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/host.h"
#include "console/keyer.h"
#include "console/real_devices.h"

namespace {

constexpr const char* message = "OH2XX SM5YY 26 26 ";
constexpr double default_period_s = 150;
constexpr int speeds_lpm[] = {4000, 1000};
constexpr double unit_us = 6e6 / 97500;  // one delay unit
constexpr double letter_gap_factor = 1.7;
constexpr int64_t late_limit_us = 500;
constexpr const char* serial_device = "/dev/ttyS0";
constexpr int modem_loopback = 0x8000;  // TIOCM_LOOP: the 16550's loopback bit

// ---------------------------------------------------------------- a small Morse encoder
const std::map<char, std::string> morse = {
    {'A', ".-"},    {'B', "-..."},  {'C', "-.-."},  {'D', "-.."},   {'E', "."},
    {'F', "..-."},  {'G', "--."},   {'H', "...."},  {'I', ".."},    {'J', ".---"},
    {'K', "-.-"},   {'L', ".-.."},  {'M', "--"},    {'N', "-."},    {'O', "---"},
    {'P', ".--."},  {'Q', "--.-"},  {'R', ".-."},   {'S', "..."},   {'T', "-"},
    {'U', "..-"},   {'V', "...-"},  {'W', ".--"},   {'X', "-..-"},  {'Y', "-.--"},
    {'Z', "--.."},  {'0', "-----"}, {'1', ".----"}, {'2', "..---"}, {'3', "...--"},
    {'4', "....-"}, {'5', "....."}, {'6', "-...."}, {'7', "--..."}, {'8', "---.."},
    {'9', "----."}};

double dot_us_at(int lpm) { return std::floor(97500.0 / lpm) * unit_us; }

// The message sender's timing: 1 dot between elements, 2.7 after a letter,
// 3 more for a word space. Positions count dots from the period's start.
struct Sender {
  int64_t start_us;
  double dot_us;
  double position_dots = 0;

  int64_t deadline_us() const { return start_us + std::llround(position_dots * dot_us); }

  std::vector<KeyEdge> letter(const std::string& code) {
    std::vector<KeyEdge> edges;
    for (char element : code) {
      edges.push_back({deadline_us(), true});
      position_dots += element == '.' ? 1 : 3;
      edges.push_back({deadline_us(), false});
      position_dots += 1;
    }
    position_dots += letter_gap_factor;
    return edges;
  }
};

// ---------------------------------------------------------------- lines that timestamp
struct Stamp {
  int64_t at_us;
  bool down;
};

class StampedLine : public KeyLine {
 public:
  explicit StampedLine(size_t capacity) : stamps_(capacity) {}
  void set(bool down) noexcept override {
    size_t n = count_.load(std::memory_order_relaxed);
    if (n < stamps_.size()) stamps_[n] = {monotonic_clock_us(), down};
    count_.store(n + 1, std::memory_order_release);
  }
  std::vector<Stamp> stamps() const {
    return {stamps_.begin(), stamps_.begin() + std::min(count_.load(), stamps_.size())};
  }

 private:
  std::vector<Stamp> stamps_;
  std::atomic<size_t> count_{0};
};

class StampedKeying : public KeyingDevice {
 public:
  explicit StampedKeying(size_t capacity) : line_(capacity), keyer_(line_) {}
  bool open() override { return true; }
  bool is_open() const override { return true; }
  void queue(const std::vector<KeyEdge>& edges) override { keyer_.queue(edges); }
  void line_now(bool down) override { keyer_.line_now(down); }
  std::vector<Stamp> stamps() const { return line_.stamps(); }

 private:
  StampedLine line_;
  Keyer keyer_;
};

// The window host's clock and delays, with the keying device of the run.
class BenchHost : public Host {
 public:
  KeyingDevice* keying = nullptr;

  double ut_epoch_seconds() override { return 0; }
  int64_t monotonic_us() override { return monotonic_clock_us(); }
  void idle() override {}
  void wait_until(int64_t deadline_us) override {
    constexpr int64_t spin_margin_us = 50;
    if (monotonic_clock_us() < deadline_us - spin_margin_us)
      std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
          std::chrono::microseconds(deadline_us - spin_margin_us)));
    while (monotonic_clock_us() < deadline_us) {
    }
  }
  void tone(int, double) override {}
  void bell() override {}
  KeyingDevice& keying_device(int) override { return *keying; }
  int print(const Text&) override { return 0; }
  int run_command(const Text&) override { return 0; }
};
BenchHost* bench_host = nullptr;

// ---------------------------------------------------------------- busy cores
std::vector<pid_t> busy_processes;

void start_busy_processes(int count) {
  for (int i = 0; i < count; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      volatile unsigned long spins = 0;
      for (;;) spins = spins + 1;
    }
    if (pid > 0) busy_processes.push_back(pid);
  }
}

void stop_busy_processes() {
  for (pid_t pid : busy_processes) kill(pid, SIGKILL);
  for (pid_t pid : busy_processes) waitpid(pid, nullptr, 0);
  busy_processes.clear();
}

// What the machine itself allows: a thread that only spins on the clock,
// under the same load, and the longest stretches it did not run.
void report_spinning_reference() {
  constexpr int64_t reference_us = 5'000'000;
  int64_t last_us = monotonic_clock_us(), end_us = last_us + reference_us, longest_us = 0;
  long over_100_us = 0;
  while (last_us < end_us) {
    int64_t now_us = monotonic_clock_us();
    if (now_us - last_us > 100) ++over_100_us;
    longest_us = std::max(longest_us, now_us - last_us);
    last_us = now_us;
  }
  std::printf("reference: a thread spinning on the clock for 5 s went %ld times more than "
              "100 us without running, longest %lld us\n",
              over_100_us, static_cast<long long>(longest_us));
}

// ---------------------------------------------------------------- one period
struct Keyed {
  std::vector<KeyEdge> edges;
  std::string text;  // the letters and word spaces sent
  int letters_queued_late = 0;  // after their first deadline: the sender was late
};

// Sends the message pass after pass until the period is over, one letter at
// a time, with the sender's input step between letters.
Keyed send_period(int lpm, double period_s) {
  Keyed keyed;
  Sender sender{monotonic_clock_us() + 100'000, dot_us_at(lpm)};
  int64_t end_us = sender.start_us + std::llround(period_s * 1e6);
  open_keying_port();
  for (size_t i = 0;; i = (i + 1) % std::string(message).size()) {
    char c = message[i];
    if (c == ' ') {
      sender.position_dots += 3;
      keyed.text += ' ';
      continue;
    }
    std::vector<KeyEdge> edges = sender.letter(morse.at(c));
    if (edges.back().deadline_us > end_us) break;
    if (monotonic_clock_us() > edges.front().deadline_us) ++keyed.letters_queued_late;
    queue_key_edges(edges);
    wait_until_us(edges.back().deadline_us);
    poll_key();
    mouse_poll();
    keyed.edges.insert(keyed.edges.end(), edges.begin(), edges.end());
    keyed.text += c;
  }
  wait_until_us(monotonic_clock_us() + 10'000);  // the last edge has run
  return keyed;
}

// Durations back into letters: marks below 2 dots are dots, spaces below 2
// dots join elements, below 4.2 dots end a letter, longer ones a word.
std::string decode(const std::vector<Stamp>& stamps, double dot_us) {
  std::string text, code;
  auto end_letter = [&] {
    if (code.empty()) return;
    char found = '?';
    for (const auto& [letter, letter_code] : morse)
      if (letter_code == code) found = letter;
    text += found;
    code.clear();
  };
  for (size_t i = 0; i + 1 < stamps.size(); ++i) {
    double dots = (stamps[i + 1].at_us - stamps[i].at_us) / dot_us;
    if (stamps[i].down) {
      code += dots < 2 ? '.' : '-';
    } else if (dots >= 2) {
      end_letter();
      if (dots >= 4.2) text += ' ';
    }
  }
  end_letter();
  return text;
}

double percentile(const std::vector<int64_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  size_t at = std::min(sorted.size() - 1, static_cast<size_t>(std::ceil(p * sorted.size())) - 1);
  return static_cast<double>(sorted[at]);
}

std::string without_trailing_blanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void report(const char* what, int lpm, const Keyed& keyed, const std::vector<Stamp>& stamps) {
  double dot_us = dot_us_at(lpm);
  std::printf("%s, %d LPM (dot %.1f us): %zu edges queued, %zu seen\n", what, lpm, dot_us,
              keyed.edges.size(), stamps.size());
  if (stamps.size() != keyed.edges.size() || stamps.empty()) {
    std::printf("  the edges seen do not match those queued\n");
    return;
  }
  std::vector<int64_t> errors;
  for (size_t i = 0; i < stamps.size(); ++i)
    errors.push_back(stamps[i].at_us - keyed.edges[i].deadline_us);
  std::vector<int64_t> sorted = errors;
  std::sort(sorted.begin(), sorted.end());
  long late = std::count_if(errors.begin(), errors.end(),
                            [](int64_t e) { return e > late_limit_us; });
  std::printf("  edge error us: p50 %.0f  p99 %.0f  p99.9 %.0f  max %lld  (min %lld)\n",
              percentile(sorted, 0.5), percentile(sorted, 0.99), percentile(sorted, 0.999),
              static_cast<long long>(sorted.back()), static_cast<long long>(sorted.front()));
  std::printf("  edges more than %lld us late: %ld; letters queued after their first deadline: %d\n",
              static_cast<long long>(late_limit_us), late, keyed.letters_queued_late);
  int64_t length_us = stamps.back().at_us - stamps.front().at_us;
  int64_t ideal_us = keyed.edges.back().deadline_us - keyed.edges.front().deadline_us;
  std::printf("  length %.6f s, ideal %.6f s, difference %+lld us\n", length_us / 1e6,
              ideal_us / 1e6, static_cast<long long>(length_us - ideal_us));
  bool same = decode(stamps, dot_us) == without_trailing_blanks(keyed.text);
  std::printf("  decoded text equals the message: %s\n", same ? "yes" : "NO");
}

void run_recorded(int lpm, double period_s) {
  size_t capacity = static_cast<size_t>(period_s * 1e6 / dot_us_at(lpm)) + 16;
  StampedKeying device(capacity);
  bench_host->keying = &device;
  Keyed keyed = send_period(lpm, period_s);
  report("recorded line", lpm, keyed, device.stamps());
}

// ---------------------------------------------------------------- the real port in loopback
bool is_system_console(const std::string& device) {
  std::ifstream active("/sys/class/tty/console/active");
  std::string name;
  while (active >> name)
    if ("/dev/" + name == device) return true;
  return false;
}

// In loopback the 16550 shows DTR on DSR and RTS on CTS.
void run_loopback(int lpm, double period_s) {
  int observer_fd = open(serial_device, O_RDWR | O_NOCTTY | O_NONBLOCK);
  int loop = modem_loopback;
  ioctl(observer_fd, TIOCMBIS, &loop);
  std::unique_ptr<KeyingDevice> device = make_serial_keying(1);
  device->set_path(serial_device);
  bench_host->keying = device.get();

  std::atomic<bool> observing{true};
  std::vector<Stamp> seen;
  std::thread observer([&] {
    bool down = false;
    while (observing) {
      int lines = 0;
      if (ioctl(observer_fd, TIOCMGET, &lines) != 0) break;
      bool now_down = (lines & TIOCM_DSR) && (lines & TIOCM_CTS);
      if (now_down != down) seen.push_back({monotonic_clock_us(), now_down});
      down = now_down;
    }
  });
  Keyed keyed = send_period(lpm, period_s);
  observing = false;
  observer.join();
  bench_host->keying = nullptr;
  device.reset();
  ioctl(observer_fd, TIOCMBIC, &loop);
  close(observer_fd);
  report("16550 in loopback", lpm, keyed, seen);
}

}  // namespace

int main(int argc, char** argv) {
  double period_s = argc > 1 ? std::atof(argv[1]) : default_period_s;
  if (period_s <= 0) {
    std::fprintf(stderr, "usage: keying_bench [SECONDS] [BUSY]\n");
    return 2;
  }
  auto host = std::make_unique<BenchHost>();
  bench_host = host.get();
  set_host(std::move(host));
  select_keying_port(1);

  int busy = argc > 2 ? std::atoi(argv[2])
                     : std::max(0, static_cast<int>(std::thread::hardware_concurrency()) - 1);
  std::printf("keying bench: user %d, %d busy processes, %.0f s per run, message \"%s\"\n",
              static_cast<int>(getuid()), busy, period_s, message);
  std::fflush(stdout);
  start_busy_processes(busy);
  report_spinning_reference();
  for (int lpm : speeds_lpm) {
    run_recorded(lpm, period_s);
    std::fflush(stdout);
  }
  if (is_system_console(serial_device)) {
    std::printf("16550 loopback: skipped, %s is the system console\n", serial_device);
  } else if (access(serial_device, R_OK | W_OK) != 0) {
    std::printf("16550 loopback: skipped, this user cannot open %s\n", serial_device);
  } else {
    for (int lpm : speeds_lpm) run_loopback(lpm, period_s);
  }
  stop_busy_processes();
  return 0;
}
