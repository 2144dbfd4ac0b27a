// Pieces the detector and the decoder share inside the library.
#pragma once

#include <algorithm>
#include <vector>

#include "receive/interference.h"
#include "receive/receive.h"

// The middle value (the upper of the two middle ones); 0 of none.
template <typename T>
T median(std::vector<T> values) {
  if (values.empty()) return 0;
  auto middle = values.begin() + static_cast<long>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The smallest size of 2^a 3^b 5^c at least n: a transform of it is fast.
size_t fast_size(size_t n);

// The spectrogram's window, sample i of `length`.
double hann(int i, int length);

// The noise power per complex baseband sample, from the band's median bin
// power through the period.
double noise_per_sample(const Spectrogram& s, const std::vector<float>& bin_floors);
double snr_db_in_2500_hz(double amplitude_squared, double noise_per_sample, double rate);

// Share of the time the key is down in Morse text: the tone's mean power
// over its key-down power, before any element is decided.
constexpr double key_down_share = 0.45;

// A trail may form in the last, faint moment of the element before the
// first key-down seen, never after it: a ping's start is given this much
// before that key-down.
constexpr double onset_hedge_s = 0.003;

struct OnsetAndPeak {
  double onset_s = 0;
  double peak_amplitude_squared = 0;
};
// The first key-down between from_s and to_s of a tone `offset_hz` from the
// baseband's centre, and the tone's strongest amplitude there.
OnsetAndPeak find_onset(const Baseband& baseband, double offset_hz, double from_s, double to_s,
                        double noise_per_sample);

struct PeriodPings {
  std::vector<Ping> pings;
  double noise_per_sample = 0;
};
// Where a receiver's AGC has pulled the gain down, the baseband lifted back
// to the period's typical gain.
void level_agc(Baseband& baseband);
// Steady lines, impulses and the AGC's dips out of the period before
// anything is looked for.
std::vector<SteadyLine> clean_period(Baseband& baseband);
PeriodPings find_period_pings(const Baseband& baseband, const std::vector<SteadyLine>& lines);
