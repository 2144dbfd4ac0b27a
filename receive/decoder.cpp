#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "receive/receive.h"
#include "receive/signal.h"

namespace {

constexpr double speed_tolerance = 0.15;
constexpr double lowest_lpm = 100, highest_lpm = 9999;
constexpr double speed_band_step = 1.25;
// Expected energy of one dot slot over the noise below which no letter is read.
constexpr double slot_snr_gate = 0.7;
// Log-odds for a cut letter at the start of a ping: the trail forms with
// the key down or between the elements of a letter more often than between
// letters. At the end the same holds where the tone stops while strong;
// where it fades out, the last letter read is whole.
constexpr double cut_head_bonus = 0.85;
constexpr double cut_tail_bonus = 0.85;
constexpr double cut_tail_cost = 0.85;
// Slot energy over the noise of a tone that is still strong where it stops.
constexpr double abrupt_end_snr = 4;
// A letter less sure than this against the others that fit is shown as '*'.
constexpr double unreadable_below = 0.25;
// A slot's evidence stands against the reading where a tone this many times
// likelier key-down than up (by log-odds) was read key-up, or the other way
// round. A reading fits where at most this share of its slots, of this many
// readable ones at least, stand against it: read at the agreed speed, the
// control's pings stay below it, nine in ten of them at 0.03 to 0.05, and a
// sender 30 % slower stands above, nine in ten at 0.06 or more
// (hscw_decode: control and slow30).
constexpr double against_log_odds = 2;
constexpr double fitting_share = 0.05;
constexpr long fewest_fit_slots = 20;
// Room after the detected end of a ping in the excerpt read.
constexpr double excerpt_margin_s = 0.03;
// The detector's onset is good to a few milliseconds: nothing before it is read.
constexpr double lead_s = 0.003;
// How much later than the detector's onset, in dots, the reading's first
// element may begin and still stand for the ping's start.
constexpr double onset_after_dots = 1;
constexpr double minus_infinity = -std::numeric_limits<double>::infinity();
// Attribution: one station's pings lie within this of one another in tone;
// its longest pings of this SNR and length at least, this many, tell its
// speed (hscw_decode: pings200 precision 0.975, slow30 CER 0.737, the table
// set's CER 0.712 against 0.715 at 5 dB and 0.1 s; the longest rather than
// the strongest left every condition as it was: slow30 CER 0.662, mix 0.829).
constexpr double station_spread_hz = 80;
constexpr double speed_witness_snr_db = 8;
constexpr double speed_witness_s = 0.15;
constexpr int speed_witnesses = 2;
// A reading at a speed of its own is measured where, over this many slots
// each, it fits under the first share of slots against it while the asked
// speed has over the second: a strong partner's ping fits some wrong speed
// within fitting_share now and then (hscw_decode: control, slow30, mix and
// pings200 as without the rule at condition seeds 70000 and 90000; a ping
// keyed at 0.6 times the speed leaves 0.11 to 0.15 against at the asked one).
constexpr long apart_fit_slots = 40;
constexpr double apart_own_against = 0.025, apart_asked_against = 0.1;
// A ping that fits no reading at the agreed speed is read from this factor
// below it to this above: another station at 0.6 to 1.4 times, a sender 30 % slow.
constexpr double wider_speed_reach = 2;
// A partner's keyer is this close to the agreed speed, its tone this close
// to the expected one (hscw_decode: mix precision).
constexpr double partner_speed_error = 0.05, partner_tone_offset_hz = 150;

using Sum = std::complex<double>;

struct PrefixSums {
  std::vector<Sum> prefix;
  explicit PrefixSums(const std::vector<std::complex<float>>& samples) : prefix(samples.size() + 1) {
    for (size_t i = 0; i < samples.size(); ++i) prefix[i + 1] = prefix[i] + Sum(samples[i]);
  }
  double length() const { return static_cast<double>(prefix.size() - 1); }
  Sum at(double x) const {
    x = std::clamp(x, 0.0, length());
    size_t i = std::min(static_cast<size_t>(x), prefix.size() - 2);
    return prefix[i] + (x - static_cast<double>(i)) * (prefix[i + 1] - prefix[i]);
  }
  Sum sum(double from, double to) const { return at(to) - at(from); }
};

// Slot k of the element clock spans [origin + k dot, origin + (k+1) dot), in samples.
struct Grid {
  double dot = 0;
  double origin = 0;
  double boundary(long k) const { return origin + static_cast<double>(k) * dot; }
};

// ---------------------------------------------------------------- the element clock
// Key edges fall on the element clock: the squared slope of the envelope
// carries a spectral line at the dot rate, searched between the two limits.
std::vector<double> edge_strength(const std::vector<std::complex<float>>& z, double shortest_dot) {
  long n = static_cast<long>(z.size());
  long width = std::max(1L, std::lround(shortest_dot / 2));
  long half = std::max(1L, std::lround(shortest_dot / 4));
  std::vector<double> envelope(n, 0);
  Sum running = 0;
  for (long i = 0; i < n; ++i) {
    running += Sum(z[i]);
    if (i >= width) running -= Sum(z[i - width]);
    envelope[i] = std::abs(running);
  }
  std::vector<double> edges(n, 0);
  for (long i = half; i + half < n; ++i) {
    double slope = envelope[i + half] - envelope[i - half];
    edges[i] = slope * slope;
  }
  // envelope[i] describes the samples up to i: move the edges back to their place
  std::rotate(edges.begin(), edges.begin() + std::min(n, (width - 1) / 2), edges.end());
  return edges;
}

double strongest_dot(const std::vector<double>& edges, double shortest_dot, double longest_dot) {
  size_t size = 1;
  while (size < 8 * edges.size()) size *= 2;
  double* input = fftw_alloc_real(size);
  fftw_complex* output = fftw_alloc_complex(size / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(size), input, output, FFTW_ESTIMATE);
  std::fill(input, input + size, 0.0);
  double mean = 0;
  for (double e : edges) mean += e;
  mean /= static_cast<double>(std::max<size_t>(1, edges.size()));
  for (size_t i = 0; i < edges.size(); ++i) input[i] = edges[i] - mean;
  fftw_execute(plan);
  auto power = [&](size_t k) { return output[k][0] * output[k][0] + output[k][1] * output[k][1]; };
  size_t lo = std::max<size_t>(1, static_cast<size_t>(std::floor(size / longest_dot)));
  size_t hi = std::min(size / 2 - 1, static_cast<size_t>(std::ceil(size / shortest_dot)));
  size_t best = lo;
  for (size_t k = lo; k <= hi; ++k)
    if (power(k) > power(best)) best = k;
  double shift = 0;
  if (best > 1 && best < size / 2) {
    double a = std::sqrt(power(best - 1)), b = std::sqrt(power(best)), c = std::sqrt(power(best + 1));
    double curvature = a - 2 * b + c;
    if (curvature < 0) shift = std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5);
  }
  fftw_destroy_plan(plan);
  fftw_free(output);
  fftw_free(input);
  return static_cast<double>(size) / (static_cast<double>(best) + shift);
}

double edge_origin(const std::vector<double>& edges, double dot) {
  Sum line = 0;
  for (size_t i = 0; i < edges.size(); ++i)
    line += edges[i] * std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(i) / dot);
  double origin = -std::arg(line) / (2 * std::numbers::pi) * dot;
  return origin < 0 ? origin + dot : origin;
}

// Energy of the slot sums: the largest where the slots lie on the elements.
double slot_energy(const PrefixSums& sums, const Grid& grid) {
  long first = static_cast<long>(std::ceil(-grid.origin / grid.dot));
  double energy = 0;
  for (long k = first; grid.boundary(k + 1) <= sums.length(); ++k)
    energy += std::norm(sums.sum(grid.boundary(k), grid.boundary(k + 1)));
  return energy;
}

Grid refine(const PrefixSums& sums, Grid grid) {
  double centre = sums.length() / 2;
  long centre_slot = std::lround((centre - grid.origin) / grid.dot);
  double anchor = grid.boundary(centre_slot);
  // The drift moves the excerpt's ends by half a dot at most; on an excerpt
  // of two dots or less that alone would bring a trial's dot to half or less.
  double drift_step = grid.dot * grid.dot / (4 * std::max(sums.length(), 2 * grid.dot));
  Grid best = grid;
  double best_energy = -1;
  for (int d = -4; d <= 4; ++d)
    for (int p = -12; p < 12; ++p) {
      Grid trial;
      trial.dot = grid.dot + d * drift_step;
      double boundary = anchor + p * grid.dot / 24;
      trial.origin = boundary - static_cast<double>(centre_slot) * trial.dot;
      double energy = slot_energy(sums, trial);
      if (energy > best_energy) best_energy = energy, best = trial;
    }
  return best;
}

Grid find_grid(const Baseband& excerpt, const PrefixSums& sums, double shortest_dot, double longest_dot) {
  std::vector<double> edges = edge_strength(excerpt.samples, shortest_dot);
  Grid grid;
  grid.dot = strongest_dot(edges, shortest_dot, longest_dot);
  grid.origin = edge_origin(edges, grid.dot);
  return refine(sums, grid);
}

// ---------------------------------------------------------------- letters
struct Pattern {
  std::vector<int> marks;    // lengths in slots
  std::vector<int> offsets;  // from the pattern's first slot
  int span = 0;
  char character = 0;
};

Pattern make_pattern(const std::vector<int>& marks, char character) {
  Pattern p;
  p.marks = marks;
  p.character = character;
  for (int m : marks) {
    if (!p.offsets.empty()) p.span += 1;
    p.offsets.push_back(p.span);
    p.span += m;
  }
  return p;
}

std::vector<int> elements(std::string_view code) {
  std::vector<int> out;
  for (char e : code) out.push_back(e == '-' ? 3 : 1);
  return out;
}

struct Patterns {
  std::vector<Pattern> letters;
  std::vector<Pattern> heads;  // what a ping cut in the middle of a letter leaves at its start
  std::vector<Pattern> tails;  // and at its end
};

void add_unique(std::vector<Pattern>& list, const std::vector<int>& marks) {
  if (marks.empty()) return;
  for (const Pattern& p : list)
    if (p.marks == marks) return;
  list.push_back(make_pattern(marks, 0));
}

Patterns make_patterns() {
  Patterns out;
  for (const MorseCode& code : morse_codes) {
    std::vector<int> e = elements(code.code);
    out.letters.push_back(make_pattern(e, code.character));
    for (size_t i = 0; i < e.size(); ++i) {
      if (i > 0) add_unique(out.heads, {e.begin() + static_cast<long>(i), e.end()});
      if (i + 1 < e.size()) add_unique(out.tails, {e.begin(), e.begin() + static_cast<long>(i) + 1});
      for (int cut = 1; e[i] == 3 && cut <= 2; ++cut) {
        std::vector<int> head{cut};
        head.insert(head.end(), e.begin() + static_cast<long>(i) + 1, e.end());
        add_unique(out.heads, head);
        std::vector<int> tail(e.begin(), e.begin() + static_cast<long>(i));
        tail.push_back(cut);
        add_unique(out.tails, tail);
      }
    }
  }
  return out;
}

const Patterns& patterns() {
  static const Patterns table = make_patterns();
  return table;
}

// ln I0(x) for x >= 0 from the polynomial approximations of Abramowitz and
// Stegun (9.8.1, 9.8.2; relative error below 2e-7): the Bessel function of
// the library is most of the decoder's time otherwise.
double log_i0(double x) {
  double t = x / 3.75;
  if (t < 1) {
    double u = t * t;
    return std::log1p(u * (3.5156229 + u * (3.0899424 + u * (1.2067492 + u * (0.2659732 + u * (0.0360768 + u * 0.0045813))))));
  }
  double v = 1 / t;
  double series = 0.39894228 + v * (0.01328592 + v * (0.00225319 + v * (-0.00157565 + v * (0.00916281 +
                  v * (-0.02057706 + v * (0.02635537 + v * (-0.01647633 + v * 0.00392377)))))));
  return x - 0.5 * std::log(x) + std::log(series);
}

struct SlotSignal {
  Grid grid;
  double rate = 0;
  long first = 0;  // index of slot 0 on the grid
  long slots = 0;
  std::vector<Sum> sums;
  std::vector<double> amplitude_squared;  // expected key-down power per sample
};

// Log-likelihood ratios of a mark of 1, 2 or 3 slots starting at each slot,
// against the key up, for a tone of unknown phase.
struct MarkScores {
  const SlotSignal* signal = nullptr;
  double noise = 0;
  std::vector<double> by_length[4];
  std::vector<bool> readable;
  std::vector<double> slot_snr;  // expected energy of a key-down slot over the noise
  long slots = 0;
  // A dot at `slot` with the amplitude of `level_slot`.
  double mark_at_level(long slot, long level_slot) const {
    double a2 = signal->amplitude_squared[level_slot];
    return log_i0(2 * std::sqrt(a2) * std::abs(signal->sums[slot]) / noise) - a2 * signal->grid.dot / noise;
  }
  double pattern(const Pattern& p, long slot) const {
    if (slot < 0 || slot + p.span > slots || !readable[slot] || !readable[slot + p.span - 1])
      return minus_infinity;
    double score = 0;
    for (size_t i = 0; i < p.marks.size(); ++i) score += by_length[p.marks[i]][slot + p.offsets[i]];
    return score;
  }
};


// Averages over the slots before and over the slots after, each weighted by
// distance, and the smaller of the two: the tone's power without smearing
// it over the ping's sudden start.
std::vector<double> one_sided_level(const std::vector<double>& values, double width) {
  long n = static_cast<long>(values.size());
  long reach = static_cast<long>(std::ceil(3 * width));
  std::vector<double> weights(reach + 1);
  for (long i = 0; i <= reach; ++i) weights[i] = std::exp(-0.5 * (i / width) * (i / width));
  auto side = [&](long k, long direction) {
    double sum = 0, total = 0;
    for (long i = 0; i <= reach && k + direction * i >= 0 && k + direction * i < n; ++i) {
      sum += weights[i] * values[k + direction * i];
      total += weights[i];
    }
    return sum / total;
  };
  std::vector<double> out(n);
  for (long k = 0; k < n; ++k) out[k] = std::min(side(k, -1), side(k, 1));
  return out;
}

SlotSignal slot_signal(const PrefixSums& sums, const Grid& grid, double noise, double rate) {
  SlotSignal s;
  s.grid = grid;
  s.rate = rate;
  s.first = static_cast<long>(std::ceil(-grid.origin / grid.dot));
  while (grid.boundary(s.first + s.slots + 1) <= sums.length()) ++s.slots;
  std::vector<double> power(s.slots);
  for (long k = 0; k < s.slots; ++k) {
    s.sums.push_back(sums.sum(grid.boundary(s.first + k), grid.boundary(s.first + k + 1)));
    power[k] = (std::norm(s.sums[k]) - noise * grid.dot) / (grid.dot * grid.dot);
  }
  double width = std::max(3.0, 0.004 * rate / grid.dot);
  s.amplitude_squared = one_sided_level(power, width);
  for (double& a : s.amplitude_squared) a = std::max(0.0, a) / key_down_share;
  return s;
}

MarkScores mark_scores(const SlotSignal& s, double noise) {
  MarkScores m;
  m.signal = &s;
  m.noise = noise;
  m.slots = s.slots;
  for (long k = 0; k < s.slots; ++k) {
    m.slot_snr.push_back(s.amplitude_squared[k] * s.grid.dot / noise);
    m.readable.push_back(m.slot_snr[k] >= slot_snr_gate);
  }
  for (int length = 1; length <= 3; ++length) {
    m.by_length[length].assign(s.slots, minus_infinity);
    Sum sum = 0;
    double power = 0;
    for (long k = 0; k < s.slots; ++k) {
      sum += s.sums[k];
      power += s.amplitude_squared[k];
      if (k >= length) sum -= s.sums[k - length], power -= s.amplitude_squared[k - length];
      if (k < length - 1) continue;
      double a2 = std::max(power / length, 0.0);
      double samples = length * s.grid.dot;
      m.by_length[length][k - length + 1] =
          log_i0(2 * std::sqrt(a2) * std::abs(sum) / noise) - a2 * samples / noise;
    }
  }
  return m;
}

// ---------------------------------------------------------------- the best reading
// Letters keyed back to back on the element clock, with perhaps a cut letter
// at either end. Keyers space letters 2.5 to 3 dots apart and words 5.5 to 7
// (Vexlo's own 2.7 and 5.7, the standard 3 and 7): on slots of whole dots a
// gap of 2 or 3 follows the letters where each falls, 5 to 7 the words.
constexpr double off_standard_gap_cost = 12;
constexpr int word_gaps[] = {5, 6, 7};
constexpr int gaps[] = {2, 3, 5, 6, 7};
bool is_word_gap(int gap) { return gap >= word_gaps[0]; }
// Log-odds against a gap off the standard 3 and 7: a keyer of 3 and 7 is
// not read with others where the marks barely prefer them, one of 2.7 and
// 5.7 pays it once every three or four letters (hscw_decode: the table set's
// CER 0.708 at 12 against 0.714 at 6; gaps27 CER 0.716, 0.895 with 3 and 7 only).
double gap_cost(int gap) { return gap == 3 || gap == 7 ? 0 : off_standard_gap_cost; }
bool is_gap(long slots) { return std::find(std::begin(gaps), std::end(gaps), slots) != std::end(gaps); }
struct Step {
  long from = -1;  // slot where the previous letter began, -1: none
  int letter = -1;
  int gap = 0;     // slots between that letter and this one
  long cut_from = -1;  // slot where a cut letter before this one began
  const Pattern* cut = nullptr;
};

struct Reading {
  std::vector<long> starts;
  std::vector<int> letters;
  std::vector<int> gaps_before;
  std::vector<std::pair<long, int>> marks;  // every key-down read: first slot, length
  double score = 0;  // log-likelihood against no letters at all
};

// Whether the tone has stopped after a letter ending before `slot` while
// still strong: the next letter's first element, due 3 or 7 slots on, is not
// there. A letter ending there may have been cut by the ping's end.
bool ends_abruptly(const MarkScores& m, long slot) {
  if (slot < 1 || slot > m.slots || m.slot_snr[slot - 1] < abrupt_end_snr) return false;
  for (int gap : gaps)
    if (long next = slot + gap; next < m.slots && m.mark_at_level(next, slot - 1) > 0) return false;
  return true;
}

void add_marks(Reading& r, const Pattern& p, long slot) {
  for (size_t i = 0; i < p.marks.size(); ++i) r.marks.push_back({slot + p.offsets[i], p.marks[i]});
}

Reading best_reading(const MarkScores& m) {
  const Patterns& table = patterns();
  long n = m.slots;
  // A pattern read ends by slot n, so what follows it (a gap of 7 at most)
  // begins by slot n + 7.
  constexpr long room = 8;
  // the best cut letter from each slot to the end of the ping
  std::vector<double> tail(n + room, minus_infinity);
  std::vector<const Pattern*> tail_pattern(n + room, nullptr);
  for (long k = 0; k < n; ++k)
    for (const Pattern& t : table.tails) {
      double score = m.pattern(t, k) + (ends_abruptly(m, k + t.span) ? cut_tail_bonus : -cut_tail_cost);
      if (score > tail[k]) tail[k] = score, tail_pattern[k] = &t;
    }
  std::vector<double> begin(n + room, 0.0);  // best score with a letter starting at the slot
  std::vector<Step> step(n + room);
  for (long k = 0; k < n; ++k)
    for (const Pattern& h : table.heads) {
      double score = m.pattern(h, k) + cut_head_bonus;
      if (score == minus_infinity) continue;
      for (int gap : gaps) {
        long next = k + h.span + gap;
        if (score - gap_cost(gap) > begin[next]) begin[next] = score - gap_cost(gap), step[next] = Step{-1, -1, 0, k, &h};
      }
    }
  double best_total = 0;
  Step last;  // the reading ends after this letter, then perhaps a cut one
  bool last_is_cut = false;
  for (long k = 0; k < n; ++k)
    for (int c = 0; c < static_cast<int>(table.letters.size()); ++c) {
      const Pattern& p = table.letters[c];
      double score = m.pattern(p, k);
      if (score == minus_infinity) continue;
      double total = begin[k] + score;
      if (total > best_total) best_total = total, last = Step{k, c}, last_is_cut = false;
      for (int gap : gaps) {
        long after = k + p.span + gap;
        if (total + tail[after] - gap_cost(gap) > best_total)
          best_total = total + tail[after] - gap_cost(gap), last = Step{k, c, gap, after, tail_pattern[after]}, last_is_cut = false;
      }
      if (ends_abruptly(m, k + p.span) && total + cut_tail_bonus > best_total)
        best_total = total + cut_tail_bonus, last = Step{k, c, 0, k, &p}, last_is_cut = true;
      for (int gap : gaps) {
        long next = k + p.span + gap;
        if (total - gap_cost(gap) > begin[next]) begin[next] = total - gap_cost(gap), step[next] = Step{k, c, gap};
      }
    }
  Reading r;
  r.score = best_total;
  if (last.from < 0) return r;
  if (last.cut) add_marks(r, *last.cut, last.cut_from);
  if (last_is_cut) {
    const Step& before = step[last.from];
    if (before.cut) add_marks(r, *before.cut, before.cut_from);
    last = before;
  }
  for (long k = last.from, c = last.letter; k >= 0;) {
    add_marks(r, table.letters[c], k);
    if (step[k].cut) add_marks(r, *step[k].cut, step[k].cut_from);
    r.starts.push_back(k);
    r.letters.push_back(static_cast<int>(c));
    r.gaps_before.push_back(step[k].gap);
    c = step[k].letter;
    k = step[k].from;
  }
  std::reverse(r.starts.begin(), r.starts.end());
  std::reverse(r.letters.begin(), r.letters.end());
  std::reverse(r.gaps_before.begin(), r.gaps_before.end());
  std::sort(r.marks.begin(), r.marks.end());
  return r;
}

// The tone's amplitude again, now from the elements read: each slot takes
// the marks around it, weighted by distance; beyond the last one the first
// estimate stands.
void amplitude_from_marks(SlotSignal& s, const Reading& r, double noise) {
  if (r.marks.empty()) return;
  double width = std::max(4.0, 0.005 * s.rate / s.grid.dot);
  long first = r.marks.front().first;
  long last = r.marks.back().first + r.marks.back().second;
  std::vector<double> centre, power, weight;
  for (auto [slot, length] : r.marks) {
    Sum sum = 0;
    for (long k = slot; k < slot + length; ++k) sum += s.sums[k];
    double samples = length * s.grid.dot;
    centre.push_back(slot + length / 2.0);
    power.push_back((std::norm(sum) - noise * samples) / (samples * samples));
    weight.push_back(samples);
  }
  for (long k = 0; k < s.slots; ++k) {
    if (k > last + 3) continue;
    if (k < first) {
      s.amplitude_squared[k] = 0;
      continue;
    }
    double sum = 0, total = 0;
    for (size_t i = 0; i < centre.size(); ++i) {
      double d = (k + 0.5 - centre[i]) / width;
      if (std::abs(d) > 3) continue;
      double w = weight[i] * std::exp(-0.5 * d * d);
      sum += w * power[i];
      total += w;
    }
    if (total > 0) s.amplitude_squared[k] = std::max(0.0, sum / total);
  }
}

// The share of the reading's readable slots, from its first key-down to its
// last, whose evidence stands against what it keyed there; and how many.
struct Fit {
  double against = 1;
  long slots = 0;
  bool good() const { return slots < fewest_fit_slots || against <= fitting_share; }
};

Fit fit_of(const Reading& r, const MarkScores& m) {
  if (r.marks.empty()) return {};
  std::vector<bool> down(m.slots, false);
  for (auto [slot, length] : r.marks)
    std::fill(down.begin() + slot, down.begin() + std::min(slot + length, m.slots), true);
  long against = 0, slots = 0;
  for (long k = r.marks.front().first; k < std::min(m.slots, r.marks.back().first + r.marks.back().second); ++k) {
    if (!m.readable[k]) continue;
    double odds = m.mark_at_level(k, k);
    ++slots;
    against += down[k] ? odds < -against_log_odds : odds > against_log_odds;
  }
  return {slots ? static_cast<double>(against) / static_cast<double>(slots) : 1, slots};
}

// How sure the reading is of each letter: its likelihood against every other
// letter that fits the same slots.
DecodedText letters_of(const Reading& r, const MarkScores& m) {
  const std::vector<Pattern>& letters = patterns().letters;
  DecodedText out;
  for (size_t i = 0; i < r.letters.size(); ++i) {
    const Pattern& chosen = letters[r.letters[i]];
    long room = i + 1 < r.letters.size() ? r.starts[i + 1] - r.starts[i] : -1;
    double own = m.pattern(chosen, r.starts[i]);
    double total = 0;
    for (const Pattern& p : letters) {
      bool fits = room < 0 || is_gap(room - p.span);
      double score = m.pattern(p, r.starts[i]);
      if (fits && score != minus_infinity) total += std::exp(std::min(score - own, 700.0));
    }
    DecodedLetter letter;
    letter.confidence = static_cast<float>(1 / total);
    letter.character = letter.confidence < unreadable_below ? '*' : chosen.character;
    letter.word_space_before = is_word_gap(r.gaps_before[i]);
    out.letters.push_back(letter);
  }
  return out;
}

}  // namespace

std::string DecodedText::text() const {
  std::string out;
  for (const DecodedLetter& letter : letters) {
    if (letter.word_space_before && !out.empty()) out += ' ';
    out += letter.character;
  }
  return out;
}

namespace {

struct GridReading {
  DecodedText text;
  double score = minus_infinity;
  Fit fit;
};

// The letters on one element clock: a first reading on the amplitude the
// slots suggest, a second on the amplitude of the elements it read.
GridReading read_on_grid(const PrefixSums& sums, const Grid& grid, double noise, double rate) {
  SlotSignal signal = slot_signal(sums, grid, noise, rate);
  MarkScores scores = mark_scores(signal, noise);
  Reading reading = best_reading(scores);
  amplitude_from_marks(signal, reading, noise);
  scores = mark_scores(signal, noise);
  reading = best_reading(scores);
  GridReading out{letters_of(reading, scores), reading.score, fit_of(reading, scores)};
  if (!reading.marks.empty())
    out.text.first_key_down_s = grid.boundary(signal.first + reading.marks.front().first) / rate;
  out.text.lpm = 6 * rate / grid.dot;
  out.text.fits_clearly = out.fit.slots >= apart_fit_slots && out.fit.against < apart_own_against;
  return out;
}

// The speeds a reading looks at: around one (+-15 %), or the best of speed
// bands that overlap from the slowest to the fastest.
struct Speeds {
  double slowest = lowest_lpm, fastest = highest_lpm;
};
Speeds agreed_or_any(double lpm) { return lpm > 0 ? Speeds{lpm, lpm} : Speeds{}; }
// From wider_speed_reach below a speed to as far above it.
Speeds around(double lpm) { return {lpm / wider_speed_reach, lpm * wider_speed_reach}; }

// Decodes a baseband excerpt whose tone sits at 0 Hz; the noise per sample
// is known from the whole period or from the excerpt. A reading at the
// agreed speed that does not fit the ping's elements gives way to the best
// from half to twice that speed, where that one fits: otherwise an echo, a
// drift or an AGC's step, which make a ping fit less at its own speed,
// would have it read at another (hscw_decode: mix CER 0.862, 0.886 taking
// the best reading whether it fits or not).
// A later, weaker copy of the ping: its delay is where the excerpt's
// autocorrelation stands out from its level over the lags tried, and it is
// taken out as x[t] = y[t] - c x[t - lag]. The lags that stand out most are
// each tried, and a reading without the echo is kept where it scores higher
// (hscw_decode: mix CER 0.815 against 0.829, 0.804 against 0.831 on seeds
// from 90000; one lag tried: 0.819 and 0.819).
constexpr double shortest_echo_s = 0.0015, longest_echo_s = 0.011;
constexpr size_t echo_lags_tried = 3;
struct Echo {
  size_t lag = 0;
  Sum gain;
};

std::vector<Echo> likely_echoes(const std::vector<std::complex<float>>& y, double rate) {
  size_t first = static_cast<size_t>(std::lround(shortest_echo_s * rate));
  size_t last = static_cast<size_t>(std::lround(longest_echo_s * rate));
  if (y.size() < 4 * last) return {};
  double energy = 0;
  for (const auto& z : y) energy += std::norm(z);
  std::vector<Sum> r;
  for (size_t lag = first; lag <= last; ++lag) {
    Sum sum = 0;
    for (size_t t = lag; t < y.size(); ++t) sum += Sum(y[t]) * std::conj(Sum(y[t - lag]));
    r.push_back(sum / energy);
  }
  std::vector<double> levels;
  for (const Sum& v : r) levels.push_back(v.real());
  auto middle = levels.begin() + static_cast<long>(levels.size() / 2);
  std::nth_element(levels.begin(), middle, levels.end());
  std::vector<Echo> peaks;
  for (size_t i = 0; i < r.size(); ++i) {
    double here = std::abs(r[i] - *middle);
    bool peak = (i == 0 || here >= std::abs(r[i - 1] - *middle)) && (i + 1 == r.size() || here > std::abs(r[i + 1] - *middle));
    if (peak) peaks.push_back({first + i, r[i] - *middle});
  }
  std::sort(peaks.begin(), peaks.end(), [](const Echo& a, const Echo& b) { return std::abs(a.gain) > std::abs(b.gain); });
  if (peaks.size() > echo_lags_tried) peaks.resize(echo_lags_tried);
  return peaks;
}

Baseband without_echo(const Baseband& excerpt, const Echo& echo) {
  Baseband out = excerpt;
  for (size_t t = echo.lag; t < out.samples.size(); ++t)
    out.samples[t] = std::complex<float>(Sum(excerpt.samples[t]) - echo.gain * Sum(out.samples[t - echo.lag]));
  return out;
}

DecodedText decode_baseband(const Baseband& excerpt, double noise, Speeds speeds) {
  if (excerpt.samples.size() < 16 || noise <= 0) return {};
  PrefixSums sums(excerpt.samples);
  auto read_on = [&](const Baseband& samples, const PrefixSums& its_sums, double agreed_lpm) {
    double dot = 6 / agreed_lpm * samples.rate;
    Grid grid = find_grid(samples, its_sums, dot / (1 + speed_tolerance), dot / (1 - speed_tolerance));
    return read_on_grid(its_sums, grid, noise, samples.rate);
  };
  auto read_near = [&](double agreed_lpm) { return read_on(excerpt, sums, agreed_lpm); };
  auto best_of = [&](Speeds range) {
    GridReading best;
    for (double band = range.slowest; band <= range.fastest; band *= speed_band_step) {
      GridReading reading = read_near(band);
      if (reading.score > best.score) best = reading;
    }
    return best;
  };
  if (speeds.slowest != speeds.fastest) return best_of(speeds).text;
  GridReading agreed = read_near(speeds.slowest);
  for (const Echo& echo : likely_echoes(excerpt.samples, excerpt.rate)) {
    Baseband cleaned = without_echo(excerpt, echo);
    PrefixSums cleaned_sums(cleaned.samples);
    GridReading reading = read_on(cleaned, cleaned_sums, speeds.slowest);
    if (reading.score > agreed.score) agreed = reading;
  }
  if (agreed.fit.good()) return agreed.text;
  GridReading wider = best_of(around(speeds.slowest));
  if (!wider.fit.good()) return agreed.text;
  bool asked_misfits = agreed.fit.slots >= apart_fit_slots && agreed.fit.against > apart_asked_against;
  wider.text.own_speed = wider.text.fits_clearly && asked_misfits;
  return wider.text;
}

}  // namespace

DecodedText decode_morse(std::span<const float> audio, double audio_rate, double tone_hz, double lpm) {
  Baseband excerpt = to_baseband(audio, audio_rate, tone_hz);
  // Below its quarter point the power is the noise's alone in any ping
  // cut with a little room around it.
  std::vector<float> power;
  for (const auto& z : excerpt.samples) power.push_back(std::norm(z));
  if (power.empty()) return {};
  auto quarter = power.begin() + static_cast<long>(power.size() / 4);
  std::nth_element(power.begin(), quarter, power.end());
  double noise = *quarter / -std::log(0.75);
  return decode_baseband(excerpt, noise, agreed_or_any(lpm));
}

std::vector<ReceivedPing> receive_period(std::span<const float> audio, double audio_rate,
                                         double expected_tone_hz, double lpm) {
  return receive_period(to_baseband(audio, audio_rate, expected_tone_hz), lpm);
}

namespace {

// A trail grows before its first confident element: the elements before a
// letter or word space are weaker, not absent. They are weighed together on
// the ping's clock, each no stronger than the one after it, against the
// noise alone (hscw_decode: CW filter precision 0.927 at 4, 0.916 at 1,
// 0.921 at 7; the control's stays 0.988; carrier60's 0.961 needs the spaces
// quiet at half the marks).
constexpr double quiet_space_share = 0.5;
constexpr double earlier_start_log_odds = 4;

// The clock before a ping's first element read, its tone at 0 Hz.
struct ClockBefore {
  const Baseband* baseband = nullptr;
  double first_sample = 0, dot = 0, noise = 0, offset_hz = 0;
  // Coherent sum of the slots [from, to) counted from the first element.
  Sum sum(double from, double to) const {
    long a = std::max(0L, std::lround(first_sample + from * dot));
    long b = std::min(static_cast<long>(baseband->samples.size()), std::lround(first_sample + to * dot));
    Sum total = 0;
    double step = -2 * std::numbers::pi * offset_hz / baseband->rate;
    for (long i = a; i < b; ++i) total += Sum(baseband->samples[i]) * std::polar(1.0, step * static_cast<double>(i));
    return total;
  }
  double samples(double from, double to) const { return (to - from) * dot; }
  // The mark's amplitude as heard, no more than `cap`.
  double amplitude(double from, double to, double cap) const { return std::min(cap, std::abs(sum(from, to)) / samples(from, to)); }
  double mark(double from, double to, double a) const {
    return log_i0(2 * a * std::abs(sum(from, to)) / noise) - a * a * samples(from, to) / noise;
  }
  // Each slot of a space between marks of amplitude `a` is heard well below
  // them; a carrier or a burst through it is not (hscw_decode: carrier60 precision).
  bool quiet(long from, long to, double a) const {
    for (long k = from; k < to; ++k)
      if (std::abs(sum(k, k + 1)) / samples(k, k + 1) >= quiet_space_share * a) return false;
    return true;
  }
  // A key-down holds the tone through the mark; a click or a burst fills only part of it.
  double held_mark(double from, double to, double a) const {
    double middle = (from + to) / 2;
    return 2 * std::min(mark(from, middle, a), mark(middle, to, a));
  }
};

// Where in the mark [from, to) of amplitude `a` the trail formed: it is
// heard from there to the mark's end (in slots, to a twentieth of one).
double trail_forms(const ClockBefore& clock, long from, long to, double a) {
  double best = minus_infinity, at = from;
  for (double s = from; s < to; s += 0.05) {
    double score = clock.mark(s, to, a);
    if (score > best) best = score, at = s;
  }
  return at;
}

// The slot, counted from the first element read, where the earliest element
// the clock bears out before it begins; 0 where none is.
double earlier_first_slot(const ClockBefore& clock) {
  double first = clock.amplitude(0, 1, std::numeric_limits<double>::infinity());
  double best = earlier_start_log_odds;
  long start = 0, end = 0;
  double level = 0;
  for (long space : {3L, 7L})
    for (long last : {1L, 3L}) {
      long last_from = -space - last;
      double a_last = clock.amplitude(last_from, -space, first);
      if (!clock.quiet(-space, 0, a_last)) continue;
      double one = clock.held_mark(last_from, -space, a_last);
      if (one > best) best = one, start = last_from, end = -space, level = a_last;
      for (long before : {1L, 3L}) {
        long from = last_from - 1 - before;
        double a = clock.amplitude(from, last_from - 1, a_last);
        if (!clock.quiet(last_from - 1, last_from, a)) continue;
        double both = one + clock.held_mark(from, last_from - 1, a);
        if (both > best) best = both, start = from, end = last_from - 1, level = a;
      }
    }
  return start < 0 ? trail_forms(clock, start, end, level) : 0;
}

ReceivedPing read_ping(const Baseband& baseband, const Ping& ping, double noise, Speeds speeds) {
  Baseband excerpt;
  excerpt.rate = baseband.rate;
  excerpt.centre_hz = baseband.centre_hz;
  double key_down_seen = ping.start_s + onset_hedge_s;
  long from = std::max(0L, std::lround((key_down_seen - lead_s) * baseband.rate));
  long to = std::min(static_cast<long>(baseband.samples.size()),
                     std::lround((ping.start_s + ping.duration_s + excerpt_margin_s) * baseband.rate));
  if (to > from) excerpt.samples.assign(baseband.samples.begin() + from, baseband.samples.begin() + to);
  shift_baseband(excerpt, ping.tone_hz - baseband.centre_hz);
  ReceivedPing received{ping, decode_baseband(excerpt, noise, speeds)};
  // The reading's first element is a sharper onset than the detector's,
  // unless the detector heard the tail of an element too short to read.
  double first_key_down = from / baseband.rate + received.decoded.first_key_down_s;
  double dot = 6 / std::max(received.decoded.lpm, 1.0);
  if (received.decoded.first_key_down_s >= 0 && first_key_down - key_down_seen < onset_after_dots * dot) {
    ClockBefore clock{&baseband, first_key_down * baseband.rate, dot * baseband.rate, noise,
                      ping.tone_hz - baseband.centre_hz};
    double earlier = first_key_down + earlier_first_slot(clock) * dot;
    received.ping.duration_s += key_down_seen - earlier;
    received.ping.start_s = earlier - onset_hedge_s;
  }
  return received;
}

// Pings whose tones lie within station_spread_hz of the next one's come from
// one station (a ping's Doppler shift and drift stay within it).
std::vector<std::vector<size_t>> tone_groups(const std::vector<ReceivedPing>& pings) {
  std::vector<size_t> order(pings.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return pings[a].ping.tone_hz < pings[b].ping.tone_hz; });
  std::vector<std::vector<size_t>> groups;
  for (size_t i : order) {
    if (groups.empty() || pings[i].ping.tone_hz - pings[groups.back().back()].ping.tone_hz > station_spread_hz)
      groups.emplace_back();
    groups.back().push_back(i);
  }
  return groups;
}

// How the longest strong pings of a group read, each as every ping is (at the
// agreed speed unless only another fits it): whether any was strong and long
// enough to tell, and whether the speed may be the agreed one. It is not
// only where all the witnesses, two at least, read at another speed and
// agree on it among themselves: a short ping may fit a speed far off.
struct GroupSpeed {
  bool measured = false;
  bool agreed = false;
  double error = 0;  // the witnesses' least relative distance from the agreed speed
  double lpm = 0;    // the longest witness's speed
};

bool tells_speed(const Ping& ping) {
  return ping.peak_snr_db >= speed_witness_snr_db && ping.duration_s >= speed_witness_s;
}

GroupSpeed group_speed(const std::vector<ReceivedPing>& pings, std::vector<size_t> group, double lpm) {
  std::erase_if(group, [&](size_t i) { return !tells_speed(pings[i].ping); });
  std::sort(group.begin(), group.end(),
            [&](size_t a, size_t b) { return pings[a].ping.duration_s > pings[b].ping.duration_s; });
  GroupSpeed out;
  int agreeing = 0, told = 0;
  bool witnesses_agree = true;
  out.error = 1;
  for (size_t i : group) {
    if (told == speed_witnesses) break;
    double witness_lpm = pings[i].decoded.lpm;
    if (told == 0) out.lpm = witness_lpm;
    ++told;
    out.error = std::min(out.error, std::abs(witness_lpm / lpm - 1));
    if (out.error <= speed_tolerance) ++agreeing;
    if (std::abs(witness_lpm / out.lpm - 1) > speed_tolerance) witnesses_agree = false;
  }
  out.measured = told > 0;
  out.agreed = agreeing > 0 || told < speed_witnesses || !witnesses_agree;
  return out;
}

// The partner's group: of those at the agreed speed (or all, where none
// is), the one nearest the agreed speed and the expected tone, each distance
// against what a partner's keyer and receiver leave (an unmeasured speed
// counts as that much off); the others are other stations'.
void attribute(const Baseband& baseband, std::vector<ReceivedPing>& pings, double noise, double lpm) {
  std::vector<std::vector<size_t>> groups = tone_groups(pings);
  if (groups.empty()) return;
  std::vector<GroupSpeed> speeds;
  for (const auto& group : groups) speeds.push_back(group_speed(pings, group, lpm));
  bool any_agreed = std::any_of(speeds.begin(), speeds.end(), [](const GroupSpeed& g) { return g.measured && g.agreed; });
  auto distance = [&](const std::vector<size_t>& group) {
    double sum = 0;
    for (size_t i : group) sum += pings[i].ping.tone_hz - baseband.centre_hz;
    return std::abs(sum / static_cast<double>(group.size()));
  };
  auto cost = [&](size_t g) {
    return (speeds[g].measured ? speeds[g].error / partner_speed_error : 1) + distance(groups[g]) / partner_tone_offset_hz;
  };
  size_t partner = groups.size();
  for (size_t g = 0; g < groups.size(); ++g) {
    bool candidate = !any_agreed || (speeds[g].measured && speeds[g].agreed);
    if (candidate && (partner == groups.size() || cost(g) < cost(partner))) partner = g;
  }
  for (size_t g = 0; g < groups.size(); ++g)
    for (size_t i : groups[g]) pings[i].other_station = g != partner;
  // The partner keys at another speed than agreed: its pings are read at
  // the speed its strongest ping tells, not anywhere, where a short ping
  // fits some speed far off (hscw_decode: slow30 CER 0.665 against 0.699).
  double partner_lpm = lpm;
  if (speeds[partner].measured && !speeds[partner].agreed) {
    partner_lpm = speeds[partner].lpm;
    for (size_t i : groups[partner]) pings[i] = read_ping(baseband, pings[i].ping, noise, agreed_or_any(partner_lpm));
  }
  // At the partner's tone, a ping strong and long enough to tell a speed
  // of its own is another station's; a weak or short one that an echo or a
  // drift reads at another speed stays the partner's. Only where another
  // strong ping fits the partner's speed clearly: a partner keying slow
  // reads clearly at its own speed, and a garbled witness near the agreed
  // one proves nothing (hscw_decode: slow30 at condition seeds 90000
  // recall 0.676 taking any witness at the agreed speed, 0.681 so).
  auto at_partners_speed = [&](size_t i) {
    const DecodedText& read = pings[i].decoded;
    return tells_speed(pings[i].ping) && read.fits_clearly && std::abs(read.lpm / partner_lpm - 1) <= speed_tolerance;
  };
  if (std::none_of(groups[partner].begin(), groups[partner].end(), at_partners_speed)) return;
  for (size_t i : groups[partner]) {
    const DecodedText& read = pings[i].decoded;
    if (tells_speed(pings[i].ping) && read.own_speed && std::abs(read.lpm / partner_lpm - 1) > speed_tolerance)
      pings[i].other_station = true;
  }
}

}  // namespace

std::vector<ReceivedPing> receive_period(Baseband baseband, double lpm) {
  std::vector<SteadyLine> lines = clean_period(baseband);
  PeriodPings found = find_period_pings(baseband, lines);
  std::vector<ReceivedPing> out;
  for (const Ping& ping : found.pings)
    out.push_back(read_ping(baseband, ping, found.noise_per_sample, agreed_or_any(lpm)));
  if (lpm > 0) attribute(baseband, out, found.noise_per_sample, lpm);
  return out;
}
