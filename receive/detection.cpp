#include <algorithm>
#include <cmath>
#include <numbers>

#include "receive/receive.h"
#include "receive/signal.h"

namespace {

// Frames short enough for a 20 ms ping, stepped finely for its onset.
constexpr double frame_s = 0.008;
constexpr double step_s = 0.002;
constexpr int smoothing_frames = 5;
// Normalised in-band power a ping must reach, and stay above while it lasts.
constexpr float threshold_high = 14.0f;
constexpr float threshold_low = 3.5f;
// A tone stands this far above the median of the bins outside the band on
// either side; a click lifts those too.
constexpr float tone_over_band = 3.0f;
constexpr double reference_from_hz = 450, reference_to_hz = 1300;
// Pauses within one ping: key-up between words, or a fade.
constexpr double longest_gap_s = 0.1;
// Before its peak a ping pauses at most for a word space at 1000 LPM.
constexpr double longest_lead_pause_s = 0.05;
// The onset frame: this share of the peak, and this level at least.
constexpr float onset_share = 0.02f;
constexpr float onset_level = 5.0f;
// A period of hundreds of clicks or pings still gives a list this long.
constexpr size_t most_pings = 200;
// The onset is looked for from a little before the onset frame, with a wide
// window that finds the tone and a narrow one that places its first key-down.
constexpr double onset_lead_s = 0.005, onset_reach_s = 0.04;
constexpr double onset_search_window_s = 0.003;
constexpr double onset_window_s = 0.001;
// Energy over the noise's in the wide window that marks the tone's arrival.
constexpr double onset_over_noise = 10;

bool in_band(const Spectrogram& s, int bin) {
  return std::abs(s.lowest_hz + bin * s.bin_hz) <= ping_search_hz + s.bin_hz / 2;
}

float median(std::vector<float> values) {
  if (values.empty()) return 0;
  auto middle = values.begin() + static_cast<long>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Each bin's power over its own median through the period, averaged over a
// few frames: a steady carrier sits at 1 in its bins like the noise.
struct NormalisedPower {
  int frames = 0;
  int bins = 0;
  std::vector<float> level;  // frames x bins
  std::vector<float> floor;  // per bin
  float at(int frame, int bin) const { return level[static_cast<size_t>(frame) * bins + bin]; }
};

NormalisedPower normalise(const Spectrogram& s) {
  NormalisedPower out;
  out.bins = s.bins;
  out.frames = std::max(0, s.frames - smoothing_frames + 1);
  out.floor.resize(s.bins);
  std::vector<float> column(s.frames);
  for (int b = 0; b < s.bins; ++b) {
    for (int f = 0; f < s.frames; ++f) column[f] = s.at(f, b);
    out.floor[b] = std::max(median(column), 1e-30f);
  }
  out.level.resize(static_cast<size_t>(out.frames) * s.bins);
  for (int b = 0; b < s.bins; ++b) {
    double sum = 0;
    for (int f = 0; f < s.frames; ++f) {
      sum += s.at(f, b);
      if (f >= smoothing_frames) sum -= s.at(f - smoothing_frames, b);
      if (f >= smoothing_frames - 1)
        out.level[static_cast<size_t>(f - smoothing_frames + 1) * s.bins + b] =
            static_cast<float>(sum / smoothing_frames / out.floor[b]);
    }
  }
  return out;
}

struct FrameLevel {
  float in_band = 0;  // the strongest bin of the band
  bool tone_like = false;
};

std::vector<FrameLevel> frame_levels(const NormalisedPower& p, const Spectrogram& s) {
  std::vector<int> band, below, above;
  for (int b = 0; b < s.bins; ++b) {
    double hz = s.lowest_hz + b * s.bin_hz;
    if (in_band(s, b)) band.push_back(b);
    if (std::abs(hz) >= reference_from_hz && std::abs(hz) <= reference_to_hz)
      (hz < 0 ? below : above).push_back(b);
  }
  auto side_level = [&](int f, const std::vector<int>& bins) {
    std::vector<float> levels;
    for (int b : bins) levels.push_back(p.at(f, b));
    return median(levels) / std::log(2.0f);  // noise alone gives 1
  };
  std::vector<FrameLevel> out(p.frames);
  for (int f = 0; f < p.frames; ++f) {
    FrameLevel& level = out[f];
    for (int b : band) level.in_band = std::max(level.in_band, p.at(f, b));
    float sides = std::max({1.0f, side_level(f, below), side_level(f, above)});
    level.tone_like = level.in_band > tone_over_band * sides;
  }
  return out;
}

struct FrameRun {
  int first = 0, last = 0;
  int peak_frame = 0;
  float peak = 0;
};

bool active(const FrameLevel& level) { return level.tone_like && level.in_band >= threshold_low; }

std::vector<FrameRun> active_runs(const std::vector<FrameLevel>& levels, double frame_step_s) {
  int longest_gap = static_cast<int>(longest_gap_s / frame_step_s);
  std::vector<FrameRun> runs;
  for (int f = 0; f < static_cast<int>(levels.size()); ++f) {
    if (!active(levels[f])) continue;
    if (runs.empty() || f - runs.back().last > longest_gap) runs.push_back({f, f, f, 0});
    FrameRun& run = runs.back();
    run.last = f;
    if (levels[f].in_band > run.peak) run.peak = levels[f].in_band, run.peak_frame = f;
  }
  std::erase_if(runs, [](const FrameRun& r) { return r.peak < threshold_high; });
  return runs;
}

// A meteor's trail is at its strongest within milliseconds of forming, so
// the ping begins close before its peak: the first strong frame of the
// stretch that leads to the peak without a long pause.
int onset_frame(const FrameRun& run, const std::vector<FrameLevel>& levels, double frame_step_s) {
  int longest_pause = static_cast<int>(longest_lead_pause_s / frame_step_s);
  float strong = std::max(onset_level, onset_share * run.peak);
  int onset = run.peak_frame;
  for (int f = run.peak_frame, pause = 0; f >= run.first && pause <= longest_pause; --f) {
    pause = active(levels[f]) ? 0 : pause + 1;
    if (active(levels[f]) && levels[f].in_band >= strong) onset = f;
  }
  return onset;
}

// The tone's offset from the centre: the bin strongest over the run, refined
// between its neighbours.
double run_offset_hz(const FrameRun& run, const NormalisedPower& p, const Spectrogram& s,
                     const std::vector<FrameLevel>& levels) {
  std::vector<double> energy(s.bins);
  for (int f = run.first; f <= run.last; ++f)
    if (levels[f].tone_like)
      for (int b = 0; b < s.bins; ++b) energy[b] += p.at(f, b) - 1;
  int best = -1;
  for (int b = 0; b < s.bins; ++b)
    if (in_band(s, b) && (best < 0 || energy[b] > energy[best])) best = b;
  double shift = 0;
  if (best > 0 && best < s.bins - 1) {
    double a = energy[best - 1], b = energy[best], c = energy[best + 1];
    double curvature = a - 2 * b + c;
    if (curvature < 0) shift = std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5);
  }
  return s.lowest_hz + (best + shift) * s.bin_hz;
}

}  // namespace

double noise_per_sample(const Spectrogram& s, const std::vector<float>& floors) {
  std::vector<float> band;
  for (int b = 0; b < s.bins; ++b)
    if (in_band(s, b)) band.push_back(floors[b]);
  double window_energy = 0;
  for (int i = 0; i < s.bins; ++i) window_energy += hann(i, s.bins) * hann(i, s.bins);
  // the median of exponentially distributed power is ln 2 of its mean
  return median(band) / std::log(2.0) / window_energy;
}

double snr_db_in_2500_hz(double amplitude_squared, double noise_per_sample, double rate) {
  double density = noise_per_sample / rate;
  return 10 * std::log10(std::max(amplitude_squared, 1e-30) / (density * 2500));
}

namespace {

// The tone's energy in `window` samples from each sample on.
std::vector<double> window_energy(const std::vector<std::complex<double>>& mixed, long window) {
  std::vector<double> energy;
  std::complex<double> sum = 0;
  for (long i = 0; i < static_cast<long>(mixed.size()); ++i) {
    sum += mixed[i];
    if (i >= window) sum -= mixed[i - window];
    if (i >= window - 1) energy.push_back(std::norm(sum));
  }
  return energy;
}

long first_above(const std::vector<double>& values, long from, long to, double threshold) {
  for (long i = from; i < std::min(to, static_cast<long>(values.size())); ++i)
    if (values[i] > threshold) return i;
  return -1;
}

}  // namespace

OnsetAndPeak find_onset(const Baseband& baseband, double offset_hz, double from_s, double to_s,
                        double noise) {
  long n = static_cast<long>(baseband.samples.size());
  long wide = std::max(2L, std::lround(onset_search_window_s * baseband.rate));
  long narrow = std::max(2L, std::lround(onset_window_s * baseband.rate));
  long first = std::clamp(std::lround(from_s * baseband.rate), 0L, n);
  long last = std::clamp(std::lround(to_s * baseband.rate), first, n);
  std::vector<std::complex<double>> mixed;
  double step = -2 * std::numbers::pi * offset_hz / baseband.rate;
  for (long i = first; i < last; ++i)
    mixed.push_back(std::complex<double>(baseband.samples[i]) * std::polar(1.0, step * static_cast<double>(i)));
  OnsetAndPeak out{from_s, 0};
  std::vector<double> coarse = window_energy(mixed, wide), fine = window_energy(mixed, narrow);
  if (fine.empty()) return out;
  double peak = *std::max_element(fine.begin(), fine.end());
  out.peak_amplitude_squared = std::max(0.0, peak - noise * narrow) / (double(narrow) * narrow);
  // The wide window finds the tone, the narrow one its first key-down.
  long found = first_above(coarse, 0, static_cast<long>(coarse.size()), onset_over_noise * noise * wide);
  if (found < 0) return out;
  long size = static_cast<long>(fine.size());
  long end = std::min(found + wide + narrow, size);
  double strongest = *std::max_element(fine.begin() + found, fine.begin() + end);
  long key_down = first_above(fine, found, end, std::max(4 * noise * narrow, 0.25 * strongest));
  if (key_down < 0) key_down = found + wide / 2;
  out.onset_s = (first + key_down + narrow / 2.0) / baseband.rate;
  return out;
}

PeriodPings find_period_pings(const Baseband& baseband) {
  int frame = 2 * std::max(8, static_cast<int>(std::lround(frame_s * baseband.rate / 2)));
  int step = std::max(1, static_cast<int>(std::lround(step_s * baseband.rate)));
  Spectrogram s = spectrogram(baseband, frame, step);
  NormalisedPower p = normalise(s);
  std::vector<FrameLevel> levels = frame_levels(p, s);
  std::vector<FrameRun> runs = active_runs(levels, s.frame_step_s);
  if (runs.size() > most_pings) {
    std::sort(runs.begin(), runs.end(), [](const FrameRun& a, const FrameRun& b) { return a.peak > b.peak; });
    runs.resize(most_pings);
    std::sort(runs.begin(), runs.end(), [](const FrameRun& a, const FrameRun& b) { return a.first < b.first; });
  }
  PeriodPings out;
  double noise = out.noise_per_sample = noise_per_sample(s, p.floor);
  for (const FrameRun& run : runs) {
    double offset = run_offset_hz(run, p, s, levels);
    double from = onset_frame(run, levels, s.frame_step_s) * s.frame_step_s - onset_lead_s;
    double to = (run.last + smoothing_frames) * s.frame_step_s + s.frame_s;
    OnsetAndPeak onset = find_onset(baseband, offset, from, std::min(to, from + onset_lead_s + onset_reach_s), noise);
    Ping ping;
    ping.start_s = onset.onset_s;
    ping.duration_s = std::max(to - s.frame_s / 2 - onset.onset_s, s.frame_step_s);
    ping.tone_hz = baseband.centre_hz + offset;
    ping.peak_snr_db = snr_db_in_2500_hz(onset.peak_amplitude_squared, noise, baseband.rate);
    out.pings.push_back(ping);
  }
  return out;
}

std::vector<Ping> find_pings(const Baseband& baseband) { return find_period_pings(baseband).pings; }

std::vector<Ping> find_pings(std::span<const float> audio, double audio_rate, double expected_tone_hz) {
  return find_pings(to_baseband(audio, audio_rate, expected_tone_hz));
}
