// The meteor counter on a synthetic day: each hour echoes at a known rate
// (keyed and not, 15-30 dB, 40 ms to 1 s) in noise, some hours with a steady
// or drifting carrier on the band, impulse noise, static crashes, or some of
// them, and hours of those alone. Then the crashes and drifting carriers
// alone on two tones, as long as they take to show. Prints the count against
// the truth hour by hour, the false echoes, the counting speed on 8 kHz
// audio and its CPU share live (12 kHz, a minute at a time).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>

#include "radio/radio.h"
#include "receive/echo_count.h"
#include "tests/support/synthetic_echoes.h"

namespace {

constexpr double tone_hz = 800;
constexpr double hour_s = 3600;

// What an hour holds besides its echoes: a carrier (dB; 0 for none) 90 Hz
// from the tone, or starting 180 Hz below it and drifting; impulse noise;
// static crashes, 10 a second (their level in dB; 0 for none).
struct Hour {
  int echoes;
  double carrier_db = 0, drift_hz_per_s = 0;
  bool impulses = false;
  double crashes_db = 0;
};

// A sporadic day's shape, from 5 an hour in the evening to 300 at dawn.
const Hour day[24] = {
    {60},
    {90, 35},
    {120, 0, 0, true},
    {160, 35, 0, true},
    {220, 0, 0, false, 30},
    {300, 35, 0, false, 40},
    {260, 40, 0.1},
    {200, 35, 0.01, true},
    {150, 0, 0, false, 35},
    {110, 45, 0, false, 40},
    {80, 35, 0.03},
    {60, 35, 0, true},
    {40, 0, 0, false, 40},
    {30, 40, 0.05, false, 35},
    {20, 0, 0, true},
    {12, 35, 0, true},
    {8},
    {5, 35},
    {0, 35},
    {0, 0, 0, true},
    {0, 0, 0, false, 40},
    {0, 40, 0.1, false, 40},
    {20, 35, 0.02, true, 30},
    {45, 35, 0, true},
};

double cpu_s() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

void add_interference(SyntheticAudio& audio, const Hour& hour, double tone, std::mt19937& random) {
  if (hour.carrier_db > 0 && hour.drift_hz_per_s > 0)
    add_drifting_carrier(audio, tone - 180, hour.drift_hz_per_s, hour.carrier_db);
  else if (hour.carrier_db > 0)
    add_carrier(audio, tone + 90, hour.carrier_db);
  if (hour.impulses) add_impulses(audio, 5, 400, random);
  if (hour.crashes_db > 0) add_static_crashes(audio, 10, hour.crashes_db, random);
}

SyntheticAudio synthetic_hour(const Hour& hour, double rate, std::mt19937& random) {
  SyntheticAudio audio = noise_audio(hour_s, rate, random);
  for (const PlacedEcho& e : random_echoes(hour.echoes, hour_s, random)) add_echo(audio, e, tone_hz);
  add_interference(audio, hour, tone_hz, random);
  return audio;
}

std::string interference_named(const Hour& hour) {
  std::string name;
  auto add = [&name](const std::string& part) { name += (name.empty() ? "" : ", ") + part; };
  char text[64];
  if (hour.carrier_db > 0 && hour.drift_hz_per_s > 0)
    std::snprintf(text, sizeof text, "carrier %.0f dB drifting %.2f Hz/s", hour.carrier_db, hour.drift_hz_per_s), add(text);
  else if (hour.carrier_db > 0)
    std::snprintf(text, sizeof text, "carrier %.0f dB", hour.carrier_db), add(text);
  if (hour.impulses) add("impulses");
  if (hour.crashes_db > 0) std::snprintf(text, sizeof text, "crashes %.0f dB", hour.crashes_db), add(text);
  return name.empty() ? "-" : name;
}

// The interference alone, on each tone, for as long as given: the echoes counted.
void count_interference_alone(double rate, std::mt19937& random) {
  struct Alone {
    Hour hour;
    double seconds;
  };
  const Alone cases[] = {
      {{0, 0, 0, false, 30}, 150},    {{0, 0, 0, false, 35}, 150}, {{0, 0, 0, false, 40}, 150},
      {{0, 45, 0, false, 40}, 150},   {{0, 35, 0.01}, 600},        {{0, 35, 0.03}, 600},
      {{0, 40, 0.1}, 300},
  };
  std::printf("\ninterference alone (crashes 10 a second)   seconds  echoes at 1000 Hz / 800 Hz\n");
  for (const Alone& c : cases) {
    int counted[2];
    for (int t = 0; t < 2; ++t) {
      double tone = t == 0 ? 1000 : 800;
      SyntheticAudio audio = noise_audio(c.seconds, rate, random);
      add_interference(audio, c.hour, tone, random);
      counted[t] = static_cast<int>(count_echoes(audio.samples, rate, tone).size());
    }
    std::printf("%-42s %7.0f  %d / %d\n", interference_named(c.hour).c_str(), c.seconds, counted[0], counted[1]);
  }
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
  std::printf("hour  truth  counted  error   interference\n");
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
    std::printf("%4d  %5d  %7d  %+5.1f%%  %s\n", h, truth, counted, error, interference_named(day[h]).c_str());
  }
  double real_time = 24 * hour_s / counting_s;
  std::printf("\nworst hour with 20 or more echoes: %d, %+.1f%%\n", worst_hour, worst_error);
  std::printf("echoes from interference alone: %s\n", impairments_alone_clean ? "none" : "SOME");
  std::printf("a day of 8 kHz audio counted in %.1f s of CPU: %.0fx real time\n", counting_s, real_time);

  // Live: the capture's 12 kHz samples, a minute at a time.
  constexpr double live_rate = 12000, live_s = 600;
  SyntheticAudio live = synthetic_hour({30, 35, 0, true, 35}, live_rate, random);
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
  count_interference_alone(rate, random);
  return 0;
}
