#include "receive/interference.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "receive/signal.h"

size_t fast_size(size_t n) {
  size_t best = 1;
  while (best < n) best *= 2;
  for (size_t p3 = 1; p3 < best; p3 *= 3)
    for (size_t p5 = p3; p5 < best; p5 *= 5) {
      size_t size = p5;
      while (size < n) size *= 2;
      best = std::min(best, size);
    }
  return best;
}

namespace {

// ---------------------------------------------------------------- steady lines
// Lines are looked for this far from the centre (the tone search and more).
constexpr double line_search_hz = 1400;
// Power is summed over this width around a candidate line.
constexpr double line_width_hz = 1;
// A line's power in line_width_hz stands this far over the noise's there:
// a 0 dB carrier stands some 2500 times over it in 30 s, the strongest ping's
// own carrier (its mean envelope) some 100 times (hscw_decode: carrier60 and
// birdie found, control unchanged).
constexpr double line_over_noise = 300;
// The noise per bin is the median over segments this wide.
constexpr double floor_segment_hz = 50;
// Steady: the tone's power in the blocks of the period, the median of them
// this share of their mean at least (a ping fills one block or two).
constexpr double block_s = 1;
constexpr double steady_share = 0.5;
// Notched this far either side, with a taper of this width.
constexpr double notch_hz = 3;
constexpr double notch_taper_hz = 1;
// Keyed: in windows this short the line's power lies under this share of
// its upper quartile this share of the time at least (the key up). A
// carrier's seldom does, even at 0 dB, and pings beside it fill too little
// of the period to lift the quartile; the power around the line, which a
// keyer at 3200 LPM spreads far beyond any reach, is not asked.
constexpr double key_window_s = 0.001;
constexpr double key_up_under = 0.25;
constexpr double keyed_time_share = 0.3;
constexpr size_t most_lines = 8;

// The period's spectrum, in place of the samples' copy it was made from.
struct PeriodSpectrum {
  size_t size = 0;
  double bin_hz = 0;
  fftwf_complex* bins = nullptr;
  PeriodSpectrum(const Baseband& baseband) : size(fast_size(baseband.samples.size())) {
    bin_hz = baseband.rate / static_cast<double>(size);
    bins = fftwf_alloc_complex(size);
    fftwf_plan plan = fftwf_plan_dft_1d(static_cast<int>(size), bins, bins, FFTW_FORWARD, FFTW_ESTIMATE);
    std::fill(bins[0], bins[0] + 2 * size, 0.0f);
    for (size_t i = 0; i < baseband.samples.size(); ++i)
      bins[i][0] = baseband.samples[i].real(), bins[i][1] = baseband.samples[i].imag();
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
  }
  ~PeriodSpectrum() { fftwf_free(bins); }
  PeriodSpectrum(const PeriodSpectrum&) = delete;
  PeriodSpectrum& operator=(const PeriodSpectrum&) = delete;
  long bin_of(double hz) const {
    long k = std::lround(hz / bin_hz);
    return k < 0 ? k + static_cast<long>(size) : k;
  }
  double power(long k) const {
    const fftwf_complex& b = bins[bin_of(k * bin_hz)];
    return double(b[0]) * b[0] + double(b[1]) * b[1];
  }
  void back_to(Baseband& baseband) const {
    fftwf_plan plan = fftwf_plan_dft_1d(static_cast<int>(size), bins, bins, FFTW_BACKWARD, FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    float scale = 1.0f / static_cast<float>(size);
    for (size_t i = 0; i < baseband.samples.size(); ++i)
      baseband.samples[i] = {bins[i][0] * scale, bins[i][1] * scale};
  }
};

// The noise's mean power per bin at `hz`, from the median of its segment.
double noise_near(const PeriodSpectrum& s, double hz) {
  long first = std::lround((std::floor(hz / floor_segment_hz) * floor_segment_hz) / s.bin_hz);
  long count = std::max(1L, std::lround(floor_segment_hz / s.bin_hz));
  std::vector<double> powers;
  for (long k = first; k < first + count; ++k) powers.push_back(s.power(k));
  return median(powers) / std::log(2.0);
}

double power_around(const PeriodSpectrum& s, double hz, double half_width_hz) {
  long centre = std::lround(hz / s.bin_hz), half = std::lround(half_width_hz / s.bin_hz);
  double sum = 0;
  for (long k = centre - half; k <= centre + half; ++k) sum += s.power(k);
  return sum;
}

// The strongest bin's frequency within line_width_hz of `hz`, refined
// between its neighbours: a keyed station is followed through the period at it.
double peak_hz(const PeriodSpectrum& s, double hz) {
  long centre = std::lround(hz / s.bin_hz), half = std::lround(line_width_hz / 2 / s.bin_hz);
  long best = centre;
  for (long k = centre - half; k <= centre + half; ++k)
    if (s.power(k) > s.power(best)) best = k;
  double a = s.power(best - 1), b = s.power(best), c = s.power(best + 1);
  double curvature = a - 2 * b + c;
  double shift = curvature < 0 ? std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5) : 0;
  return (static_cast<double>(best) + shift) * s.bin_hz;
}

// The power of a tone at `hz` in the blocks of the period, `block_s` each.
std::vector<double> block_powers(const Baseband& baseband, double hz, double block_s) {
  long block = std::max(1L, std::lround(block_s * baseband.rate));
  double step = -2 * std::numbers::pi * hz / baseband.rate;
  std::complex<double> rotor = 1, turn = std::polar(1.0, step);
  std::vector<double> powers;
  for (long from = 0; from + block <= static_cast<long>(baseband.samples.size()); from += block) {
    std::complex<double> sum = 0;
    rotor = std::polar(1.0, step * static_cast<double>(from));
    for (long i = from; i < from + block; ++i, rotor *= turn) sum += std::complex<double>(baseband.samples[i]) * rotor;
    powers.push_back(std::norm(sum));
  }
  return powers;
}

// Whether a tone at `hz` holds its power through the period, block by block.
bool steady(const Baseband& baseband, double hz) {
  std::vector<double> powers = block_powers(baseband, hz, block_s);
  if (powers.size() < 3) return false;
  double mean = 0;
  for (double p : powers) mean += p / static_cast<double>(powers.size());
  return median(powers) >= steady_share * mean;
}

bool keyed(const Baseband& baseband, double hz) {
  std::vector<double> powers = block_powers(baseband, hz, key_window_s);
  if (powers.empty()) return false;
  std::vector<double> sorted = powers;
  auto quartile = sorted.begin() + static_cast<long>(sorted.size() * 3 / 4);
  std::nth_element(sorted.begin(), quartile, sorted.end());
  double under = key_up_under * *quartile;
  double up = static_cast<double>(std::count_if(powers.begin(), powers.end(), [&](double p) { return p < under; }));
  return up >= keyed_time_share * static_cast<double>(powers.size());
}

// The power of a tone at `hz` over the whole period.
double tone_power(const Baseband& baseband, double hz) {
  double step = -2 * std::numbers::pi * hz / baseband.rate;
  std::complex<double> sum = 0;
  for (size_t i = 0; i < baseband.samples.size(); ++i)
    sum += std::complex<double>(baseband.samples[i]) * std::polar(1.0, step * static_cast<double>(i));
  return std::norm(sum);
}

struct Candidate {
  double hz = 0;
  double over_noise = 0;
};

std::vector<Candidate> line_candidates(const PeriodSpectrum& s) {
  long half = std::max(1L, std::lround(line_width_hz / 2 / s.bin_hz));
  long reach = std::lround(line_search_hz / s.bin_hz);
  std::vector<Candidate> out;
  double segment_hz = 0, noise = 0;
  for (long k = -reach; k <= reach; ++k) {
    double hz = k * s.bin_hz;
    double segment = std::floor(hz / floor_segment_hz) * floor_segment_hz;
    if (k == -reach || segment != segment_hz) segment_hz = segment, noise = noise_near(s, hz);
    double over = power_around(s, hz, line_width_hz / 2) / (noise * static_cast<double>(2 * half + 1));
    if (over < line_over_noise) continue;
    if (!out.empty() && hz - out.back().hz < 2 * notch_hz) {
      if (over > out.back().over_noise) out.back() = {hz, over};
    } else {
      out.push_back({hz, over});
    }
  }
  std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.over_noise > b.over_noise; });
  if (out.size() > most_lines) out.resize(most_lines);
  return out;
}

void notch(PeriodSpectrum& s, double hz, double notch_hz) {
  long reach = std::lround((notch_hz + notch_taper_hz) / s.bin_hz);
  long centre = std::lround(hz / s.bin_hz);
  for (long k = centre - reach; k <= centre + reach; ++k) {
    double distance = std::abs(static_cast<double>(k - centre) * s.bin_hz);
    double keep = distance <= notch_hz ? 0 : 0.5 - 0.5 * std::cos(std::numbers::pi * (distance - notch_hz) / notch_taper_hz);
    fftwf_complex& b = s.bins[s.bin_of(k * s.bin_hz)];
    b[0] *= static_cast<float>(keep), b[1] *= static_cast<float>(keep);
  }
}

}  // namespace

std::vector<SteadyLine> remove_steady_lines(Baseband& baseband) {
  if (baseband.samples.size() < 4 * static_cast<size_t>(block_s * baseband.rate)) return {};
  std::vector<SteadyLine> lines;
  std::vector<Candidate> stations;
  {
    PeriodSpectrum spectrum(baseband);
    for (const Candidate& c : line_candidates(spectrum)) {
      if (!steady(baseband, c.hz)) continue;
      if (keyed(baseband, c.hz)) {
        stations.push_back({peak_hz(spectrum, c.hz), c.over_noise});
      } else {
        lines.push_back({c.hz, false});
        notch(spectrum, c.hz, notch_hz);
      }
    }
    if (!lines.empty()) spectrum.back_to(baseband);
  }
  // A station's keying on its clock makes lines of its own beside its
  // carrier: a line that a stronger station takes with it was that station's.
  std::vector<double> before;
  for (const Candidate& c : stations) before.push_back(tone_power(baseband, c.hz));
  for (size_t i = 0; i < stations.size(); ++i) {
    double kept = before[i] > 0 ? tone_power(baseband, stations[i].hz) / before[i] : 0;
    if (stations[i].over_noise * kept < line_over_noise) continue;
    cancel_keyed_station(baseband, stations[i].hz);
    lines.push_back({stations[i].hz, true});
  }
  return lines;
}

// ---------------------------------------------------------------- impulses
namespace {

// An impulse is broadband, a ping narrow: it is looked for where the band
// has no ping, beyond this far from the centre (the tone search, the
// Doppler shift and the keying of a strong ping at 4000 LPM).
constexpr double impulse_band_from_hz = 900;
constexpr double impulse_filter_s = 0.004;
constexpr double impulse_sum_s = 0.0005;
// The power within is the mean over this long, a keyed ping's level.
constexpr double inner_mean_s = 0.005;
// An impulse's power there stands this many times over the noise's, and is
// this many times the power within at least, where it is a small fraction
// for a strong ping's keying (hscw_decode: qrn10 and agc precision, and the
// table set's CER, 0.708 here against 0.711 at a share of 1).
constexpr double impulse_over_noise = 8;
constexpr double impulse_share = 2;
// Blanked from this long before the first marked sample to this long after
// the last: the band filter's response to an impulse.
constexpr double blank_before_s = 0.001, blank_after_s = 0.0015;
// The noise beside a sample: from this far before and after it, over this long.
constexpr double noise_gap_s = 0.001, noise_reach_s = 0.02;

// The power of each sample of the baseband beyond impulse_band_from_hz of
// the centre and within it: the samples less a windowed-sinc low-pass of
// them, and that low-pass.
struct BandPowers {
  std::vector<float> outer, inner;
};

BandPowers band_powers(const Baseband& baseband) {
  long half = std::max(4L, std::lround(impulse_filter_s * baseband.rate / 2));
  std::vector<float> taps(2 * half + 1);
  double sum = 0;
  for (long k = -half; k <= half; ++k) {
    double x = 2 * impulse_band_from_hz / baseband.rate * static_cast<double>(k);
    double sinc = k == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    double w = 0.42 + 0.5 * std::cos(std::numbers::pi * k / half) + 0.08 * std::cos(2 * std::numbers::pi * k / half);
    taps[k + half] = static_cast<float>(sinc * w);
    sum += sinc * w;
  }
  for (float& t : taps) t = static_cast<float>(t / sum);
  long n = static_cast<long>(baseband.samples.size());
  BandPowers out{std::vector<float>(n), std::vector<float>(n)};
  for (long i = 0; i < n; ++i) {
    std::complex<float> low = 0;
    for (long k = std::max(-half, i - n + 1); k <= std::min(half, i); ++k) low += taps[k + half] * baseband.samples[i - k];
    out.outer[i] = std::norm(baseband.samples[i] - low), out.inner[i] = std::norm(low);
  }
  return out;
}

// The mean of `values` over [i + from, i + to), within the samples, for i
// rising one at a time: a running sum, so that a period needs no more arrays.
class RunningMean {
 public:
  RunningMean(const std::vector<float>& values, long from, long to) : values_(values), from_(from), to_(to) {}
  // -1 where the span holds no sample
  double at(long i) {
    long n = static_cast<long>(values_.size());
    long a = std::clamp(i + from_, 0L, n), b = std::clamp(i + to_, 0L, n);
    for (; high_ < b; ++high_) sum_ += values_[high_];
    for (; low_ < a; ++low_) sum_ -= values_[low_];
    return b > a ? std::max(sum_, 0.0) / static_cast<double>(b - a) : -1;
  }

 private:
  const std::vector<float>& values_;
  long from_, to_;
  long low_ = 0, high_ = 0;
  double sum_ = 0;
};

}  // namespace

int blank_impulses(Baseband& baseband) {
  BandPowers power = band_powers(baseband);
  double rate = baseband.rate;
  long width = std::max(1L, std::lround(impulse_sum_s * rate));
  long inner_width = std::max(1L, std::lround(inner_mean_s * rate));
  long gap = std::max(1L, std::lround(noise_gap_s * rate)), reach = std::max(2L, std::lround(noise_reach_s * rate));
  // Over the last `width` samples beyond; within, centred on them; the noise
  // beyond, the lesser of the mean just before and just after, so that
  // neither the impulse nor one other beside it counts and an AGC's gain
  // is followed.
  long inner_to = inner_width / 2 - width / 2 + 1;
  RunningMean outer(power.outer, 1 - width, 1), inner(power.inner, inner_to - inner_width, inner_to);
  RunningMean noise_before(power.outer, -gap - reach, -gap), noise_after(power.outer, gap, gap + reach);
  long n = static_cast<long>(power.outer.size());
  long before = std::lround(blank_before_s * rate), after = std::lround(blank_after_s * rate);
  int impulses = 0;
  long blanked_to = -1;
  for (long i = 0; i < n; ++i) {
    double beyond = outer.at(i), within = inner.at(i);
    double ahead = noise_before.at(i), behind = noise_after.at(i);
    double noise = ahead < 0 ? behind : behind < 0 ? ahead : std::min(ahead, behind);
    if (beyond <= impulse_over_noise * noise || beyond < impulse_share * within) continue;
    if (i - before > blanked_to) ++impulses;
    long from = std::max({0L, i - before, blanked_to + 1});
    blanked_to = std::min(n - 1, i + after);
    std::fill(baseband.samples.begin() + from, baseband.samples.begin() + blanked_to + 1, std::complex<float>(0));
  }
  return impulses;
}
