// What receiving costs while operation runs: the capture callback's work,
// the search of a 150 s period at its end and, while the receive view shows
// a receive period, its searches every few seconds; and the capture memory.
// Prints the figures; the goal is below 3 % of one core for capture and
// detection during a period.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

#include "console/headless_host.h"
#include "console/host.h"
#include "operation/reception.h"

namespace {

constexpr double period_s = 150, tone_hz = 800, lpm = 2000;
constexpr size_t callback_samples = 256;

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

}  // namespace

int main() {
  set_host(make_script_host("wait 100000\n"));
  std::vector<int16_t> audio = made_period();
  start_capture("");
  double begun = cpu_s();
  for (size_t n = 0; n < audio.size(); n += callback_samples)
    capture_write(audio.data() + n, std::min(callback_samples, audio.size() - n),
                  n / double(capture_rate_hz));
  double capture_s = cpu_s() - begun;

  CapturedAudio whole = captured_audio(-1, period_s);
  begun = cpu_s();
  ReceivedPeriod found = search_period(whole, tone_hz, lpm);
  double search_s = cpu_s() - begun;

  begun = cpu_s();
  for (double until_s = live_refresh_s; until_s < period_s; until_s += live_refresh_s)
    search_period(captured_audio(-1, until_s), tone_hz, lpm);
  double live_s = cpu_s() - begun + search_s;

  double memory_mb = capture_memory_s * capture_rate_hz * sizeof(int16_t) / 1e6;
  std::printf("a %.0f s period at %d Hz, %zu pings found\n", period_s, capture_rate_hz,
              found.pings.size());
  std::printf("capture:                      %6.3f s of CPU  %5.2f %% of one core\n", capture_s,
              100 * capture_s / period_s);
  std::printf("search at the period's end:   %6.3f s of CPU  %5.2f %% of one core\n", search_s,
              100 * search_s / period_s);
  std::printf("searches with the view open:  %6.3f s of CPU  %5.2f %% of one core\n", live_s,
              100 * live_s / period_s);
  std::printf("capture memory: %.1f MB for %.0f s (goal: at most 64 MB)\n", memory_mb,
              capture_memory_s);
  return 0;
}
