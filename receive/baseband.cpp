/*
 * Turns real audio into complex samples at a lower rate, with a chosen tone moved to 0 Hz. Both
 * to_baseband overloads feed mixed_down, which filters around the tone, computes only the outputs
 * it keeps and turns each back by the tone's phase. shift_baseband moves the centre again in
 * place, without filtering or changing the rate.
 */
#include <cmath>
#include <numbers>

#include "receive/receive.h"

namespace {

constexpr double target_rate = 8000;
constexpr double filter_span_s = 0.004;

// Blackman-windowed sinc low-pass, shifted up to `centre_hz` so that it
// picks the band around the tone out of the real audio.
std::vector<std::complex<float>> band_filter(double audio_rate, double centre_hz, double cutoff_hz) {
  // At 48000 Hz this is 96, giving 193 taps; the minimum of 8 keeps the filter from shrinking to
  // nothing at low rates, where k / half would divide by zero.
  int half = std::max(8, static_cast<int>(std::lround(filter_span_s * audio_rate / 2)));
  std::vector<std::complex<float>> taps(2 * half + 1);
  double sum = 0;
  std::vector<double> low(taps.size());
  for (int k = -half; k <= half; ++k) {
    double x = 2 * cutoff_hz / audio_rate * k;
    double sinc = k == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    double w = 0.42 + 0.5 * std::cos(std::numbers::pi * k / half) + 0.08 * std::cos(2 * std::numbers::pi * k / half);
    low[k + half] = sinc * w;
    sum += sinc * w;
  }
  for (int k = -half; k <= half; ++k) {
    double phase = 2 * std::numbers::pi * centre_hz * k / audio_rate;
    // Dividing by the sum gives a gain of 1 at centre_hz.
    taps[k + half] = std::complex<float>(std::polar(low[k + half] / sum, phase));
  }
  return taps;
}

// `sample(i)`: audio sample i as a float in [-1, 1].
template <typename Sample>
Baseband mixed_down(Sample sample, long n_audio, double audio_rate, double centre_hz) {
  // Rounded up so that the output rate does not exceed the target: 44100 Hz gives 6, and so 7350
  // Hz. The 1e-9 keeps rounding error from pushing an exact ratio to the next integer.
  int decimation = std::max(1, static_cast<int>(std::ceil(audio_rate / target_rate - 1e-9)));
  Baseband out;
  out.rate = audio_rate / decimation;
  out.centre_hz = centre_hz;
  double cutoff = std::min(baseband_half_width_hz, 0.45 * out.rate);
  std::vector<std::complex<float>> taps = band_filter(audio_rate, centre_hz, cutoff);
  int half = static_cast<int>(taps.size() / 2);
  long n_out = n_audio / decimation;
  out.samples.resize(n_out);
  double step = -2 * std::numbers::pi * centre_hz * decimation / audio_rate;
  for (long m = 0; m < n_out; ++m) {
    long centre = m * decimation;
    // Keeps centre - k between 0 and n_audio - 1; beyond the ends the audio counts as silence.
    long k0 = std::max(-static_cast<long>(half), centre - n_audio + 1);
    long k1 = std::min(static_cast<long>(half), centre);
    float re = 0, im = 0;
    for (long k = k0; k <= k1; ++k) {
      float x = sample(centre - k);
      re += taps[k + half].real() * x;
      im += taps[k + half].imag() * x;
    }
    out.samples[m] = std::complex<float>(re, im) * std::complex<float>(std::polar(1.0, step * static_cast<double>(m)));
  }
  return out;
}

}  // namespace

Baseband to_baseband(std::span<const float> audio, double audio_rate, double centre_hz) {
  return mixed_down([audio](long i) { return audio[i]; }, static_cast<long>(audio.size()),
                    audio_rate, centre_hz);
}

Baseband to_baseband(std::span<const int16_t> audio, double audio_rate, double centre_hz) {
  return mixed_down([audio](long i) { return static_cast<float>(audio[i]) / 32768.0f; },
                    static_cast<long>(audio.size()), audio_rate, centre_hz);
}

void shift_baseband(Baseband& baseband, double offset_hz) {
  double step = -2 * std::numbers::pi * offset_hz / baseband.rate;
  std::complex<double> rotor = 1, turn = std::polar(1.0, step);
  for (size_t n = 0; n < baseband.samples.size(); ++n) {
    // Repeated multiplication gathers rounding error, so the rotor is set afresh every 1024
    // samples.
    if (n % 1024 == 0) rotor = std::polar(1.0, step * static_cast<double>(n));
    baseband.samples[n] *= std::complex<float>(rotor);
    rotor *= turn;
  }
  baseband.centre_hz += offset_hz;
}
