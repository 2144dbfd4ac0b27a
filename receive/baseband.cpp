/*
 * Brings the band around a tone down to 0 Hz and thins it to complex samples at about 8000 a
 * second or fewer. BasebandMaker takes audio in pieces: each add extends a history, and
 * make_outputs filters and rotates every output whose inputs have arrived. finish reads out the
 * rest and must come last, as it moves the result away; the to_baseband functions run that
 * sequence in one go.
 */
#include <cmath>
#include <numbers>
#include <utility>

#include "receive/receive.h"

namespace {

constexpr double target_rate = 8000;
constexpr double filter_span_s = 0.004;
// 16-bit samples are turned into floats this many at a time.
constexpr size_t conversion_block = 4096;

// Blackman-windowed sinc low-pass, shifted up to `centre_hz` so that it
// picks the band around the tone out of the real audio.
std::vector<std::complex<float>> band_filter(double audio_rate, double centre_hz, double cutoff_hz) {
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
    // Dividing by the sum makes the gain 1 at centre_hz, so a real tone of amplitude 1 there comes
    // out at about 0.5, the other half being at the negative frequency.
    taps[k + half] = std::complex<float>(std::polar(low[k + half] / sum, phase));
  }
  return taps;
}

int decimation_for(double audio_rate) {
  // Rounding up keeps the output at or below the target: 44100 Hz is divided by 6, giving 7350.
  // The 1e-9 stops a quotient a hair above a whole number from adding a step.
  return std::max(1, static_cast<int>(std::ceil(audio_rate / target_rate - 1e-9)));
}

}  // namespace

BasebandMaker::BasebandMaker(double audio_rate, double centre_hz, double half_width_hz)
    : decimation_(decimation_for(audio_rate)) {
  out_.rate = audio_rate / decimation_;
  out_.centre_hz = centre_hz;
  // The cutoff stays under half the output rate, so that little folds back when samples are
  // dropped.
  taps_ = band_filter(audio_rate, centre_hz, std::min(half_width_hz, 0.45 * out_.rate));
  step_ = -2 * std::numbers::pi * centre_hz * decimation_ / audio_rate;
}

// Output m is centred on input m * decimation and reaches `half` inputs
// either side; at the end, inputs past it count as silence.
void BasebandMaker::make_outputs(bool at_end) {
  long half = static_cast<long>(taps_.size() / 2);
  for (;; ++next_output_) {
    long centre = next_output_ * decimation_;
    if (at_end ? next_output_ >= total_ / decimation_ : centre + half >= total_) break;
    // These limits keep centre - k between 0 and total_ - 1, so inputs before the first count as
    // silence too.
    long k0 = std::max(-half, centre - total_ + 1);
    long k1 = std::min(half, centre);
    float re = 0, im = 0;
    for (long k = k0; k <= k1; ++k) {
      float x = history_[static_cast<size_t>(centre - k - history_first_)];
      re += taps_[k + half].real() * x;
      im += taps_[k + half].imag() * x;
    }
    out_.samples.push_back(std::complex<float>(re, im) *
                           std::complex<float>(std::polar(1.0, step_ * static_cast<double>(next_output_))));
  }
  // What the next output needs is kept; the rest is gone.
  long keep_from = std::max(history_first_, next_output_ * decimation_ - half);
  history_.erase(history_.begin(), history_.begin() + (keep_from - history_first_));
  history_first_ = keep_from;
}

void BasebandMaker::add(std::span<const float> audio) {
  history_.insert(history_.end(), audio.begin(), audio.end());
  total_ += static_cast<long>(audio.size());
  make_outputs(false);
}

void BasebandMaker::add(std::span<const int16_t> audio) {
  std::vector<float> block;
  for (size_t at = 0; at < audio.size(); at += conversion_block) {
    auto part = audio.subspan(at, std::min(conversion_block, audio.size() - at));
    block.assign(part.size(), 0);
    for (size_t i = 0; i < part.size(); ++i) block[i] = static_cast<float>(part[i]) / 32768.0f;
    add(block);
  }
}

std::vector<std::complex<float>> BasebandMaker::take_samples() {
  // next_output_ runs on, so later samples continue the same phase and timing.
  return std::exchange(out_.samples, {});
}

Baseband BasebandMaker::finish() {
  make_outputs(true);
  return std::move(out_);
}

Baseband to_baseband(std::span<const float> audio, double audio_rate, double centre_hz) {
  BasebandMaker maker(audio_rate, centre_hz);
  maker.add(audio);
  return maker.finish();
}

Baseband to_baseband(std::span<const int16_t> audio, double audio_rate, double centre_hz) {
  BasebandMaker maker(audio_rate, centre_hz);
  maker.add(audio);
  return maker.finish();
}

void shift_baseband(Baseband& baseband, double offset_hz) {
  double step = -2 * std::numbers::pi * offset_hz / baseband.rate;
  std::complex<double> rotor = 1, turn = std::polar(1.0, step);
  for (size_t n = 0; n < baseband.samples.size(); ++n) {
    // Repeated multiplication gathers rounding error; the exact angle is set afresh every 1024
    // samples.
    if (n % 1024 == 0) rotor = std::polar(1.0, step * static_cast<double>(n));
    baseband.samples[n] *= std::complex<float>(rotor);
    rotor *= turn;
  }
  baseband.centre_hz += offset_hz;
}
