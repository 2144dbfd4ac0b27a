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
// A keyed station's mirror, far outside the search, is notched this far
// either side, the heart of its keying with it.
constexpr double keyed_notch_hz = 60;
// A line carried on past the period fades from its end into its start over
// this long: the fade's own spread stays well inside the notch. Its level
// at either end is measured over this long there.
constexpr double continuation_s = 2;
constexpr double end_level_s = 0.25;

struct Notch {
  double hz = 0;
  double half_width_hz = 0;
};

// The line at `hz` as the samples from `from` on hold it: x[i] = a e^(i w i).
std::complex<double> line_amplitude(const Baseband& baseband, double hz, long from, long count) {
  double step = -2 * std::numbers::pi * hz / baseband.rate;
  std::complex<double> sum = 0;
  for (long i = from; i < from + count; ++i)
    sum += std::complex<double>(baseband.samples[i]) * std::polar(1.0, step * static_cast<double>(i));
  return sum / static_cast<double>(count);
}

// The transform wraps the period's end round to its start: a line cut off
// there leaves its edges beside its notch, a ping at either end of the
// period. Each line to be notched is carried on through the padding
// instead, fading from its level at the end into its level at the start.
void continue_lines(fftwf_complex* bins, size_t size, const Baseband& baseband, const std::vector<Notch>& lines) {
  long n = static_cast<long>(baseband.samples.size()), padding = static_cast<long>(size) - n;
  long edge = std::min(n, std::lround(end_level_s * baseband.rate));
  for (const Notch& line : lines) {
    double step = 2 * std::numbers::pi * line.hz / baseband.rate;
    std::complex<double> at_end = line_amplitude(baseband, line.hz, n - edge, edge);
    std::complex<double> at_start = line_amplitude(baseband, line.hz, 0, edge);
    for (long j = 0; j < padding; ++j) {
      double fade = 0.5 + 0.5 * std::cos(std::numbers::pi * (static_cast<double>(j) + 0.5) / static_cast<double>(padding));
      std::complex<double> x = fade * at_end * std::polar(1.0, step * static_cast<double>(n + j)) +
                               (1 - fade) * at_start * std::polar(1.0, step * static_cast<double>(j - padding));
      bins[n + j][0] += static_cast<float>(x.real()), bins[n + j][1] += static_cast<float>(x.imag());
    }
  }
}

// The period's spectrum, in place of the samples' copy it was made from;
// with `continued` lines carried on through a padding of continuation_s.
struct PeriodSpectrum {
  size_t size = 0;
  double bin_hz = 0;
  fftwf_complex* bins = nullptr;
  explicit PeriodSpectrum(const Baseband& baseband, const std::vector<Notch>& continued = {})
      : size(fast_size(baseband.samples.size() +
                       (continued.empty() ? 0 : static_cast<size_t>(continuation_s * baseband.rate)))) {
    bin_hz = baseband.rate / static_cast<double>(size);
    bins = fftwf_alloc_complex(size);
    fftwf_plan plan = fftwf_plan_dft_1d(static_cast<int>(size), bins, bins, FFTW_FORWARD, FFTW_ESTIMATE);
    std::fill(bins[0], bins[0] + 2 * size, 0.0f);
    for (size_t i = 0; i < baseband.samples.size(); ++i)
      bins[i][0] = baseband.samples[i].real(), bins[i][1] = baseband.samples[i].imag();
    continue_lines(bins, size, baseband, continued);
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

// The power of a tone at `hz` in the blocks of the period, `block_s` each.
std::vector<double> block_powers(const Baseband& baseband, double hz, double block_s) {
  long block = std::max(1L, std::lround(block_s * baseband.rate));
  std::vector<double> powers;
  for (long from = 0; from + block <= static_cast<long>(baseband.samples.size()); from += block)
    powers.push_back(std::norm(line_amplitude(baseband, hz, from, block)));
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

// A real line at a baseband offset also stands, mirrored through the
// audio's 0 Hz, at this offset: the band below the centre's distance from
// 0 Hz holds the audio's negative frequencies. A strong line's mirror
// leaks into the short windows the onset is looked for in.
double mirror_hz(const Baseband& baseband, double hz) {
  double mirror = std::remainder(-2 * baseband.centre_hz - hz, baseband.rate);
  return mirror >= baseband.rate / 2 ? mirror - baseband.rate : mirror;
}

// The strongest bin within line_width_hz of a candidate's.
double peak_bin_hz(const PeriodSpectrum& s, double hz) {
  long centre = std::lround(hz / s.bin_hz), reach = std::lround(line_width_hz / s.bin_hz);
  long best = centre;
  for (long k = centre - reach; k <= centre + reach; ++k)
    if (s.power(k) > s.power(best)) best = k;
  return static_cast<double>(best) * s.bin_hz;
}

// A line's frequency to a small part of a bin, from how far its phase turns
// from the period's first half to its second: carried on past the period's
// ends, a line a bin's fraction off would not meet itself there.
double refined_hz(const Baseband& baseband, double hz) {
  long half = static_cast<long>(baseband.samples.size() / 2);
  std::complex<double> first = line_amplitude(baseband, hz, 0, half);
  std::complex<double> second = line_amplitude(baseband, hz, half, half);
  double turn = std::arg(second * std::conj(first));
  return hz + turn * baseband.rate / (2 * std::numbers::pi * static_cast<double>(half));
}

// A line found whose mirror was found as well is notched, and carried on,
// once.
void add_notch(std::vector<Notch>& notches, Notch added) {
  for (Notch& n : notches)
    if (std::abs(n.hz - added.hz) <= notch_hz) {
      n.half_width_hz = std::max(n.half_width_hz, added.half_width_hz);
      return;
    }
  notches.push_back(added);
}

struct FoundLine {
  SteadyLine line;
  double over_noise = 0;
};

// The steady lines, strongest first.
std::vector<FoundLine> steady_lines(const Baseband& baseband) {
  PeriodSpectrum spectrum(baseband);
  std::vector<FoundLine> lines;
  for (const Candidate& c : line_candidates(spectrum)) {
    double hz = refined_hz(baseband, peak_bin_hz(spectrum, c.hz));
    if (steady(baseband, hz)) lines.push_back({{hz, keyed(baseband, hz)}, c.over_noise});
  }
  return lines;
}

// Carriers notched and carried on, each at its mirror too; a keyed
// station's mirror notched.
void notch_lines(Baseband& baseband, const std::vector<FoundLine>& lines) {
  std::vector<Notch> notches;
  for (const FoundLine& found : lines) {
    const SteadyLine& line = found.line;
    if (!line.keyed) add_notch(notches, {line.offset_hz, notch_hz});
    add_notch(notches, {mirror_hz(baseband, line.offset_hz), line.keyed ? keyed_notch_hz : notch_hz});
  }
  if (notches.empty()) return;
  PeriodSpectrum spectrum(baseband, notches);
  for (const Notch& n : notches) notch(spectrum, n.hz, n.half_width_hz);
  spectrum.back_to(baseband);
}

}  // namespace

std::vector<SteadyLine> remove_steady_lines(Baseband& baseband) {
  if (baseband.samples.size() < 4 * static_cast<size_t>(block_s * baseband.rate)) return {};
  std::vector<FoundLine> found = steady_lines(baseband);
  notch_lines(baseband, found);
  // A station's keying on its clock makes lines of its own beside its
  // carrier: a line that a stronger station takes with it was that station's.
  long n = static_cast<long>(baseband.samples.size());
  auto power = [&](double hz) { return std::norm(line_amplitude(baseband, hz, 0, n)); };
  std::vector<double> before;
  for (const FoundLine& f : found) before.push_back(power(f.line.offset_hz));
  std::vector<SteadyLine> lines;
  for (size_t i = 0; i < found.size(); ++i) {
    const SteadyLine& line = found[i].line;
    if (line.keyed) {
      double kept = before[i] > 0 ? power(line.offset_hz) / before[i] : 0;
      if (found[i].over_noise * kept < line_over_noise) continue;
      cancel_keyed_station(baseband, line.offset_hz);
    }
    lines.push_back(line);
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
