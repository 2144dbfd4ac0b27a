// Slowed replay of a ping: tape-style (resampled, the pitch falls with the
// speed) or re-keyed (the ping's envelope keys a clean tone).
#include <algorithm>
#include <cmath>
#include <complex>

#include "operation/operation.h"
#include "radio/radio.h"

namespace {

constexpr double replay_level = 0.5 * 32767;
constexpr double key_down_fraction = 0.5, key_up_fraction = 0.35;  // of the peak envelope
constexpr double edge_s = 0.004;  // the clean tone's rise and fall, in slowed time

int16_t sample_of(double x) {
  return static_cast<int16_t>(std::lround(std::clamp(x, -32767.0, 32767.0)));
}

// The tone's amplitude around every sample: mixed down, averaged over
// `window` samples.
std::vector<double> envelope(const std::vector<int16_t>& audio, double rate_hz, double tone_hz,
                             size_t window) {
  std::vector<std::complex<double>> mixed(audio.size());
  for (size_t n = 0; n < audio.size(); ++n)
    mixed[n] = static_cast<double>(audio[n]) * std::polar(1.0, -2 * M_PI * tone_hz * n / rate_hz);
  std::vector<double> amplitude(audio.size(), 0);
  std::complex<double> sum = 0;
  for (size_t n = 0; n < audio.size(); ++n) {
    sum += mixed[n];
    if (n >= window) sum -= mixed[n - window];
    size_t centre = n >= window / 2 ? n - window / 2 : 0;
    amplitude[centre] = std::abs(sum) / static_cast<double>(window);
  }
  return amplitude;
}

// Key down or up per sample, with hysteresis so noise on an edge does not
// chatter.
std::vector<bool> keying_of(const std::vector<double>& amplitude) {
  double peak = amplitude.empty() ? 0 : *std::max_element(amplitude.begin(), amplitude.end());
  std::vector<bool> down(amplitude.size(), false);
  bool key = false;
  for (size_t n = 0; n < amplitude.size(); ++n) {
    if (!key && amplitude[n] > key_down_fraction * peak) key = true;
    else if (key && amplitude[n] < key_up_fraction * peak) key = false;
    down[n] = key && peak > 0;
  }
  return down;
}

}  // namespace

std::vector<int16_t> tape_replay(const std::vector<int16_t>& audio, int factor) {
  std::vector<int16_t> slowed;
  slowed.reserve(audio.size() * factor);
  for (size_t n = 0; n < audio.size(); ++n) {
    double next = n + 1 < audio.size() ? audio[n + 1] : audio[n];
    for (int step = 0; step < factor; ++step) {
      double t = static_cast<double>(step) / factor;
      slowed.push_back(sample_of(audio[n] * (1 - t) + next * t));
    }
  }
  return slowed;
}

std::vector<int16_t> rekeyed_replay(const std::vector<int16_t>& audio, double rate_hz,
                                    double tone_hz, double lpm, int factor, double pitch_hz) {
  double dot_s = lpm > 0 ? 6 / lpm : 0.006;
  size_t window = std::max<size_t>(2, static_cast<size_t>(dot_s / 2 * rate_hz));
  std::vector<bool> down = keying_of(envelope(audio, rate_hz, tone_hz, window));
  std::vector<int16_t> slowed(audio.size() * factor);
  double gain = 0, gain_step = 1 / (edge_s * rate_hz);
  for (size_t n = 0; n < slowed.size(); ++n) {
    gain = std::clamp(gain + (down[n / factor] ? gain_step : -gain_step), 0.0, 1.0);
    slowed[n] = sample_of(replay_level * gain * std::sin(2 * M_PI * pitch_hz * n / rate_hz));
  }
  return slowed;
}
