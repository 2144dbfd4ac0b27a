// A station keying all along beside the partner: its key is followed sample
// by sample and its signal taken out of the baseband, key clicks and all, so
// that neither its keying nor the bins it covers hide the partner's pings.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "receive/interference.h"
#include "receive/signal.h"

namespace {

// The key is decided on the station's signal averaged over this long: short
// against a dot at 4000 LPM, long enough to stand over the noise at +10 dB.
constexpr double decision_s = 0.001;
// Its key-down and key-up levels (amplitude and phase) are means over this
// long, followed from block to block: a fade or a slow drift moves them.
constexpr double level_block_s = 0.01;
constexpr double level_reach_s = 0.25;
// The keyer's edge, as the key decided is turned into its waveform, is
// measured this far either side.
constexpr double edge_reach_s = 0.002;
// The key is decided again on the levels the last decision gave.
constexpr int decision_rounds = 2;
// The key is decided on the station's side away from the partner's band,
// this far out: its keying is the same on both sides, a ping lies on one.
constexpr double side_from_hz = 50;

using Complex = std::complex<double>;

// The station's carrier with the key up (a backwave, or nothing) and the
// step the key down adds to it.
struct KeyLevels {
  Complex up, step;
};

// The key-up and key-down means of the samples around each block, the
// blocks' key weighed by `key` (0 up, 1 down, between at an edge).
class LevelTrack {
 public:
  LevelTrack(const std::vector<std::complex<float>>& x, const std::vector<float>& key, double rate)
      : block_(std::max(1L, std::lround(level_block_s * rate))) {
    long blocks = (static_cast<long>(x.size()) + block_ - 1) / block_;
    std::vector<Sums> per_block(blocks);
    for (size_t i = 0; i < x.size(); ++i) {
      Sums& s = per_block[i / block_];
      s.down += Complex(x[i]) * double(key[i]), s.down_weight += key[i];
      s.up += Complex(x[i]) * double(1 - key[i]), s.up_weight += 1 - key[i];
    }
    long reach = std::lround(level_reach_s * rate / static_cast<double>(block_));
    Sums window;
    for (long b = 0; b < std::min(blocks, reach); ++b) window += per_block[b];
    for (long b = 0; b < blocks; ++b) {
      if (b + reach < blocks) window += per_block[b + reach];
      if (b - reach - 1 >= 0) window -= per_block[b - reach - 1];
      Complex up = window.up_weight > 0 ? window.up / window.up_weight : 0;
      Complex down = window.down_weight > 0 ? window.down / window.down_weight : up;
      levels_.push_back({up, down - up});
    }
  }
  // Between the blocks' centres, in a straight line.
  KeyLevels at(long i) const {
    double x = (static_cast<double>(i) + 0.5) / static_cast<double>(block_) - 0.5;
    long b = std::clamp(static_cast<long>(std::floor(x)), 0L, static_cast<long>(levels_.size()) - 1);
    long next = std::min(b + 1, static_cast<long>(levels_.size()) - 1);
    double f = std::clamp(x - static_cast<double>(b), 0.0, 1.0);
    return {levels_[b].up + f * (levels_[next].up - levels_[b].up),
            levels_[b].step + f * (levels_[next].step - levels_[b].step)};
  }

 private:
  struct Sums {
    Complex down, up;
    double down_weight = 0, up_weight = 0;
    Sums& operator+=(const Sums& o) {
      down += o.down, up += o.up, down_weight += o.down_weight, up_weight += o.up_weight;
      return *this;
    }
    Sums& operator-=(const Sums& o) {
      down -= o.down, up -= o.up, down_weight -= o.down_weight, up_weight -= o.up_weight;
      return *this;
    }
  };
  long block_;
  std::vector<KeyLevels> levels_;
};

// How far a sample stands from key-up towards key-down: 0 up, 1 down.
double key_share(Complex sample, const KeyLevels& levels) {
  double step = std::norm(levels.step);
  return step > 0 ? std::real((sample - levels.up) * std::conj(levels.step)) / step : 0;
}

// The mean of the samples over `width` around each one, for i rising one at a time.
class Smoothed {
 public:
  Smoothed(const std::vector<std::complex<float>>& x, long width) : x_(x), half_(width / 2) {}
  Complex at(long i) {
    long n = static_cast<long>(x_.size());
    long from = std::max(0L, i - half_), to = std::min(n, i + half_ + 1);
    for (; high_ < to; ++high_) sum_ += Complex(x_[high_]);
    for (; low_ < from; ++low_) sum_ -= Complex(x_[low_]);
    return sum_ / static_cast<double>(to - from);
  }

 private:
  const std::vector<std::complex<float>>& x_;
  long half_;
  long low_ = 0, high_ = 0;
  Complex sum_ = 0;
};

// The station's samples seen on one side of its carrier only: the
// frequencies on the side facing `towards_hz` taken out, those on the other
// side doubled, with a smooth crossing at the carrier. Where the key is
// real, as it is, what the key's share reads of them is the key still.
std::vector<std::complex<float>> far_side(const std::vector<std::complex<float>>& x, double rate, double towards_hz) {
  size_t n = x.size(), size = fast_size(n);
  std::vector<std::complex<float>> out(size);
  std::copy(x.begin(), x.end(), out.begin());
  auto* bins = reinterpret_cast<fftwf_complex*>(out.data());
  fftwf_plan forward = fftwf_plan_dft_1d(static_cast<int>(size), bins, bins, FFTW_FORWARD, FFTW_ESTIMATE);
  fftwf_execute(forward);
  fftwf_destroy_plan(forward);
  double side = towards_hz > 0 ? -1 : 1;
  for (size_t k = 0; k < size; ++k) {
    double hz = (k < (size + 1) / 2 ? static_cast<double>(k) : static_cast<double>(k) - static_cast<double>(size)) * rate /
                static_cast<double>(size);
    double away = std::clamp(side * hz / side_from_hz, -1.0, 1.0);
    out[k] *= static_cast<float>((1 + std::sin(std::numbers::pi / 2 * away)) / static_cast<double>(size));
  }
  fftwf_plan backward = fftwf_plan_dft_1d(static_cast<int>(size), bins, bins, FFTW_BACKWARD, FFTW_ESTIMATE);
  fftwf_execute(backward);
  fftwf_destroy_plan(backward);
  out.resize(n);
  return out;
}

long decision_width(double rate) { return 2 * std::max(1L, std::lround(decision_s * rate / 2)) + 1; }

// A first key from the smoothed signal's magnitude alone: down where it
// stands over the threshold halfway between the two levels it clusters at.
std::vector<float> first_key(const std::vector<std::complex<float>>& x, double rate) {
  Smoothed smoothed(x, decision_width(rate));
  std::vector<float> magnitude(x.size());
  for (size_t i = 0; i < x.size(); ++i) magnitude[i] = static_cast<float>(std::abs(smoothed.at(static_cast<long>(i))));
  double threshold = 0;
  for (float m : magnitude) threshold += m / static_cast<double>(magnitude.size());
  for (int round = 0; round < 20; ++round) {
    double high = 0, low = 0;
    long highs = 0;
    for (float m : magnitude) m > threshold ? (high += m, ++highs) : (low += m, 0);
    long lows = static_cast<long>(magnitude.size()) - highs;
    if (highs == 0 || lows == 0) break;
    threshold = (high / static_cast<double>(highs) + low / static_cast<double>(lows)) / 2;
  }
  for (float& m : magnitude) m = m > threshold ? 1.0f : 0.0f;
  return magnitude;
}

// The key decided at half the step between the levels, each edge placed
// between samples where the smoothed signal crosses it: the sample the edge
// falls in holds the share of it that is key-down.
std::vector<float> decided_key(const std::vector<std::complex<float>>& side, const LevelTrack& levels, double rate) {
  const std::vector<std::complex<float>>& x = side;
  Smoothed smoothed(x, decision_width(rate));
  std::vector<float> share(x.size());
  for (size_t i = 0; i < x.size(); ++i)
    share[i] = static_cast<float>(key_share(smoothed.at(static_cast<long>(i)), levels.at(static_cast<long>(i))));
  std::vector<float> key(x.size());
  for (size_t i = 0; i < x.size(); ++i) key[i] = share[i] > 0.5f ? 1.0f : 0.0f;
  for (size_t i = 1; i < x.size(); ++i) {
    bool down = share[i] > 0.5f;
    if (down == (share[i - 1] > 0.5f)) continue;
    double edge = static_cast<double>(i - 1) + (0.5 - share[i - 1]) / (share[i] - share[i - 1]);
    size_t at = static_cast<size_t>(std::clamp(std::lround(edge), static_cast<long>(i - 1), static_cast<long>(i)));
    double after = static_cast<double>(at) + 0.5 - edge;  // of the sample, the part past the edge
    key[at] = static_cast<float>(down ? after : 1 - after);
  }
  return key;
}

// The keyer's edge shape: the filter that turns the key decided into the
// station's key-down share sample by sample, fitted by least squares.
std::vector<double> fitted_edge(const std::vector<std::complex<float>>& x, const std::vector<float>& key,
                                const LevelTrack& levels, double rate) {
  long reach = std::max(1L, std::lround(edge_reach_s * rate)), taps = 2 * reach + 1;
  long n = static_cast<long>(x.size());
  std::vector<double> correlation(taps), cross(taps);
  for (long i = 0; i < n; ++i) {
    double share = key_share(Complex(x[i]), levels.at(i));
    for (long lag = 0; lag < taps && i + lag < n; ++lag) correlation[lag] += double(key[i]) * key[i + lag];
    for (long j = -reach; j <= reach; ++j)
      if (i - j >= 0 && i - j < n) cross[j + reach] += share * key[i - j];
  }
  // The normal equations, solved by elimination: a few dozen taps.
  std::vector<std::vector<double>> a(taps, std::vector<double>(taps + 1));
  for (long r = 0; r < taps; ++r) {
    for (long c = 0; c < taps; ++c) a[r][c] = correlation[std::abs(r - c)];
    a[r][r] *= 1 + 1e-9;
    a[r][taps] = cross[r];
  }
  for (long c = 0; c < taps; ++c) {
    long pivot = c;
    for (long r = c + 1; r < taps; ++r)
      if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
    std::swap(a[c], a[pivot]);
    if (a[c][c] == 0) return {};
    for (long r = c + 1; r < taps; ++r) {
      double f = a[r][c] / a[c][c];
      for (long k = c; k <= taps; ++k) a[r][k] -= f * a[c][k];
    }
  }
  std::vector<double> edge(taps);
  for (long r = taps - 1; r >= 0; --r) {
    double sum = a[r][taps];
    for (long k = r + 1; k < taps; ++k) sum -= a[r][k] * edge[k];
    edge[r] = sum / a[r][r];
  }
  return edge;
}

}  // namespace

void cancel_keyed_station(Baseband& baseband, double offset_hz) {
  if (baseband.samples.empty()) return;
  shift_baseband(baseband, offset_hz);
  std::vector<std::complex<float>>& x = baseband.samples;
  std::vector<float> key = first_key(x, baseband.rate);
  {
    std::vector<std::complex<float>> side = far_side(x, baseband.rate, -offset_hz);
    for (int round = 0; round < decision_rounds; ++round)
      key = decided_key(side, LevelTrack(x, key, baseband.rate), baseband.rate);
  }
  LevelTrack levels(x, key, baseband.rate);
  std::vector<double> edge = fitted_edge(x, key, levels, baseband.rate);
  long reach = static_cast<long>(edge.size() / 2), n = static_cast<long>(x.size());
  for (long i = 0; i < n && !edge.empty(); ++i) {
    double down = 0;
    for (long j = -reach; j <= reach; ++j)
      if (i - j >= 0 && i - j < n) down += edge[j + reach] * key[i - j];
    KeyLevels at = levels.at(i);
    x[i] -= std::complex<float>(at.up + down * at.step);
  }
  shift_baseband(baseband, -offset_hz);
}
