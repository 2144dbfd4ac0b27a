// A station keying all along beside the partner: its key is followed sample
// by sample and its signal taken out of the baseband, key clicks and all, so
// that neither its keying nor the bins it covers hide the partner's pings.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>

#include "receive/interference.h"
#include "receive/signal.h"

namespace {

// The key is decided on the station's signal averaged over this long: short
// against a dot at 4000 LPM, long enough to stand over the noise at +10 dB.
// Its key-down and key-up levels (amplitude and phase) are means over this
// long either side, followed from block to block: a fade or a slow drift
// moves them. (hscw_decode, keyer200 read without the keyer's clock: CER
// 0.77-0.79 with 0.6 to 1.5 ms, 0.1 to 0.5 s, and sides from 25 to 100 Hz.)
constexpr double decision_s = 0.001;
constexpr double level_block_s = 0.01;
constexpr double level_reach_s = 0.25;
// The station is taken for silent where its step is under this share of
// its median: a fade to half leaves it keying.
constexpr double silent_under = 0.3;
// The keyer's edge, as the key decided is turned into its waveform, is
// measured this far either side.
constexpr double edge_reach_s = 0.002;
// A keyer's clock: its dot sought up to this long (a comb's line at
// up to comb_reach times the dot rate, this share of the strongest, is
// taken for the fundamental), fitted over edges within this share of a dot
// of it, and kept where this share of the edges fall on it.
constexpr double longest_dot_s = 0.05;
constexpr size_t comb_reach = 4;
constexpr double fundamental_share = 0.3;
constexpr size_t fewest_clock_edges = 50;
constexpr int clock_rounds = 3;
constexpr double clock_tolerance = 0.25;
constexpr double on_clock_share = 0.8;
// Its edges lie this close to their places against it, in dots (rms): at
// +10 dB some 0.06 of a dot at 1600 LPM and 0.1 at 3200, where a clock of
// twice the dot, half a dot off, puts them some 0.25 off.
constexpr double clock_spread = 0.15;
// A slot's key is read from its middle, this share of a dot in from each
// end; it is sure where its share lies this far from a half (hscw_decode,
// keyer200 before repeats were read: precision 0.968 and CER 0.746 here,
// against 0.873 and 0.747 when every slot is sure, 0.968 and 0.772 read
// 0.2 in).
constexpr double slot_margin = 0.1;
constexpr double sure_from = 0.25;
// A message repeated: its period, in slots, this long at least, seen this
// many times in a piece at least, its slots this alike from one time to the
// next (a correlation); the shortest period this near the best is taken
// (hscw_decode: keyer200 CER 0.695 against 0.748 without, precision 0.981
// against 0.974).
constexpr long shortest_message_slots = 20;
constexpr long fewest_repeats = 3;
constexpr double repeat_alike = 0.7;
constexpr double repeat_near_best = 0.9;
// The key is decided again on the levels the last decision gave; the first
// threshold is settled in this many rounds.
constexpr int decision_rounds = 2;
constexpr int threshold_rounds = 20;
// The edge's normal equations are held off a singular key by this much.
constexpr double edge_ridge = 1e-9;
// The key is decided on the station's side away from the partner's band,
// this far out: its keying is the same on both sides, a ping lies on one.
constexpr double side_from_hz = 50;

// The station is followed in pieces about this long, each read with this
// much more either side.
constexpr double piece_s = 30;
constexpr double piece_margin_s = 0.5;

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
    // Where the step stands far under its usual size the station is silent
    // (it has not begun, or has stopped): nothing there is its key.
    std::vector<double> steps;
    for (const KeyLevels& l : levels_) steps.push_back(std::abs(l.step));
    double usual = median(steps);
    for (KeyLevels& l : levels_)
      if (std::abs(l.step) < silent_under * usual) l.step = 0;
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

// A first key from the smoothed signal's magnitude alone, against the
// station's mean carrier around it (a fade moves both): down where it stands
// over the threshold halfway between the two levels it clusters at.
std::vector<float> first_key(const std::vector<std::complex<float>>& x, double rate) {
  LevelTrack carrier(x, std::vector<float>(x.size(), 1.0f), rate);
  Smoothed smoothed(x, decision_width(rate));
  std::vector<float> magnitude(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    double mean = std::abs(carrier.at(static_cast<long>(i)).step);
    magnitude[i] = static_cast<float>(mean > 0 ? std::abs(smoothed.at(static_cast<long>(i))) / mean : 0);
  }
  double threshold = 0;
  for (float m : magnitude) threshold += m / static_cast<double>(magnitude.size());
  for (int round = 0; round < threshold_rounds; ++round) {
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

// The key as the times it changes, in samples, and the levels it changes
// to: 0 up, 1 down, between where a slot cannot be told.
struct KeyStep {
  double at = 0;
  float level = 0;
};
struct KeyEdges {
  float first_level = 0;
  std::vector<KeyStep> steps;
};

// The key with each step placed between samples: the sample a step falls
// in holds the share of each level it spans.
std::vector<float> key_of(const KeyEdges& edges, size_t n) {
  std::vector<float> key(n);
  float level = edges.first_level;
  size_t from = 0;
  for (const KeyStep& step : edges.steps) {
    size_t at = static_cast<size_t>(std::clamp(std::floor(step.at + 0.5), static_cast<double>(from), static_cast<double>(n)));
    std::fill(key.begin() + static_cast<long>(from), key.begin() + static_cast<long>(at), level);
    float past = static_cast<float>(std::clamp(static_cast<double>(at) + 0.5 - step.at, 0.0, 1.0));
    if (at < n) key[at] = level * (1 - past) + step.level * past;
    from = std::min(n, at + 1);
    level = step.level;
  }
  std::fill(key.begin() + static_cast<long>(from), key.end(), level);
  return key;
}

// Where the smoothed signal crosses half the step between the levels.
KeyEdges crossings(const std::vector<std::complex<float>>& side, const LevelTrack& levels, double rate) {
  Smoothed smoothed(side, decision_width(rate));
  KeyEdges edges;
  double last = 0;
  for (size_t i = 0; i < side.size(); ++i) {
    double share = key_share(smoothed.at(static_cast<long>(i)), levels.at(static_cast<long>(i)));
    if (i == 0) edges.first_level = share > 0.5 ? 1.0f : 0.0f;
    else if ((share > 0.5) != (last > 0.5))
      edges.steps.push_back({static_cast<double>(i - 1) + (0.5 - last) / (share - last), share > 0.5 ? 1.0f : 0.0f});
    last = share;
  }
  return edges;
}

// A keyer's element clock: its edges fall on origin + k dot, the key
// going down that much after and going up that much after (a keyer's
// weighting and its edges' shape move the two apart).
struct KeyClock {
  double dot = 0, origin = 0;
  double down_after = 0, up_after = 0;
};

// The dot from the strongest line of the edges' spectrum, the fundamental of
// its comb (a keyer's edges make lines at every multiple of the dot rate).
double dot_of_edges(const std::vector<KeyStep>& steps, size_t n, double rate) {
  size_t size = fast_size(n);
  std::vector<float> train(size);
  for (const KeyStep& step : steps) {
    size_t at = static_cast<size_t>(step.at);
    if (at + 1 >= n) continue;
    float f = static_cast<float>(step.at - static_cast<double>(at));
    train[at] += 1 - f, train[at + 1] += f;
  }
  std::vector<std::complex<float>> lines(size / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(size), train.data(),
                                          reinterpret_cast<fftwf_complex*>(lines.data()), FFTW_ESTIMATE);
  fftwf_execute(plan);
  fftwf_destroy_plan(plan);
  train = {};
  auto power = [&](size_t k) { return std::norm(lines[k]); };
  size_t lowest = std::max<size_t>(3, static_cast<size_t>(static_cast<double>(size) / (longest_dot_s * rate)));
  size_t highest = size / 4;
  size_t best = lowest;
  for (size_t k = lowest; k <= highest; ++k)
    if (power(k) > power(best)) best = k;
  for (size_t m = comb_reach; m >= 2; --m) {
    size_t k = static_cast<size_t>(std::lround(static_cast<double>(best) / static_cast<double>(m)));
    size_t peak = k;
    for (size_t j = std::max(k, lowest + 2) - 2; j <= k + 2; ++j)
      if (power(j) > power(peak)) peak = j;
    if (peak >= lowest && power(peak) >= fundamental_share * power(best)) {
      best = peak;
      break;
    }
  }
  double a = power(best - 1), b = power(best), c = power(best + 1), curvature = a - 2 * b + c;
  double shift = curvature < 0 ? std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5) : 0;
  return static_cast<double>(size) / (static_cast<double>(best) + shift);
}

// The clock near `dot` the edges keep, fitted to them by least squares,
// where most of them keep it closely, their rising and their falling edges
// each at a steady place against it.
std::optional<KeyClock> fitted_clock(const KeyEdges& edges, double dot) {
  KeyClock clock{dot, 0};
  std::complex<double> phase = 0;
  for (const KeyStep& step : edges.steps) phase += std::polar(1.0, 2 * std::numbers::pi * step.at / clock.dot);
  clock.origin = std::arg(phase) / (2 * std::numbers::pi) * clock.dot;
  auto offset = [&](double at) { return at - clock.origin - std::round((at - clock.origin) / clock.dot) * clock.dot; };
  size_t kept = 0;
  for (int round = 0; round < clock_rounds; ++round) {
    double sk = 0, se = 0, skk = 0, ske = 0;
    kept = 0;
    for (const KeyStep& step : edges.steps) {
      if (std::abs(offset(step.at)) > clock_tolerance * clock.dot) continue;
      double e = step.at, k = std::round((e - clock.origin) / clock.dot);
      sk += k, se += e, skk += k * k, ske += k * e, ++kept;
    }
    double count = static_cast<double>(kept), spread = count * skk - sk * sk;
    if (kept < fewest_clock_edges || spread <= 0) return std::nullopt;
    clock.dot = (count * ske - sk * se) / spread;
    clock.origin = (se - clock.dot * sk) / count;
  }
  if (static_cast<double>(kept) < on_clock_share * static_cast<double>(edges.steps.size())) return std::nullopt;
  double sum[2] = {0, 0}, squares[2] = {0, 0}, counts[2] = {0, 0};
  for (const KeyStep& step : edges.steps) {
    double off = offset(step.at);
    if (std::abs(off) > clock_tolerance * clock.dot) continue;
    size_t going_down = step.level > 0.5f;
    sum[going_down] += off, squares[going_down] += off * off, counts[going_down] += 1;
  }
  if (counts[0] == 0 || counts[1] == 0) return std::nullopt;
  clock.up_after = sum[0] / counts[0], clock.down_after = sum[1] / counts[1];
  double spread = (squares[0] - sum[0] * clock.up_after + squares[1] - sum[1] * clock.down_after) / (counts[0] + counts[1]);
  if (std::sqrt(std::max(spread, 0.0)) > clock_spread * clock.dot) return std::nullopt;
  return clock;
}

// The keyer's clock, where it keeps one: a hand or a keyer with a wandering
// clock keeps none. Edges on a clock keep one of twice or three times its
// dot less closely, and the comb's line may be that one's.
std::optional<KeyClock> clock_of(const KeyEdges& edges, size_t n, double rate) {
  if (edges.steps.size() < fewest_clock_edges) return std::nullopt;
  double dot = dot_of_edges(edges.steps, n, rate);
  for (int part = 1; part <= 3; ++part)
    if (std::optional<KeyClock> clock = fitted_clock(edges, dot / part)) return clock;
  return std::nullopt;
}

// The mean share of the middle of each slot of the clock, from slot `first` on.
std::vector<double> slot_shares(const std::vector<std::complex<float>>& side, const LevelTrack& levels,
                                const KeyClock& clock, double first) {
  long n = static_cast<long>(side.size());
  std::vector<double> shares;
  for (double k = first;; ++k) {
    double from = clock.origin + k * clock.dot;
    if (from >= static_cast<double>(n)) break;
    long a = std::clamp(std::lround(from + slot_margin * clock.dot), 0L, n);
    long b = std::clamp(std::lround(from + (1 - slot_margin) * clock.dot), a, n);
    double sum = 0;
    for (long i = a; i < b; ++i) sum += key_share(Complex(side[i]), levels.at(i));
    shares.push_back(b > a ? sum / static_cast<double>(b - a) : 0);
  }
  return shares;
}

// A station keying all along sends its message over and over: where the
// slots repeat at a period, each slot's share from its first key-down to
// its last is the mean of its repeats, so that a ping beside it, which
// spans a few of them, cannot pull it; before and after, where it has not
// begun or has stopped, they stay as read.
void average_repeats(std::vector<double>& shares) {
  long count = static_cast<long>(shares.size()), longest = count / fewest_repeats;
  if (longest < shortest_message_slots) return;
  double mean = 0;
  for (double share : shares) mean += share / static_cast<double>(count);
  std::vector<double> centred(count), squares(count + 1);
  for (long k = 0; k < count; ++k)
    centred[k] = shares[k] - mean, squares[k + 1] = squares[k] + centred[k] * centred[k];
  std::vector<double> alike(longest + 1);
  for (long period = shortest_message_slots; period <= longest; ++period) {
    double together = 0;
    for (long k = 0; k + period < count; ++k) together += centred[k] * centred[k + period];
    double spread = std::sqrt(squares[count - period] * (squares[count] - squares[period]));
    alike[period] = spread > 0 ? together / spread : 0;
  }
  double best = *std::max_element(alike.begin(), alike.end());
  if (best < repeat_alike) return;
  long period = shortest_message_slots;
  while (alike[period] < repeat_near_best * best) ++period;
  std::vector<double> sums(period), counts(period);
  auto down = [](double share) { return share >= 0.5 + sure_from; };
  long first = std::find_if(shares.begin(), shares.end(), down) - shares.begin();
  long last = count - 1 - (std::find_if(shares.rbegin(), shares.rend(), down) - shares.rbegin());
  for (long k = first; k <= last; ++k) sums[k % period] += shares[k], counts[k % period] += 1;
  for (long k = first; k <= last; ++k) shares[k] = sums[k % period] / counts[k % period];
}

// The key decided slot by slot of the clock: its edges fall on the clock.
// A slot that cannot be told keeps the share read, so that noise taken for
// a key-down is not taken out whole.
KeyEdges clocked(const std::vector<std::complex<float>>& side, const LevelTrack& levels, const KeyClock& clock) {
  double first = std::floor(-clock.origin / clock.dot);
  std::vector<double> shares = slot_shares(side, levels, clock, first);
  average_repeats(shares);
  KeyEdges edges;
  float level = 0;
  for (size_t k = 0; k < shares.size(); ++k) {
    double share = shares[k], from = clock.origin + (first + static_cast<double>(k)) * clock.dot;
    float slot = std::abs(share - 0.5) >= sure_from ? (share > 0.5 ? 1.0f : 0.0f) : static_cast<float>(std::clamp(share, 0.0, 1.0));
    if (k == 0) edges.first_level = level = slot;
    else if (slot != level)
      edges.steps.push_back({std::max(0.0, from + (slot > level ? clock.down_after : clock.up_after)), slot}), level = slot;
  }
  return edges;
}

// The key decided at half the step between the levels: on its clock where
// the keyer keeps one, else where the smoothed signal crosses.
std::vector<float> decided_key(const std::vector<std::complex<float>>& side, const LevelTrack& levels, double rate) {
  KeyEdges edges = crossings(side, levels, rate);
  if (std::optional<KeyClock> clock = clock_of(edges, side.size(), rate)) edges = clocked(side, levels, *clock);
  return key_of(edges, side.size());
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
    a[r][r] *= 1 + edge_ridge;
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

// The samples less the station's signal, as its key, its levels and its
// keyer's edge in them give it.
void take_out_station(std::vector<std::complex<float>>& x, double rate, double towards_hz) {
  std::vector<float> key = first_key(x, rate);
  {
    std::vector<std::complex<float>> side = far_side(x, rate, towards_hz);
    for (int round = 0; round < decision_rounds; ++round) key = decided_key(side, LevelTrack(x, key, rate), rate);
  }
  LevelTrack levels(x, key, rate);
  std::vector<double> edge = fitted_edge(x, key, levels, rate);
  long reach = static_cast<long>(edge.size() / 2), n = static_cast<long>(x.size());
  for (long i = 0; i < n && !edge.empty(); ++i) {
    double down = 0;
    for (long j = -reach; j <= reach; ++j)
      if (i - j >= 0 && i - j < n) down += edge[j + reach] * key[i - j];
    KeyLevels at = levels.at(i);
    x[i] -= std::complex<float>(at.up + down * at.step);
  }
}

}  // namespace

// A piece at a time, each with a margin that is read and left as it was: a
// long recording needs no arrays of its length but the baseband, and a
// keyer's clock or levels may move from piece to piece.
void cancel_keyed_station(Baseband& baseband, double offset_hz) {
  long n = static_cast<long>(baseband.samples.size());
  if (n == 0) return;
  shift_baseband(baseband, offset_hz);
  std::vector<std::complex<float>>& x = baseband.samples;
  long pieces = std::max(1L, std::lround(static_cast<double>(n) / (piece_s * baseband.rate)));
  long margin = std::lround(piece_margin_s * baseband.rate);
  std::vector<std::complex<float>> cleaned;  // the last piece, written back once the next is copied
  long cleaned_from = 0, cleaned_to = 0, cleaned_at = 0;
  for (long p = 0; p <= pieces; ++p) {
    std::vector<std::complex<float>> piece;
    long from = n * p / pieces, to = n * (p + 1) / pieces;
    long a = std::max(0L, from - margin), b = std::min(n, to + margin);
    if (p < pieces) piece.assign(x.begin() + a, x.begin() + b);
    std::copy(cleaned.begin() + (cleaned_from - cleaned_at), cleaned.begin() + (cleaned_to - cleaned_at),
              x.begin() + cleaned_from);
    if (p == pieces) break;
    take_out_station(piece, baseband.rate, -offset_hz);
    cleaned = std::move(piece);
    cleaned_from = from, cleaned_to = to, cleaned_at = a;
  }
  shift_baseband(baseband, -offset_hz);
}
