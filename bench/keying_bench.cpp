// keying_bench [SECONDS] [BUSY] [--loopback DEVICE]: keys one transmit period
// at 4000 and at 1000 LPM with the program's own senders (lead-in pulse,
// identification, message passes) through the console's keying calls (the
// real queue, keyer thread and delays) into a line that timestamps each
// edge, with every other core busy (or BUSY busy-loop processes), and prints
// how far the edges fell from their ideal deadlines, beside how late a
// reference thread of the keyer's class woke from its sleeps in the same
// run. Then, only when asked, the same on a 16550 serial DEVICE in
// loopback, seen by a thread that polls the modem status lines. Run it
// through bench/keying.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_period.h"
#include "console/console.h"
#include "console/real_devices.h"
#include "operation/operation.h"
#include "radio/keyer.h"
#include "radio/keying_device.h"
#include "radio/radio.h"
#include "radio/radio_devices.h"
#include "radio/serial_keying.h"
#include "tests/support/morse_readback.h"

namespace {

using namespace bench_period;
constexpr int16_t speeds_lpm[] = {4000, 1000};
constexpr int64_t late_limit_us = 500;
constexpr int modem_loopback = 0x8000;  // TIOCM_LOOP: the 16550's loopback bit

// ---------------------------------------------------------------- the ideal timing
// Worked out here from the delay unit, not taken from the program, so that
// an error in the senders' timing shows in the figures.
constexpr double unit_us = 6e6 / 97500;
constexpr double lead_in_pulse_us = unit_us;  // a thousandth of a dot: below one unit
constexpr double lead_in_pause_us = 3000 * unit_us;
constexpr size_t lead_in_edges = 2;

double message_dot_us(int lpm) { return std::floor(97500.0 / lpm) * unit_us; }
double identification_dot_us(int lpm) { return 97440.0 / lpm * unit_us; }

// The spaces of a sender in dots: between elements 1, then the letter and
// the word gap. Marks are 1 or 3 dots.
struct Grid {
  double dot_us;
  double letter_gap_dots;
  double word_gap_dots;
};
Grid message_grid(int lpm) { return {message_dot_us(lpm), 2.7, 5.7}; }
Grid identification_grid(int lpm) { return {identification_dot_us(lpm), 3, 6}; }

// ---------------------------------------------------------------- lines that timestamp
struct Stamp {
  int64_t at_us;
  bool down;
};

class StampedLine : public KeyLine {
 public:
  explicit StampedLine(size_t capacity) : stamps_(capacity) {}
  int set(bool down) noexcept override {
    size_t n = count_.load(std::memory_order_relaxed);
    if (n < stamps_.size()) stamps_[n] = {monotonic_clock_us(), down};
    count_.store(n + 1, std::memory_order_release);
    return 0;
  }
  std::vector<Stamp> stamps() const {
    return {stamps_.begin(), stamps_.begin() + std::min(count_.load(), stamps_.size())};
  }

 private:
  std::vector<Stamp> stamps_;
  std::atomic<size_t> count_{0};
};

// The real keyer, keying a line that timestamps.
class StampedKeying : public KeyingDevice {
 public:
  explicit StampedKeying(size_t capacity) : line_(capacity), keyer_(line_) {}
  bool open() override { return true; }
  bool is_open() const override { return true; }
  void queue(const std::vector<KeyEdge>& edges) override { keyer_.queue(edges); }
  void retract_from(int64_t deadline_us) override { keyer_.retract_from(deadline_us); }
  void line_now(bool down) override { keyer_.line_now(down); }
  std::vector<Stamp> stamps() const { return line_.stamps(); }

 private:
  StampedLine line_;
  Keyer keyer_;
};

// Passes everything on to a device and keeps what the senders queued.
class WatchedKeying : public KeyingDevice {
 public:
  explicit WatchedKeying(KeyingDevice& device) : device_(device) {}
  bool open() override { return device_.open(); }
  bool is_open() const override { return device_.is_open(); }
  void queue(const std::vector<KeyEdge>& edges) override {
    if (!edges.empty() && monotonic_clock_us() > edges.front().deadline_us) ++queued_late;
    queued.insert(queued.end(), edges.begin(), edges.end());
    device_.queue(edges);
  }
  // Only retractions of what has not begun come here: the bench has no input.
  void retract_from(int64_t deadline_us) override {
    withdraw_edges_from(queued, deadline_us, false, [](const KeyEdge& edge) { return edge; });
    device_.retract_from(deadline_us);
  }
  void line_now(bool down) override { device_.line_now(down); }

  std::vector<KeyEdge> queued;
  int queued_late = 0;  // sends queued after their first deadline: the sender was late

 private:
  KeyingDevice& device_;
};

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

double percentile(const std::vector<int64_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  size_t at = std::min(sorted.size() - 1, static_cast<size_t>(std::ceil(p * sorted.size())) - 1);
  return static_cast<double>(sorted[at]);
}

// The keyer's yardstick in the same run: a thread of the keyer's class
// (SCHED_FIFO where allowed, the same timer slack) that sleeps to absolute
// deadlines on the monotonic clock and notes how late it woke. An edge
// later than its worst is the keyer's own doing.
class ReferenceSleeper {
 public:
  ReferenceSleeper() : thread_([this] { run(); }) {}
  ~ReferenceSleeper() { stop(); }
  void stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    thread_.join();
  }
  void print() const {
    std::vector<int64_t> sorted = late_us_;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) return;
    std::printf("  reference sleeper (%s), %zu wake-ups: late p50 %.0f  p99 %.0f  p99.9 %.0f  "
                "max %lld us\n",
                fifo_ ? "SCHED_FIFO" : "no real-time priority", sorted.size(),
                percentile(sorted, 0.5), percentile(sorted, 0.99), percentile(sorted, 0.999),
                static_cast<long long>(sorted.back()));
  }
  int64_t worst_us() const {
    return late_us_.empty() ? 0 : *std::max_element(late_us_.begin(), late_us_.end());
  }

 private:
  static constexpr int64_t period_us = 1'337;  // beside the keyer's edges, not on them
  void run() {
    prctl(PR_SET_TIMERSLACK, 1UL);
    sched_param fifo{};
    fifo.sched_priority = 1;
    fifo_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) == 0;
    for (int64_t next_us = monotonic_clock_us() + period_us; !stopping_; next_us += period_us) {
      timespec until{static_cast<time_t>(next_us / 1'000'000),
                     static_cast<long>(next_us % 1'000'000 * 1000)};
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
      late_us_.push_back(monotonic_clock_us() - next_us);
    }
  }
  std::vector<int64_t> late_us_;
  bool fifo_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// ---------------------------------------------------------------- one period
// The key edges of a text: two for each mark.
size_t edges_of(const std::string& text) {
  size_t edges = 0;
  for (char character : text)
    edges += 2 * sender_code_of(character).size();
  return edges;
}

// Where each part of the period starts among the queued edges. The senders
// queue ahead across the parts, so the places follow from the texts.
struct Period {
  size_t identification_from = lead_in_edges;
  size_t message_from = lead_in_edges + edges_of(identification);
  size_t pass_edges = edges_of(message);
  int passes = 0;
};

// The transmit period as the sequencer runs it: the lead-in pulse, the
// identification, then message passes until the period is over; then what
// was queued ahead for the next pass is withdrawn.
Period send_period(double period_s) {
  Period sent;
  int64_t end_us = monotonic_clock_us() + std::llround(period_s * 1e6);
  open_keying_port();
  lead_in_pulse();
  send_identification();
  while (monotonic_clock_us() < end_us && send_message_pass() == PassEnd::complete) ++sent.passes;
  close_key_chain();
  wait_until_us(monotonic_clock_us() + 10'000);  // the last edge has run
  return sent;
}

double nearest(double dots, std::initializer_list<double> choices) {
  double best = *choices.begin();
  for (double choice : choices)
    if (std::abs(dots - choice) < std::abs(dots - best)) best = choice;
  return best;
}

// Reads the Morse of one part of the period back from the edges: each mark
// and space is taken as the nearest length the grid allows, the ideal
// deadlines follow from those lengths on the grid from the part's first
// edge, and the marks and gaps give the text. The part's last space leads
// into the next part and is measured in this part's grid.
struct Part {
  std::vector<double> ideal_us;  // one per edge of the part, and the next part's start
  std::string text;
};

MorseReadback::Space space_of(double ideal_dots, const Grid& grid) {
  if (ideal_dots == grid.word_gap_dots) return MorseReadback::Space::word;
  if (ideal_dots == grid.letter_gap_dots) return MorseReadback::Space::letter;
  return MorseReadback::Space::element;
}

Part read_part(const std::vector<Stamp>& stamps, size_t from, size_t to, double start_us,
               const Grid& grid) {
  Part part{{start_us}, ""};
  MorseReadback letters('?');
  double position_dots = 0;
  for (size_t i = from; i < to && i + 1 < stamps.size(); ++i) {
    double dots = (stamps[i + 1].at_us - stamps[i].at_us) / grid.dot_us;
    double ideal_dots;
    if (stamps[i].down) {
      ideal_dots = nearest(dots, {1, 3});
      letters.mark(ideal_dots == 3);
    } else {
      ideal_dots = nearest(dots, {1, grid.letter_gap_dots, grid.word_gap_dots});
      letters.space(space_of(ideal_dots, grid));
    }
    position_dots += ideal_dots;
    part.ideal_us.push_back(start_us + position_dots * grid.dot_us);
  }
  part.text = letters.text();
  return part;
}

struct Reading {
  std::vector<double> ideal_us;  // one per edge
  std::string identification, message;
};

// The period start is the lead-in pulse's first deadline; every later
// deadline follows from the lengths the edges show.
Reading read_period(const std::vector<Stamp>& stamps, const Period& sent, double start_us,
                    int lpm) {
  Reading reading;
  reading.ideal_us = {start_us, start_us + lead_in_pulse_us,
                      start_us + lead_in_pulse_us + lead_in_pause_us};
  Part identified = read_part(stamps, sent.identification_from, sent.message_from,
                              reading.ideal_us.back(), identification_grid(identification_lpm));
  Part messaged = read_part(stamps, sent.message_from, stamps.size(), identified.ideal_us.back(),
                            message_grid(lpm));
  reading.ideal_us.insert(reading.ideal_us.end(), identified.ideal_us.begin() + 1,
                          identified.ideal_us.end());
  reading.ideal_us.insert(reading.ideal_us.end(), messaged.ideal_us.begin() + 1,
                          messaged.ideal_us.end());
  reading.identification = identified.text;
  reading.message = messaged.text;
  return reading;
}


std::string without_trailing_blanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

bool alternates_from_down(const std::vector<Stamp>& stamps) {
  for (size_t i = 0; i < stamps.size(); ++i)
    if (stamps[i].down != (i % 2 == 0)) return false;
  return true;
}

std::vector<Stamp> as_stamps(const std::vector<KeyEdge>& edges) {
  std::vector<Stamp> stamps;
  for (const KeyEdge& edge : edges) stamps.push_back({edge.deadline_us, edge.down});
  return stamps;
}

bool is_message(const Reading& reading, int passes) {
  return reading.identification == identification &&
         reading.message == without_trailing_blanks(repeated(message, passes));
}

size_t misread_lengths(const Reading& sent, const Reading& seen) {
  size_t misread = 0;
  for (size_t i = 0; i + 1 < sent.ideal_us.size(); ++i) {
    double sent_us = sent.ideal_us[i + 1] - sent.ideal_us[i];
    double seen_us = seen.ideal_us[i + 1] - seen.ideal_us[i];
    if (std::abs(sent_us - seen_us) > 1) ++misread;
  }
  return misread;
}

// Where the program thread used to make the keyer wait: the first key-down
// of each pass after the first, its lateness and the gap before it.
void report_pass_starts(const Period& sent, const std::vector<Stamp>& stamps,
                        const Reading& sender) {
  std::vector<int64_t> late_us, gap_us;
  double ideal_gap_us = 0;
  for (size_t first = sent.message_from + sent.pass_edges; first < stamps.size();
       first += sent.pass_edges) {
    late_us.push_back(stamps[first].at_us - std::llround(sender.ideal_us[first]));
    gap_us.push_back(stamps[first].at_us - stamps[first - 1].at_us);
    ideal_gap_us = sender.ideal_us[first] - sender.ideal_us[first - 1];
  }
  if (late_us.empty()) return;
  std::sort(late_us.begin(), late_us.end());
  std::sort(gap_us.begin(), gap_us.end());
  std::printf("  %zu pass starts: first key-down late p50 %.0f  p99 %.0f  max %lld us; gap "
              "between passes %lld-%lld us (ideal %.0f)\n",
              late_us.size(), percentile(late_us, 0.5), percentile(late_us, 0.99),
              static_cast<long long>(late_us.back()), static_cast<long long>(gap_us.front()),
              static_cast<long long>(gap_us.back()), ideal_gap_us);
}

// The ideal deadlines are read from the queued edges, so that a late edge on
// the line cannot change them; the text is read from both.
void report(const char* what, int lpm, const WatchedKeying& watched, const Period& sent,
            const std::vector<Stamp>& stamps, const ReferenceSleeper& reference) {
  const std::vector<KeyEdge>& queued = watched.queued;
  std::printf("%s, %d LPM (dot %.1f us, identification %d LPM): %d passes, %zu edges queued, "
              "%zu seen\n",
              what, lpm, message_dot_us(lpm), identification_lpm, sent.passes, queued.size(),
              stamps.size());
  if (stamps.size() != queued.size() || stamps.size() < 3 || !alternates_from_down(stamps)) {
    std::printf("  the edges seen do not match those queued\n");
    return;
  }
  double start_us = static_cast<double>(queued.front().deadline_us);
  Reading sender = read_period(as_stamps(queued), sent, start_us, lpm);
  Reading line = read_period(stamps, sent, start_us, lpm);
  std::vector<int64_t> errors;
  double sender_off_us = 0;
  for (size_t i = 0; i < stamps.size(); ++i) {
    errors.push_back(stamps[i].at_us - std::llround(sender.ideal_us[i]));
    sender_off_us = std::max(sender_off_us, std::abs(queued[i].deadline_us - sender.ideal_us[i]));
  }
  std::vector<int64_t> sorted = errors;
  std::sort(sorted.begin(), sorted.end());
  long late = std::count_if(errors.begin(), errors.end(),
                            [](int64_t e) { return e > late_limit_us; });
  std::printf("  edge error us: p50 %.0f  p99 %.0f  p99.9 %.0f  max %lld  (min %lld); the "
              "reference's max %lld: %s\n",
              percentile(sorted, 0.5), percentile(sorted, 0.99), percentile(sorted, 0.999),
              static_cast<long long>(sorted.back()), static_cast<long long>(sorted.front()),
              static_cast<long long>(reference.worst_us()),
              sorted.back() <= reference.worst_us() ? "no edge later" : "EDGES LATER");
  reference.print();
  std::printf("  edges more than %lld us late: %ld; sends queued after their first deadline: %d; "
              "the sender's deadlines at most %.1f us from the ideal\n",
              static_cast<long long>(late_limit_us), late, watched.queued_late, sender_off_us);
  int64_t length_us = stamps.back().at_us - stamps.front().at_us;
  double ideal_us = sender.ideal_us.back() - sender.ideal_us.front();
  std::printf("  length %.6f s, ideal %.6f s, difference %+.0f us\n", length_us / 1e6,
              ideal_us / 1e6, length_us - ideal_us);
  report_pass_starts(sent, stamps, sender);
  std::printf("  decoded text equals the message: %s (the queued edges: %s); marks and spaces "
              "that read as another length on the line: %zu\n",
              is_message(line, sent.passes) ? "yes" : "NO",
              is_message(sender, sent.passes) ? "yes" : "NO", misread_lengths(sender, line));
}

// At most one edge per dot, for the period and the pass that runs past it.
size_t edge_capacity(int lpm, double period_s) {
  return static_cast<size_t>((period_s + 10) * 1e6 / message_dot_us(lpm)) + 64;
}

void run_recorded(int16_t lpm, double period_s) {
  set_up_operation(lpm);
  StampedKeying device(edge_capacity(lpm, period_s));
  WatchedKeying watched(device);
  std::unique_ptr<RadioDevices> radio = radio_keying(watched);
  use_radio(*radio);
  ReferenceSleeper reference;
  Period sent = send_period(period_s);
  reference.stop();
  report("recorded line", lpm, watched, sent, device.stamps(), reference);
}

// ---------------------------------------------------------------- the real port in loopback

// In loopback the 16550 shows DTR on DSR and RTS on CTS.
void run_loopback(const char* serial_device, int16_t lpm, double period_s) {
  set_up_operation(lpm);
  int observer_fd = open(serial_device, O_RDWR | O_NOCTTY | O_NONBLOCK);
  int loop = modem_loopback;
  ioctl(observer_fd, TIOCMBIS, &loop);
  std::unique_ptr<KeyingDevice> device = make_serial_keying(1);
  device->set_path(serial_device);
  WatchedKeying watched(*device);
  std::unique_ptr<RadioDevices> radio = radio_keying(watched);
  use_radio(*radio);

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
  ReferenceSleeper reference;
  Period sent = send_period(period_s);
  reference.stop();
  observing = false;
  observer.join();
  radio.reset();
  device.reset();
  ioctl(observer_fd, TIOCMBIC, &loop);
  close(observer_fd);
  report("16550 in loopback", lpm, watched, sent, seen, reference);
}

// SECONDS and BUSY in this order, and "--loopback DEVICE" anywhere.
struct Options {
  double period_s = default_period_s;
  int busy = std::max(0, static_cast<int>(std::thread::hardware_concurrency()) - 1);
  const char* loopback_device = nullptr;
};

bool read_options(int argc, char** argv, Options& options) {
  std::vector<const char*> numbers;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--loopback" && i + 1 < argc) options.loopback_device = argv[++i];
    else if (word.starts_with("-")) return false;
    else numbers.push_back(argv[i]);
  }
  if (numbers.size() > 2) return false;
  if (numbers.size() > 0) options.period_s = std::atof(numbers[0]);
  if (numbers.size() > 1) options.busy = std::atoi(numbers[1]);
  return options.period_s > 0 && options.busy >= 0;
}

void run_loopbacks(const char* device, double period_s) {
  if (is_system_console(device)) {
    std::printf("16550 loopback: skipped, %s is the system console\n", device);
  } else if (access(device, R_OK | W_OK) != 0) {
    std::printf("16550 loopback: skipped, this user cannot open %s\n", device);
  } else {
    for (int16_t lpm : speeds_lpm) run_loopback(device, lpm, period_s);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!read_options(argc, argv, options)) {
    std::fprintf(stderr, "usage: keying_bench [SECONDS] [BUSY] [--loopback DEVICE]\n");
    return 2;
  }
  use_real_clock_host();
  select_keying_port(1);

  bool real_time = realtime_priority_granted();
  std::printf("keying bench: user %d, %d busy processes, %.0f s per run, message \"%s\"; "
              "keyer thread %s\n",
              static_cast<int>(getuid()), options.busy, options.period_s, message,
              real_time ? "at SCHED_FIFO (real-time priority allowed)"
                        : "without real-time priority (not allowed)");
  std::fflush(stdout);
  start_busy_processes(options.busy);
  report_spinning_reference();
  for (int16_t lpm : speeds_lpm) {
    run_recorded(lpm, options.period_s);
    std::fflush(stdout);
  }
  if (options.loopback_device) run_loopbacks(options.loopback_device, options.period_s);
  stop_busy_processes();
  return 0;
}
