#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "receive/receive.h"
#include "receive/signal.h"

namespace {

// Frames short enough for a 20 ms ping, stepped finely for its onset.
constexpr double frame_s = 0.008;
constexpr double step_s = 0.002;
constexpr int smoothing_frames = 5;
// Normalised in-band power a ping must reach, and stay above while it lasts.
constexpr float threshold_high = 13.0f;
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
// The onset is looked for from a little before the onset frame up to the
// peak, in windows short enough to place a key-down.
constexpr double onset_lead_s = 0.02, onset_reach_s = 0.1;
constexpr double onset_window_s = 0.001;
// The noise near the tone is measured over this long before the search.
constexpr double local_noise_s = 0.05;
// The ping's level is measured over this long after its arrival; a
// key-down is looked for at this share of the level measured (a ping's
// first elements are often weaker than what follows), at least this many
// times the noise, and a window's evidence for the ping stops growing at
// this many times that key-down level.
constexpr double level_span_s = 0.01;
constexpr double change_level_share = 0.5;
constexpr double change_level_floor = 2;
constexpr double change_evidence_cap = 3;
// A window whose energy this far below the tone (the first null of its
// response) stands this far above the noise there, and is this share of the
// energy at the tone at least, holds a click.
constexpr double click_side_hz = 1000;
constexpr double click_over_noise = 10;
constexpr double click_share = 0.25;
// Where in the first window of the ping's level its key-down lies, in windows.
constexpr double onset_placement = 0.5;
// The band's level is measured over this much of it either side of the centre.
constexpr double band_level_hz = 1400;
// The level is the mean of this many frames' (30 ms) and counts only where
// it stands this many times the typical frame's: a frame's median over the
// band wanders by tens of per cent with the noise alone, and a strong
// ping's key-down frames lift it twice or more, so that a shorter mean
// takes the ping down where it is keyed and lifts its fading tail into a
// ping of its own (hscw_decode: agc and control precision; the control's
// recall 0.787 against 0.773 at 5).
constexpr int band_level_frames = 15;
constexpr float band_lifted_from = 2;
// A station keying all along holds the bins this near its line (the
// detector's bin is 125 Hz; hscw_decode: keyer200).
constexpr double keyed_station_hz = 100;

bool in_band(const Spectrogram& s, int bin) {
  return std::abs(s.lowest_hz + bin * s.bin_hz) <= ping_search_hz + s.bin_hz / 2;
}

// The bins searched for pings: the band, less those of a station keying all
// along (its keying would read as pings of its own).
std::vector<bool> searched_bins(const Spectrogram& s, const std::vector<SteadyLine>& lines) {
  std::vector<bool> searched(s.bins);
  for (int b = 0; b < s.bins; ++b) {
    double hz = s.lowest_hz + b * s.bin_hz;
    searched[b] = in_band(s, b) && std::none_of(lines.begin(), lines.end(), [&](const SteadyLine& line) {
                    return line.keyed && std::abs(line.offset_hz - hz) < keyed_station_hz;
                  });
  }
  return searched;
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

// Below 0 Hz the baseband of real audio holds the mirror image of the audio
// above it, a ping's too: where the band would reach there, it is as many
// bins from the lowest one above 0 Hz on. Else, for a tone low in the
// audio, a strong ping and its image (or a band cut short) fill most of the
// bins, its fast keying's sidebands lift their median and the ping is taken
// down (hscw_conditions.py's above300 and below300 made from the same 180
// seeds: recall 0.688 against 0.694, where it was 0.684).
std::vector<int> band_level_bins(const Spectrogram& s) {
  int wanted = 0, first = -1;
  for (int b = 0; b < s.bins; ++b) {
    double hz = s.lowest_hz + b * s.bin_hz;
    wanted += std::abs(hz) <= band_level_hz;
    if (first < 0 && hz >= -band_level_hz && s.centre_hz + hz >= s.bin_hz) first = b;
  }
  std::vector<int> band;
  for (int b = std::max(first, 0); b < s.bins && static_cast<int>(band.size()) < wanted; ++b) band.push_back(b);
  return band;
}

// What lifts the whole band at once (a strong ping's keying, a click, the
// AGC back at full gain after a pull) lifts each frame's level: the median
// over the band of its bins against their floors, against the median
// frame's. A ping's tone lifts a few bins and leaves it. Where the AGC
// pulled the band down, clean_period has lifted it back.
std::vector<float> band_levels(const std::vector<float>& power, const Spectrogram& s,
                               const std::vector<float>& floors) {
  std::vector<int> band = band_level_bins(s);
  std::vector<float> levels(s.frames, 1.0f), row(band.size());
  if (band.empty()) return levels;
  for (int f = 0; f < s.frames; ++f) {
    for (size_t i = 0; i < band.size(); ++i)
      row[i] = power[static_cast<size_t>(f) * s.bins + band[i]] / floors[band[i]];
    levels[f] = median(row);
  }
  float typical = std::max(median(levels), 1e-30f);
  std::vector<float> out(s.frames);
  for (int f = 0; f < s.frames; ++f) {
    int from = std::max(0, f - band_level_frames / 2), to = std::min(s.frames, f + band_level_frames / 2 + 1);
    float mean = 0;
    for (int g = from; g < to; ++g) mean += levels[g] / typical / static_cast<float>(to - from);
    out[f] = mean < band_lifted_from ? 1.0f : mean;
  }
  return out;
}

// The levels take the place of the spectrogram's power, which is gone
// afterwards: a period holds one frames x bins array, not two.
NormalisedPower normalise(Spectrogram& s) {
  NormalisedPower out;
  out.bins = s.bins;
  out.frames = std::max(0, s.frames - smoothing_frames + 1);
  out.floor.resize(s.bins);
  out.level = std::move(s.power);
  std::vector<float> column(s.frames);
  for (int b = 0; b < s.bins; ++b) {
    for (int f = 0; f < s.frames; ++f) column[f] = out.level[static_cast<size_t>(f) * s.bins + b];
    out.floor[b] = std::max(median(column), 1e-30f);
  }
  std::vector<float> levels = band_levels(out.level, s, out.floor);
  for (int b = 0; b < s.bins; ++b) {
    for (int f = 0; f < s.frames; ++f) column[f] = out.level[static_cast<size_t>(f) * s.bins + b] / levels[f];
    out.floor[b] = std::max(median(column), 1e-30f);
    double sum = 0;
    for (int f = 0; f < s.frames; ++f) {
      sum += column[f];
      if (f >= smoothing_frames) sum -= column[f - smoothing_frames];
      if (f >= smoothing_frames - 1)
        out.level[static_cast<size_t>(f - smoothing_frames + 1) * s.bins + b] =
            static_cast<float>(sum / smoothing_frames / out.floor[b]);
    }
  }
  out.level.resize(static_cast<size_t>(out.frames) * s.bins);
  return out;
}

struct FrameLevel {
  float in_band = 0;  // the strongest bin of the band
  bool tone_like = false;
};

std::vector<FrameLevel> frame_levels(const NormalisedPower& p, const Spectrogram& s,
                                     const std::vector<bool>& searched) {
  std::vector<int> band, below, above;
  for (int b = 0; b < s.bins; ++b) {
    double hz = s.lowest_hz + b * s.bin_hz;
    if (searched[b]) band.push_back(b);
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

// The tone's offset from the centre: the bin where the ping's own energy
// (over each bin's floor) is strongest over the run, refined between its
// neighbours; a bin's floor, carrier or filter, does not pull it. The
// window's response is near a Gaussian: a parabola through the logarithms
// finds the peak to a few hertz, one through the energies pulls it up to a
// tenth of a bin towards the bin's centre (hscw_decode: the tone's error on
// the control 3.5 Hz against 6.6, the mix's CER 0.862 against 0.901).
double run_offset_hz(const FrameRun& run, const NormalisedPower& p, const Spectrogram& s,
                     const std::vector<FrameLevel>& levels, const std::vector<bool>& searched) {
  std::vector<double> energy(s.bins);
  for (int f = run.first; f <= run.last; ++f)
    if (levels[f].tone_like)
      for (int b = 0; b < s.bins; ++b) energy[b] += (p.at(f, b) - 1) * p.floor[b];
  int best = -1;
  for (int b = 0; b < s.bins; ++b)
    if (searched[b] && (best < 0 || energy[b] > energy[best])) best = b;
  double shift = 0;
  if (best > 0 && best < s.bins - 1) {
    double a = energy[best - 1], b = energy[best], c = energy[best + 1];
    if (a > 0 && c > 0) a = std::log(a), b = std::log(b), c = std::log(c);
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

// The energy of a key-down window of the ping, as the change point looks
// for it: from the mean of `span` windows from `from` on.
double key_down_level(const std::vector<double>& energy, long from, long span, double noise_energy) {
  long size = static_cast<long>(energy.size());
  from = std::clamp(from, 0L, size - 1);
  long to = std::min(size, from + span);
  double sum = 0;
  for (long i = from; i < to; ++i) sum += energy[i];
  double mean = sum / static_cast<double>(to - from);
  return std::max(change_level_floor * noise_energy, change_level_share * mean / key_down_share);
}

// Where the windows' energies change from the noise's to the ping's: the
// start of the run of windows whose log-likelihood of the keyed ping (each
// window key-down or key-up) against the noise, summed to the end, is the
// largest. A key-up window costs little, so a word space inside the ping
// does not cut off what came before it; a window weighs at most as much as
// a strong key-down does, so a click cannot pull the point.
long change_point(const std::vector<double>& energy, double noise_energy, double level) {
  double cap = change_evidence_cap * level;
  double down = std::log(key_down_share * noise_energy / level), up = std::log(1 - key_down_share);
  double slope = 1 / noise_energy - 1 / level;
  double sum = 0, best = -std::numeric_limits<double>::infinity();
  long at = 0;
  for (long i = static_cast<long>(energy.size()) - 1; i >= 0; --i) {
    double keyed = down + std::min(energy[i], cap) * slope;
    sum += std::max(keyed, up) + std::log1p(std::exp(-std::abs(keyed - up)));
    if (sum >= best) best = sum, at = i;
  }
  return at;
}

// The energy of a tone `offset_hz` from the baseband's centre in `window`
// samples from each sample from `from` on, up to `to`.
std::vector<double> tone_energy(const Baseband& baseband, double offset_hz, long from, long to, long window) {
  std::vector<std::complex<double>> mixed;
  double step = -2 * std::numbers::pi * offset_hz / baseband.rate;
  for (long i = from; i < to; ++i)
    mixed.push_back(std::complex<double>(baseband.samples[i]) * std::polar(1.0, step * static_cast<double>(i)));
  return window_energy(mixed, window);
}

double noise_of(const std::vector<double>& energy, long lead) {
  return median(std::vector<double>(energy.begin(), energy.begin() + lead)) / std::log(2.0);
}

}  // namespace

OnsetAndPeak find_onset(const Baseband& baseband, double offset_hz, double from_s, double to_s,
                        double noise) {
  long n = static_cast<long>(baseband.samples.size());
  long narrow = std::max(2L, std::lround(onset_window_s * baseband.rate));
  long first = std::clamp(std::lround(from_s * baseband.rate), 0L, n);
  long last = std::clamp(std::lround(to_s * baseband.rate), first, n);
  long before = std::max(0L, first - std::lround(local_noise_s * baseband.rate));
  long lead = first - before;
  OnsetAndPeak out{from_s, 0};
  std::vector<double> energy = tone_energy(baseband, offset_hz, before, last, narrow);
  if (static_cast<long>(energy.size()) <= lead) return out;
  // What stands near the tone besides the ping (a carrier, say) counts as its noise.
  double noise_energy = noise * narrow;
  if (lead >= narrow) noise_energy = std::max(noise_energy, noise_of(energy, lead));
  // A click lifts the band below the tone, where the window's response to
  // the tone has its null, about as much as the tone's; a strong keyed
  // tone's own sidebands and mirror image there are far weaker. A click's
  // windows count as the noise.
  std::vector<double> side = tone_energy(baseband, offset_hz - click_side_hz, before, last, narrow);
  double side_noise = lead >= narrow ? noise_of(side, lead) : noise * narrow;
  for (size_t i = 0; i < energy.size(); ++i)
    if (side[i] > click_over_noise * side_noise && side[i] > click_share * energy[i])
      energy[i] = noise_energy;
  energy.erase(energy.begin(), energy.begin() + lead);
  long strongest = std::max_element(energy.begin(), energy.end()) - energy.begin();
  out.peak_amplitude_squared = std::max(0.0, energy[strongest] - noise_energy) / (double(narrow) * narrow);
  long span = std::max(narrow, std::lround(level_span_s * baseband.rate));
  long onset = change_point(energy, noise_energy, key_down_level(energy, strongest - span / 2, span, noise_energy));
  onset = change_point(energy, noise_energy, key_down_level(energy, onset, span, noise_energy));
  out.onset_s = (first + onset + onset_placement * narrow) / baseband.rate;
  return out;
}

PeriodPings find_period_pings(const Baseband& baseband, const std::vector<SteadyLine>& lines) {
  int frame = 2 * std::max(8, static_cast<int>(std::lround(frame_s * baseband.rate / 2)));
  int step = std::max(1, static_cast<int>(std::lround(step_s * baseband.rate)));
  Spectrogram s = spectrogram(baseband, frame, step);
  NormalisedPower p = normalise(s);
  std::vector<bool> searched = searched_bins(s, lines);
  std::vector<FrameLevel> levels = frame_levels(p, s, searched);
  std::vector<FrameRun> runs = active_runs(levels, s.frame_step_s);
  if (runs.size() > most_pings) {
    std::sort(runs.begin(), runs.end(), [](const FrameRun& a, const FrameRun& b) { return a.peak > b.peak; });
    runs.resize(most_pings);
    std::sort(runs.begin(), runs.end(), [](const FrameRun& a, const FrameRun& b) { return a.first < b.first; });
  }
  PeriodPings out;
  double noise = out.noise_per_sample = noise_per_sample(s, p.floor);
  for (const FrameRun& run : runs) {
    double offset = run_offset_hz(run, p, s, levels, searched);
    double from = onset_frame(run, levels, s.frame_step_s) * s.frame_step_s - onset_lead_s;
    double to = (run.last + smoothing_frames) * s.frame_step_s + s.frame_s;
    double past_peak = (run.peak_frame + smoothing_frames) * s.frame_step_s + s.frame_s + level_span_s;
    OnsetAndPeak onset = find_onset(baseband, offset, from, std::min({to, past_peak, from + onset_reach_s}), noise);
    // Nothing of the tone stands over the noise near it: what lifted the
    // frames (a blanked impulse's edge, a neighbour's keying) was no ping.
    if (onset.peak_amplitude_squared <= 0) continue;
    Ping ping;
    ping.start_s = onset.onset_s - onset_hedge_s;
    ping.duration_s = std::max(to - s.frame_s / 2 - ping.start_s, s.frame_step_s);
    ping.tone_hz = baseband.centre_hz + offset;
    ping.peak_snr_db = snr_db_in_2500_hz(onset.peak_amplitude_squared, noise, baseband.rate);
    out.pings.push_back(ping);
  }
  return out;
}

std::vector<SteadyLine> clean_period(Baseband& baseband) {
  std::vector<SteadyLine> lines = remove_steady_lines(baseband);
  blank_impulses(baseband);
  level_agc(baseband);
  return lines;
}

std::vector<Ping> find_pings(Baseband baseband) {
  std::vector<SteadyLine> lines = clean_period(baseband);
  return find_period_pings(baseband, lines).pings;
}

std::vector<Ping> find_pings(std::span<const float> audio, double audio_rate, double expected_tone_hz) {
  return find_pings(to_baseband(audio, audio_rate, expected_tone_hz));
}
