/*
 * Builds test audio in layers: noise_audio makes a buffer of unit-variance noise, and the add
 * functions sum signals into it in place, without clipping. random_echoes only plans echoes;
 * add_echo must then render each one. Sine levels come from sine_amplitude and hold only against
 * noise of variance 1. The random functions advance the caller's generator, so changing their
 * order changes what a given seed yields.
 */
#include "tests/support/synthetic_echoes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "radio/radio.h"
#include "receive/morse_code.h"

namespace {

constexpr double keyed_lpm = 2000;
constexpr double edge_s = 0.0005;
constexpr double decay_db_per_s = 200;  // after the flat top
constexpr double threshold_db = 10;

// Key-down stretches of a message repeated from time 0 on.
std::vector<std::pair<double, double>> keyed_marks(double until_s) {
  // The closing blank gives the word gap before the message repeats.
  const char* message = "CQ OH2XX OH2XX ";
  // At 2000 LPM a dot lasts 6 / 2000 = 3 ms.
  double dot = 6 / keyed_lpm, t = 0;
  std::vector<std::pair<double, double>> marks;
  // Tested only between whole messages, so the marks may run past until_s; add_echo stops at its
  // own length.
  while (t < until_s)
    for (const char* c = message; *c; ++c) {
      if (*c == ' ') {
        // One dot of gap follows each element and two more each letter, so 4 here make the 7 of a
        // word gap.
        t += 4 * dot;
        continue;
      }
      for (char element : morse_code_of(*c)) {
        double length = element == '-' ? 3 * dot : dot;
        marks.push_back({t, t + length});
        t += length + dot;
      }
      t += 2 * dot;
    }
  return marks;
}

// Needs marks sorted by start. The huge second member makes the search pass a mark starting
// exactly at t, so the one before the result is the latest begun.
double keyed_gain(const std::vector<std::pair<double, double>>& marks, double t) {
  auto after = std::upper_bound(marks.begin(), marks.end(), std::make_pair(t, 1e30));
  if (after == marks.begin()) return 0;
  const auto& [on, off] = *(after - 1);
  if (t >= off + edge_s) return 0;
  // Both ramps lie after their nominal edge, so the half-level length stays that of the mark: on 0
  // and off 3 ms give 0.5 at 0.25 and at 3.25 ms.
  return std::clamp(std::min(t - on, off + edge_s - t) / edge_s, 0.0, 1.0);
}

}  // namespace

// 0 dB at 8000 samples/s gives sqrt(2 * 2500 / 4000), about 1.118.
double sine_amplitude(double snr_db, double rate) {
  // a^2 / 2 over the noise in 2500 Hz, the variance 1 spread over rate / 2
  return std::sqrt(2 * std::pow(10, snr_db / 10) * 2500 / (rate / 2));
}

SyntheticAudio noise_audio(double seconds, double rate, std::mt19937& random) {
  SyntheticAudio audio{rate, std::vector<float>(static_cast<size_t>(seconds * rate))};
  std::normal_distribution<float> gauss(0, 1);
  for (float& s : audio.samples) s = gauss(random);
  return audio;
}

void add_echo(SyntheticAudio& audio, const PlacedEcho& echo, double tone_hz) {
  double fall_s = (echo.peak_snr_db - threshold_db + 20) / decay_db_per_s;
  double length_s = echo.above_threshold_s + fall_s;
  // the flat top is a little longer than the time above the threshold is asked
  // to be once its decay crosses it
  double top_s = echo.above_threshold_s - (echo.peak_snr_db - threshold_db) / decay_db_per_s;
  // Short strong echoes would get a negative top; with this floor they stay above the threshold
  // longer than asked.
  top_s = std::max(top_s, echo.above_threshold_s / 2);
  auto marks = echo.keyed ? keyed_marks(length_s) : std::vector<std::pair<double, double>>{};
  double amplitude = sine_amplitude(echo.peak_snr_db, audio.rate);
  double hz = tone_hz + echo.offset_hz;
  long first = std::lround(echo.start_s * audio.rate);
  long last = std::min(static_cast<long>(audio.samples.size()),
                       first + std::lround(length_s * audio.rate));
  // An echo starting before the buffer loses its beginning, but t still counts from its true
  // start.
  for (long i = std::max(0L, first); i < last; ++i) {
    double t = (i - first) / audio.rate;
    double db_down = t < top_s ? 0 : (t - top_s) * decay_db_per_s;
    double gain = std::pow(10, -db_down / 20) * std::min(1.0, t / edge_s);
    if (echo.keyed) gain *= keyed_gain(marks, t);
    audio.samples[i] += static_cast<float>(amplitude * gain *
                                           std::sin(2 * std::numbers::pi * hz * i / audio.rate));
  }
}

void add_carrier(SyntheticAudio& audio, double hz, double snr_db) {
  double amplitude = sine_amplitude(snr_db, audio.rate);
  for (size_t i = 0; i < audio.samples.size(); ++i)
    audio.samples[i] += static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / audio.rate));
}

// Sums the phase step by step, since multiplying the changing frequency by the time would drift
// twice as fast.
void add_drifting_carrier(SyntheticAudio& audio, double hz, double hz_per_s, double snr_db) {
  double amplitude = sine_amplitude(snr_db, audio.rate), phase = 0;
  for (size_t i = 0; i < audio.samples.size(); ++i) {
    audio.samples[i] += static_cast<float>(amplitude * std::sin(phase));
    phase = std::fmod(phase + 2 * std::numbers::pi * (hz + hz_per_s * i / audio.rate) / audio.rate,
                      2 * std::numbers::pi);
  }
}

void add_static_crashes(SyntheticAudio& audio, double per_second, double level_db, std::mt19937& random) {
  std::exponential_distribution<double> wait(per_second);
  std::uniform_real_distribution<double> decay_s(0.0003, 0.003), sign(-1, 1);
  std::normal_distribution<double> burst(0, 1);
  // the peak over the rms of unit-variance noise at 8 kHz, the same noise
  // density at any rate
  double peak = std::pow(10, level_db / 20) * std::sqrt(8000 / audio.rate);
  // Exponential waits average 1 / per_second, which must be above zero.
  for (double t = wait(random); t < audio.samples.size() / audio.rate; t += wait(random)) {
    size_t at = static_cast<size_t>(t * audio.rate);
    double tau = decay_s(random), polarity = sign(random) < 0 ? -1 : 1;
    // After 8 time constants the crash is down to about 0.0003 of its peak.
    size_t length = static_cast<size_t>(8 * tau * audio.rate) + 1;
    for (size_t k = 0; k < length && at + k < audio.samples.size(); ++k)
      audio.samples[at + k] += static_cast<float>(peak * std::exp(-(k / audio.rate) / tau) *
                                                  (0.6 * polarity + 0.4 * burst(random)));
  }
}

void add_impulses(SyntheticAudio& audio, double per_second, double amplitude, std::mt19937& random) {
  std::exponential_distribution<double> wait(per_second);
  std::uniform_real_distribution<double> sign(-1, 1);
  const double ring[] = {1, -0.6, 0.3, -0.1};
  for (double t = wait(random); t < audio.samples.size() / audio.rate; t += wait(random)) {
    size_t at = static_cast<size_t>(t * audio.rate);
    double a = amplitude * (sign(random) < 0 ? -1 : 1);
    for (size_t k = 0; k < std::size(ring) && at + k < audio.samples.size(); ++k)
      audio.samples[at + k] += static_cast<float>(a * ring[k]);
  }
}

std::vector<PlacedEcho> random_echoes(int count, double seconds, std::mt19937& random) {
  std::uniform_real_distribution<double> uniform(0, 1);
  std::vector<PlacedEcho> echoes;
  constexpr double spacing_s = 1, longest_s = 1;
  int tries = 0;
  // The cap on tries ends the search when the time is too crowded, so fewer than count may come
  // back.
  while (static_cast<int>(echoes.size()) < count && tries++ < 100 * count + 1000) {
    PlacedEcho e;
    // The product of two draws favours short echoes: 0.5 and 0.5 give 0.04 * 25^0.25, about 0.09
    // s.
    e.above_threshold_s = 0.04 * std::pow(longest_s / 0.04, uniform(random) * uniform(random));
    e.start_s = uniform(random) * (seconds - e.above_threshold_s - spacing_s);
    e.peak_snr_db = 14 + 16 * uniform(random);
    e.offset_hz = 500 * uniform(random) - 250;
    e.keyed = uniform(random) < 0.5;
    // The spacing also covers the decay add_echo appends, at most 0.2 s for a 30 dB peak.
    bool clear = std::none_of(echoes.begin(), echoes.end(), [&](const PlacedEcho& other) {
      return e.start_s < other.start_s + other.above_threshold_s + spacing_s &&
             other.start_s < e.start_s + e.above_threshold_s + spacing_s;
    });
    if (clear) echoes.push_back(e);
  }
  std::sort(echoes.begin(), echoes.end(),
            [](const PlacedEcho& a, const PlacedEcho& b) { return a.start_s < b.start_s; });
  return echoes;
}
