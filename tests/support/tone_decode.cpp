#include "tests/support/tone_decode.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "tests/support/morse_readback.h"

namespace {

constexpr double pi = std::numbers::pi;
// Where the carrier is this close to a zero crossing, a sample tells
// nothing of the envelope.
constexpr double least_useful_sine = 0.2;
constexpr int silence_run = 3;       // zero samples in a row: silence
constexpr int phase_fit_crossings = 8;  // on each side of a sample

// A place where the carrier passes through zero; pi times half_cycles is the phase the decoder
// assumes there.
struct Crossing {
  double at;  // fractional sample
  int64_t half_cycles;
};

// The zero crossings of the signal, numbered in half cycles of the nominal
// frequency, so a crossing after a long silence keeps its place.
std::vector<Crossing> crossings_of(const std::vector<float>& x, double omega) {
  std::vector<Crossing> crossings;
  for (size_t n = 1; n + 1 < x.size(); ++n) {
    // Through zero between two samples, or on a sample that is exactly zero.
    float before = x[n] == 0 ? x[n - 1] : x[n];
    // A zero at n + 1 is left for the next round, where it is x[n] and the sample before it
    // supplies the sign. Two zeros in a row leave no sign to compare, so silence yields no
    // crossings.
    if (before == 0 || x[n + 1] == 0 || (before > 0) == (x[n + 1] > 0)) continue;
    // Linear interpolation: 0.3 at sample 10 and -0.1 at 11 give 10 + 0.3 / 0.4 = 10.75.
    double at = static_cast<double>(n) + (x[n] == 0 ? 0.0 : x[n] / (x[n] - x[n + 1]));
    int64_t half_cycles = before < 0 ? 0 : 1;  // a sine rises through its even crossings
    // The direction of the signal fixes the number of the first crossing alone; later ones add the
    // rounded distance. With 24 samples to a half cycle, a gap of 240.5 samples adds 10.
    if (!crossings.empty())
      half_cycles = crossings.back().half_cycles +
                    std::llround((at - crossings.back().at) * omega / pi);
    crossings.push_back({at, half_cycles});
  }
  return crossings;
}

// The carrier's phase at every sample: a straight line through the
// crossings around it (least squares), in radians.
std::vector<double> phases_of(size_t count, const std::vector<Crossing>& crossings) {
  std::vector<double> phase(count, 0);
  // One crossing fixes no line. The zero phases returned here make every sine zero, so decode_tone
  // finds no marks.
  if (crossings.size() < 2) return phase;
  size_t next = 0;
  for (size_t n = 0; n < count; ++n) {
    while (next < crossings.size() && crossings[next].at < static_cast<double>(n)) ++next;
    // next is the first crossing at or after sample n, so the window takes up to eight crossings
    // on either side and shrinks at the ends of the signal.
    size_t first = next > phase_fit_crossings ? next - phase_fit_crossings : 0;
    size_t last = std::min(crossings.size(), next + phase_fit_crossings);
    if (last - first < 2) first = last >= 2 ? last - 2 : 0;
    double mean_at = 0, mean_k = 0;
    for (size_t i = first; i < last; ++i) {
      mean_at += crossings[i].at;
      mean_k += static_cast<double>(crossings[i].half_cycles);
    }
    double points = static_cast<double>(last - first);
    mean_at /= points;
    mean_k /= points;
    double sxy = 0, sxx = 0;
    for (size_t i = first; i < last; ++i) {
      double dx = crossings[i].at - mean_at;
      sxy += dx * (static_cast<double>(crossings[i].half_cycles) - mean_k);
      sxx += dx * dx;
    }
    double slope = sxx > 0 ? sxy / sxx : 0;
    // The fitted line gives half cycles at sample n; each of them is pi radians.
    phase[n] = pi * (mean_k + slope * (static_cast<double>(n) - mean_at));
  }
  return phase;
}

double frequency_of(const std::vector<Crossing>& crossings, double omega, int rate) {
  double half_cycles = 0, samples = 0;
  for (size_t i = 1; i < crossings.size(); ++i) {
    double gap = crossings[i].at - crossings[i - 1].at;
    // A gap across silence rounds to more than one half cycle and would bring the silence into the
    // average.
    if (std::llround(gap * omega / pi) != 1) continue;  // only within a mark
    half_cycles += 1;
    samples += gap;
  }
  // Two half cycles make a cycle: 10 of them over 240 samples at 48000 Hz give 10 / 240 * 48000 /
  // 2 = 1000 Hz.
  return samples > 0 ? half_cycles / samples * rate / 2 : 0;
}

// Walks back from the edge to the nearest silence. Fewer than three zeros in a row count as
// carrier passing through zero. With zeros at 97, 98 and 99 the run is complete at n = 97 and the
// result is 100; without such a run it is sample 0.
int64_t sound_begins(const std::vector<float>& x, int64_t from) {
  int zeros = 0;
  for (int64_t n = from; n >= 0; --n) {
    zeros = x[n] == 0 ? zeros + 1 : 0;
    if (zeros == silence_run) return n + silence_run;
  }
  return 0;
}

// The mirror of sound_begins: zeros at 200, 201 and 202 complete the run at n = 202 and give 199.
int64_t sound_ends(const std::vector<float>& x, int64_t from) {
  int zeros = 0;
  for (auto n = from; n < static_cast<int64_t>(x.size()); ++n) {
    zeros = x[n] == 0 ? zeros + 1 : 0;
    if (zeros == silence_run) return n - silence_run;
  }
  return static_cast<int64_t>(x.size()) - 1;
}

}  // namespace

DecodedTone decode_tone(const std::vector<float>& x, int sample_rate_hz,
                        double nominal_freq_hz) {
  DecodedTone tone;
  double omega = 2 * pi * nominal_freq_hz / sample_rate_hz;
  for (float v : x) tone.peak = std::max(tone.peak, std::fabs(v));
  // Silent or empty input ends here, before anything is divided by the peak.
  if (tone.peak == 0) return tone;
  std::vector<Crossing> crossings = crossings_of(x, omega);
  tone.freq_hz = frequency_of(crossings, omega, sample_rate_hz);
  std::vector<double> phase = phases_of(x.size(), crossings);

  // The envelope where the carrier shows it; its half-level crossings,
  // placed between the two samples that straddle them.
  std::optional<std::pair<double, double>> last;  // sample, level
  double rise_at = 0;
  bool in_mark = false;
  for (size_t n = 0; n < x.size(); ++n) {
    double sine = std::sin(phase[n]);
    // last keeps the previous useful sample, so an edge that falls in the skipped stretch is still
    // interpolated across it.
    if (std::fabs(sine) < least_useful_sine) continue;
    double level = x[n] / (tone.peak * sine);
    double at = static_cast<double>(n);
    if (last) {
      auto [last_at, last_level] = *last;
      // Levels 0.3 at sample 100 and 0.55 at 101 give 100 + 0.2 / 0.25 = 100.8, rounded later to
      // 101. Equal levels make the quotient useless, but then neither branch below is taken.
      double crossing = last_at + (0.5 - last_level) / (level - last_level) * (at - last_at);
      if (!in_mark && last_level < 0.5 && level >= 0.5) {
        rise_at = crossing;
        in_mark = true;
      } else if (in_mark && last_level >= 0.5 && level < 0.5) {
        DecodedMark mark;
        mark.start = std::llround(rise_at);
        mark.end = std::llround(crossing);
        tone.marks.push_back(mark);
        in_mark = false;
      }
    }
    last = {at, level};
  }
  for (DecodedMark& mark : tone.marks) {
    mark.first_nonzero = sound_begins(x, mark.start);
    mark.last_nonzero = sound_ends(x, mark.end);
    mark.first_level = std::fabs(x[mark.first_nonzero]) / tone.peak;
    mark.last_level = std::fabs(x[mark.last_nonzero]) / tone.peak;
  }
  for (size_t n = 1; n < x.size(); ++n)
    tone.largest_step = std::max(tone.largest_step, std::fabs(x[n] - x[n - 1]) / tone.peak);
  return tone;
}

std::string morse_text(const std::vector<DecodedMark>& marks, double dot_samples) {
  constexpr double dash_above_dots = 2, letter_gap_above_dots = 2, word_gap_above_dots = 4.5;
  using Space = MorseReadback::Space;
  MorseReadback letters('?');
  for (size_t i = 0; i < marks.size(); ++i) {
    if (i > 0) {
      double gap_dots = static_cast<double>(marks[i].start - marks[i - 1].end) / dot_samples;
      letters.space(gap_dots > word_gap_above_dots     ? Space::word
                    : gap_dots > letter_gap_above_dots ? Space::letter
                                                       : Space::element);
    }
    letters.mark(static_cast<double>(marks[i].length()) > dash_above_dots * dot_samples);
  }
  return letters.text();
}
