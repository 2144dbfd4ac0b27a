// The meteor counter on a synthetic day: each hour echoes at a known rate
// (keyed and not, 15-30 dB, 40 ms to 1 s) in noise, some hours with a steady
// carrier on the band, impulse noise, or both, and two hours of those alone.
// Prints the count against the truth hour by hour, the counting speed on
// 8 kHz audio and its CPU share live (12 kHz, a minute at a time).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

#include "radio/radio.h"
#include "receive/echo_count.h"
#include "tests/support/synthetic_echoes.h"

namespace {

constexpr double tone_hz = 800;
constexpr double hour_s = 3600;

struct Hour {
  int echoes;
  bool carrier, impulses;
};

// A sporadic day's shape, from 5 an hour in the evening to 300 at dawn.
const Hour day[24] = {
    {60, false, false}, {90, true, false},  {120, false, true}, {160, true, true},
    {220, false, false}, {300, true, false}, {260, false, true}, {200, true, true},
    {150, false, false}, {110, true, false}, {80, false, true},  {60, true, true},
    {40, false, false}, {30, true, false},  {20, false, true},  {12, true, true},
    {8, false, false},  {5, true, false},   {0, true, false},   {0, false, true},
    {10, false, false}, {20, true, true},   {30, false, false}, {45, true, true},
};

double cpu_s() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

SyntheticAudio synthetic_hour(const Hour& hour, double rate, std::mt19937& random) {
  SyntheticAudio audio = noise_audio(hour_s, rate, random);
  for (const PlacedEcho& e : random_echoes(hour.echoes, hour_s, random)) add_echo(audio, e, tone_hz);
  if (hour.carrier) add_carrier(audio, tone_hz + 90, 35);
  if (hour.impulses) add_impulses(audio, 5, 400, random);
  return audio;
}

}  // namespace

int main() {
  std::mt19937 random(2027);
  constexpr double rate = 8000;
  EchoCounter counter(rate, tone_hz);
  double counting_s = 0;
  int worst_hour = -1;
  double worst_error = 0;
  bool impairments_alone_clean = true;
  std::printf("hour  truth  counted  error   carrier impulses\n");
  std::vector<Echo> echoes;
  for (int h = 0; h < 24; ++h) {
    SyntheticAudio audio = synthetic_hour(day[h], rate, random);
    double start = cpu_s();
    counter.add(audio.samples, echoes);
    if (h == 23) counter.finish(echoes);
    counting_s += cpu_s() - start;
    // echoes are given out when over: count those starting in this hour
    int counted = 0;
    for (size_t i = 0; i < echoes.size(); ++i)
      if (echoes[i].start_s >= h * hour_s && echoes[i].start_s < (h + 1) * hour_s) ++counted;
    int truth = day[h].echoes;
    double error = truth ? 100.0 * (counted - truth) / truth : 0;
    if (truth >= 20 && std::abs(error) > std::abs(worst_error)) worst_error = error, worst_hour = h;
    if (truth == 0 && counted != 0) impairments_alone_clean = false;
    std::printf("%4d  %5d  %7d  %+5.1f%%  %-7s %s\n", h, truth, counted, error,
                day[h].carrier ? "yes" : "-", day[h].impulses ? "yes" : "-");
  }
  double real_time = 24 * hour_s / counting_s;
  std::printf("\nworst hour with 20 or more echoes: %d, %+.1f%%\n", worst_hour, worst_error);
  std::printf("echoes from a carrier or impulses alone: %s\n", impairments_alone_clean ? "none" : "SOME");
  std::printf("a day of 8 kHz audio counted in %.1f s of CPU: %.0fx real time\n", counting_s, real_time);

  // Live: the capture's 12 kHz samples, a minute at a time.
  constexpr double live_rate = 12000, live_s = 600;
  SyntheticAudio live = synthetic_hour({30, true, true}, live_rate, random);
  live.samples.resize(static_cast<size_t>(live_s * live_rate));
  std::vector<int16_t> captured(live.samples.size());
  for (size_t i = 0; i < captured.size(); ++i)
    captured[i] = static_cast<int16_t>(std::clamp(live.samples[i] * 300.0f, -32767.0f, 32767.0f));
  EchoCounter live_counter(live_rate, tone_hz);
  std::vector<Echo> live_echoes;
  double start = cpu_s();
  size_t minute = static_cast<size_t>(60 * live_rate);
  for (size_t at = 0; at < captured.size(); at += minute)
    live_counter.add(std::span<const int16_t>(captured).subspan(at, minute), live_echoes);
  double live_cpu = cpu_s() - start;
  std::printf("live, 12 kHz a minute at a time: %.3f %% of one core\n", 100 * live_cpu / live_s);
  return 0;
}
