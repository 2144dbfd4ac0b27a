// What receiving costs while operation runs: the capture's work (fed by the
// headless runner, whose clock steps count with it), the search of a 150 s
// period at its end and, while the receive view shows a receive period, its
// searches every few seconds; and the peak resident memory with the capture
// memory full.
// Prints the figures; the goals are below 3 % of one core for capture and
// detection during a period, and at most 64 MB resident in all.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <cstdlib>
#include <ctime>
#include <random>

#include "console/headless_host.h"
#include "operation/reception.h"

namespace {

constexpr double period_s = 150, tone_hz = 800, lpm = 2000;
constexpr int periods_captured = static_cast<int>(capture_memory_s / period_s);

double cpu_s() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Noise with a dozen keyed pings of decaying tone.
std::vector<int16_t> made_period() {
  std::mt19937 random(1);
  std::normal_distribution<double> noise(0, 800);
  std::vector<int16_t> audio(static_cast<size_t>(period_s * capture_rate_hz));
  for (size_t n = 0; n < audio.size(); ++n) audio[n] = static_cast<int16_t>(noise(random));
  const double dot_s = 6 / lpm;
  for (int ping = 0; ping < 12; ++ping) {
    double start_s = 5 + ping * 12;
    for (size_t n = 0; n < size_t(0.5 * capture_rate_hz); ++n) {
      double t = n / double(capture_rate_hz);
      bool mark = static_cast<int>(t / dot_s) % 4 != 3;
      double amplitude = mark ? 6000 * std::exp(-t / 0.15) : 0;
      size_t at = static_cast<size_t>(start_s * capture_rate_hz) + n;
      audio[at] = static_cast<int16_t>(audio[at] + amplitude * std::sin(2 * M_PI * tone_hz * t));
    }
  }
  return audio;
}

// The period over and over, as much as the capture memory holds, fed as the
// runner's receiver audio 10 ms at a time through a file in the current
// folder; the CPU of the simulated clock's steps counts with it.
double capture_cpu_s() {
  const std::string file = "receive_load.wav";
  set_host(make_script_host("wait 1\n"));
  if (!write_wav_file(file, made_period(), capture_rate_hz)) std::exit(1);
  std::string script;
  for (int period = 0; period < periods_captured; ++period)
    script += "audio in " + file + "\nwait " + std::to_string(period_s) + "\n";
  set_host(make_script_host(script + "wait 100000\n"));
  std::remove(file.c_str());
  start_capture("");
  double begun = cpu_s();
  int64_t end_us = monotonic_us() + static_cast<int64_t>(periods_captured * period_s * 1e6);
  for (int64_t at_us = monotonic_us(); at_us < end_us; at_us += 10'000) wait_until_us(at_us);
  return cpu_s() - begun;
}

// The most the process has held resident, as the kernel counts it.
double peak_resident_mb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return -1;
}

}  // namespace

int main() {
  double capture_s = capture_cpu_s() / periods_captured;
  double first_ut_s = program_ut_seconds() - period_s;
  CapturedAudio whole = captured_audio(first_ut_s, first_ut_s + period_s);
  double begun = cpu_s();
  ReceivedPeriod found = search_period(whole, tone_hz, lpm);
  double search_s = cpu_s() - begun;

  begun = cpu_s();
  for (double until_s = live_refresh_s; until_s < period_s; until_s += live_refresh_s)
    search_period(captured_audio(first_ut_s, first_ut_s + until_s), tone_hz, lpm);
  double live_s = cpu_s() - begun + search_s;

  std::printf("a %.0f s period at %d Hz: %zu samples captured, %zu pings found\n", period_s,
              capture_rate_hz, whole.samples.size(), found.pings.size());
  std::printf("capture:                      %6.3f s of CPU  %5.2f %% of one core\n", capture_s,
              100 * capture_s / period_s);
  std::printf("search at the period's end:   %6.3f s of CPU  %5.2f %% of one core\n", search_s,
              100 * search_s / period_s);
  std::printf("searches with the view open:  %6.3f s of CPU  %5.2f %% of one core\n", live_s,
              100 * live_s / period_s);
  std::printf("peak resident:  %.1f MB with %d periods captured (goal: at most 64 MB)\n",
              peak_resident_mb(), periods_captured);
  return 0;
}
