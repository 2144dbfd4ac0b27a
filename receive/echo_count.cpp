#include "receive/echo_count.h"

#include <fftw3.h>

#include <algorithm>
#include <complex>
#include <functional>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>

// The detector's carrier notching and impulse blanking (receive/interference.h)
// work on the baseband: making it and passing it through them costs some 80 s
// of CPU a day of 8 kHz audio, past what a day's counting may take (45 s), so
// the counter judges carriers and impulses on its own spectra and frames.
namespace {

// Frames short enough for the shortest echo, stepped at half their length,
// and transformed twice their length so that a tone between two bins loses
// little of its power.
constexpr double frame_s = 0.008;
constexpr int zero_padding = 2;
// Key-up inside a keyed ping: its elements are one stretch.
constexpr double keying_gap_s = 0.1;
// A block shorter than this at the end takes the floor of the block before.
constexpr double shortest_floor_s = 1;
// The bins away from the tone that show an impulse: it lifts them all,
// where a tone lifts a few bins of its own. A static crash decays in a few
// milliseconds, lifting the low audio some ten times more than the high: a
// frame whose far bins stand over their floor by impulse_lift, and its
// best bin near the tone no more than tone_over_reference times as much
// (the sharp edge of a strong tone splatters a little), is struck, and so
// are those this near it, as they hold the crash's edges.
constexpr double reference_low_hz = 150, reference_high_hz = 3800;
constexpr double reference_clearance_hz = 600;
constexpr int reference_bin_step = 2;
constexpr float impulse_lift = 3, tone_over_reference = 100;
constexpr long struck_reach_frames = 1;
// Bins beyond the search band either side: a strong tone just outside it
// spills into the band's edge, and shows its peak out here.
constexpr double guard_hz = 250;  // neighbours of a padded transform are alike
// A carrier that stays (a beacon's ground wave, a birdie) is taken out of
// the audio before the frames see it, as their short window spreads it over
// the band: it is looked for in spectra of about a second, the median
// through the block (an echo is gone in most of them), where it stands this
// far over the noise, and followed with an average this long, so what it
// takes away is a notch a few hertz wide.
constexpr double carrier_over_noise = 100;
constexpr double carrier_follow_s = 0.25;
constexpr double carriers_apart_hz = 10;
constexpr size_t most_carriers = 4;
// A carrier may drift (a receiver warming up, 0.1 Hz/s and less): each
// spectrum's bin takes the strongest of its neighbours this far either
// side, so that the carrier stays in it through the block.
constexpr int drift_reach_bins = 2;
// The spectra place a carrier to two hertz or so; its phase's turn from
// step to step gives its frequency (steps short enough that a turn never
// passes half a circle), followed through the block as the median of the
// turns around each step, as a notch a few tenths of a hertz off leaves too
// much of a strong carrier.
constexpr double phase_step_s = 0.1;
constexpr int turns_followed = 15;
// The SNR is given in this bandwidth, as the pings' is.
constexpr double snr_bandwidth_hz = 2500;

std::mutex fftw_planner;  // FFTW's planner is not thread safe

float median(std::vector<float> values) {
  if (values.empty()) return 0;
  auto middle = values.begin() + static_cast<long>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

bool impulse_like(float band_level, std::span<const float> reference_powers,
                  const std::vector<float>& reference_floor) {
  std::vector<float> levels(reference_powers.size());
  for (size_t i = 0; i < levels.size(); ++i) levels[i] = reference_powers[i] / reference_floor[i];
  float lift = median(levels);
  return lift > impulse_lift && band_level <= tone_over_reference * lift;
}

// Where between its neighbours the strongest bin's tone lies, in bins.
double peak_shift(const float* powers, int best, int bins) {
  if (best == 0 || best == bins - 1) return 0;
  double a = powers[best - 1], b = powers[best], c = powers[best + 1];
  double curvature = a - 2 * b + c;
  return curvature < 0 ? std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5) : 0;
}

// The median power spectrum of the samples in segments of `segment` samples
// (Hann window), for the bins from `first` to `last`, each the strongest of
// its neighbours in each segment.
std::vector<float> median_spectrum(std::span<const float> samples, int segment, int first, int last) {
  int segments = static_cast<int>(samples.size() / segment);
  std::vector<std::vector<float>> by_bin(last - first + 1, std::vector<float>(segments));
  std::vector<float> in(segment);
  std::vector<fftwf_complex> out(segment / 2 + 1);
  fftwf_plan plan;
  {
    std::lock_guard lock(fftw_planner);
    plan = fftwf_plan_dft_r2c_1d(segment, in.data(), out.data(), FFTW_ESTIMATE);
  }
  for (int g = 0; g < segments; ++g) {
    for (int i = 0; i < segment; ++i)
      in[i] = samples[static_cast<size_t>(g) * segment + i] *
              static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / segment));
    fftwf_execute(plan);
    auto power = [&out](int k) { return out[k][0] * out[k][0] + out[k][1] * out[k][1]; };
    for (int k = first; k <= last; ++k) {
      float strongest = 0;
      for (int j = std::max(1, k - drift_reach_bins); j <= std::min(segment / 2, k + drift_reach_bins); ++j)
        strongest = std::max(strongest, power(j));
      by_bin[k - first][g] = strongest;
    }
  }
  {
    std::lock_guard lock(fftw_planner);
    fftwf_destroy_plan(plan);
  }
  std::vector<float> spectrum;
  for (auto& powers : by_bin) spectrum.push_back(median(std::move(powers)));
  return spectrum;
}

// The frequencies of the carriers that stay through the samples, within
// `half_band_hz` of `centre_hz`.
std::vector<double> steady_carriers(std::span<const float> samples, double rate, double centre_hz,
                                    double half_band_hz) {
  int segment = 1;
  while (segment < rate) segment *= 2;
  if (samples.size() < 3 * static_cast<size_t>(segment)) return {};
  double bin_hz = rate / segment;
  int first = std::max(1, static_cast<int>((centre_hz - half_band_hz) / bin_hz));
  int last = std::min(segment / 2 - 1, static_cast<int>((centre_hz + half_band_hz) / bin_hz) + 1);
  std::vector<float> spectrum = median_spectrum(samples, segment, first, last);
  float noise = median(spectrum);
  std::vector<std::pair<float, double>> peaks;  // power, hertz
  for (size_t i = 1; i + 1 < spectrum.size(); ++i) {
    float a = spectrum[i - 1], b = spectrum[i], c = spectrum[i + 1];
    if (b < carrier_over_noise * noise || b < a || b < c) continue;
    double curvature = a - 2.0 * b + c;
    double shift = curvature < 0 ? std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5) : 0;
    peaks.push_back({b, (first + static_cast<double>(i) + shift) * bin_hz});
  }
  std::sort(peaks.begin(), peaks.end(), std::greater<>());
  std::vector<double> carriers;
  for (const auto& peak : peaks) {
    double hz = peak.second;
    if (carriers.size() < most_carriers &&
        std::none_of(carriers.begin(), carriers.end(),
                     [hz](double other) { return std::abs(other - hz) < carriers_apart_hz; }))
      carriers.push_back(hz);
  }
  return carriers;
}

// The carrier near `hz` (within a few hertz), its frequency step by
// step of phase_step_s through the samples.
std::vector<double> followed_frequency(std::span<const float> samples, double rate, double hz) {
  size_t step = static_cast<size_t>(phase_step_s * rate);
  std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi * hz / rate), previous;
  std::vector<float> turns;  // the phase's change from each step to the next
  for (size_t at = 0; at + step <= samples.size(); at += step) {
    std::complex<double> sum,
        rotor = std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(at) / rate);
    for (size_t i = at; i < at + step; ++i, rotor *= turn) sum += static_cast<double>(samples[i]) * rotor;
    if (at > 0) turns.push_back(static_cast<float>(std::arg(sum * std::conj(previous))));
    previous = sum;
  }
  size_t steps = samples.size() / step + 1;
  if (turns.empty()) return std::vector<double>(steps, hz);
  double hz_per_radian = 1 / (2 * std::numbers::pi * phase_step_s);
  // The median turn around each, where the turns reach either side; nearer
  // the block's ends the carrier's drift through the block carries it on,
  // as a one-sided median lags it and a strong carrier shows the lag.
  long reach = turns_followed / 2, n = static_cast<long>(turns.size());
  long first = std::min(reach, n - 1), last = std::max(first, n - 1 - reach);
  std::vector<double> around(n);
  for (long c = first; c <= last; ++c) {
    long from = std::clamp(c - reach, 0L, std::max(0L, n - turns_followed));
    around[c] = median({turns.begin() + from, turns.begin() + std::min(n, from + turns_followed)});
  }
  double drift = last > first ? (around[last] - around[first]) / static_cast<double>(last - first) : 0;
  std::vector<double> frequencies(steps);
  for (long k = 0; k < static_cast<long>(steps); ++k) {
    // turns[j] is the turn from step j's middle to step j + 1's
    double at = static_cast<double>(k) - 0.5;
    long nearest = std::clamp(std::lround(at), first, last);
    double beyond = at < first ? at - first : at > last ? at - last : 0;
    frequencies[k] = hz + (around[nearest] + drift * beyond) * hz_per_radian;
  }
  return frequencies;
}

// The carrier followed through the samples (its amplitude and phase
// averaged over carrier_follow_s around each sample, at the frequency of
// each step) and taken away.
void subtract_carrier(std::vector<float>& samples, double rate, const std::vector<double>& frequencies) {
  size_t n = samples.size(), step = static_cast<size_t>(phase_step_s * rate);
  // the carrier's phase at each sample, kept whole at each step's start
  std::vector<std::complex<double>> rotors(n);
  double phase = 0;
  for (size_t at = 0; at < n; at += step) {
    double hz = frequencies[at / step];
    std::complex<double> rotor = std::polar(1.0, -phase), turn = std::polar(1.0, -2 * std::numbers::pi * hz / rate);
    for (size_t i = at; i < std::min(n, at + step); ++i, rotor *= turn) rotors[i] = rotor;
    phase = std::fmod(phase + 2 * std::numbers::pi * hz * static_cast<double>(step) / rate, 2 * std::numbers::pi);
  }
  std::vector<std::complex<double>> sums(n + 1);
  for (size_t i = 0; i < n; ++i) sums[i + 1] = sums[i] + static_cast<double>(samples[i]) * rotors[i];
  long half = std::max(1L, std::lround(carrier_follow_s * rate / 2));
  for (size_t i = 0; i < n; ++i) {
    size_t from = i > static_cast<size_t>(half) ? i - half : 0, to = std::min(n, i + half + 1);
    std::complex<double> mean = (sums[to] - sums[from]) / static_cast<double>(to - from);
    samples[i] -= static_cast<float>(2 * (mean * std::conj(rotors[i])).real());
  }
}

struct Stretch {
  long first_frame = 0, last_frame = 0;
  double peak_snr = 0;  // linear
  double tone_hz = 0;
};

}  // namespace

struct EchoCounter::State {
  double rate = 0, tone_hz = 0;
  int frame = 0, hop = 0, transform = 0;
  double bin_hz = 0;
  std::vector<float> window;
  double snr_scale = 0;  // bin power over the bin's noise power -> SNR in 2500 Hz
  float* in = nullptr;
  fftwf_complex* out = nullptr;
  fftwf_plan plan = nullptr;
  std::vector<int> band_bins, reference_bins;

  std::vector<float> incoming;  // the block's samples, before its carriers are taken out
  std::vector<float> unframed;  // samples after the last frame's hop
  long frames_seen = 0;         // frames transformed so far
  // The block's powers, frame by frame: the band's bins, then the reference's.
  std::vector<float> block;
  std::vector<float> band_floor, reference_floor;  // of the last block judged
  bool has_floor = false;
  std::vector<signed char> struck;  // the block's frames struck by an impulse; -1 not yet known

  std::optional<Stretch> open;     // frames on, and their key-up gaps
  std::optional<Stretch> pending;  // a whole echo waiting for what follows within the merge gap

  State(double audio_rate, double expected_tone_hz);
  ~State();
  int powers_per_frame() const { return static_cast<int>(band_bins.size() + reference_bins.size()); }
  long block_frames() const { return static_cast<long>(block.size()) / powers_per_frame(); }
  void add(std::span<const float> audio, std::vector<Echo>& echoes);
  void frame_incoming(std::vector<Echo>& echoes);
  void transform_frame(const float* samples);
  void learn_floor();
  void judge_block(std::vector<Echo>& echoes);
  // Frame f of the block, the block_start-th frame of all.
  void judge_frame(long block_start, long f, std::vector<Echo>& echoes);
  bool struck_near(long f);  // by an impulse, frame f of the block or those beside it
  void close_stretch(std::vector<Echo>& echoes);
  void give_pending(std::vector<Echo>& echoes);
  double frame_time_s(long frame_number) const {
    return (static_cast<double>(frame_number) * hop + (frame - hop) / 2.0) / rate;
  }
  double end_s(const Stretch& s) const { return frame_time_s(s.last_frame + 1); }
};

EchoCounter::State::State(double audio_rate, double expected_tone_hz)
    : rate(audio_rate), tone_hz(expected_tone_hz) {
  hop = std::max(4, static_cast<int>(std::lround(frame_s * rate / 2)));
  frame = 2 * hop;
  transform = zero_padding * frame;
  bin_hz = rate / transform;
  window.resize(frame);
  double sum = 0, sum_squares = 0;
  for (int i = 0; i < frame; ++i) {
    window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / frame));
    sum += window[i];
    sum_squares += window[i] * window[i];
  }
  // A sine of amplitude a gives a bin power of (a sum / 2)^2; white noise of
  // variance v gives v sum_squares a bin, and v / (rate / 2) a hertz.
  snr_scale = 2 * sum_squares / (sum * sum) * (rate / 2) / snr_bandwidth_hz;
  for (int k = 1; k < transform / 2; ++k) {
    double hz = k * bin_hz;
    if (std::abs(hz - tone_hz) <= echo_search_hz + guard_hz) band_bins.push_back(k);
    else if (k % reference_bin_step == 0 && hz >= reference_low_hz && hz <= reference_high_hz &&
             std::abs(hz - tone_hz) >= reference_clearance_hz)
      reference_bins.push_back(k);
  }
  std::lock_guard lock(fftw_planner);
  in = fftwf_alloc_real(transform);
  out = fftwf_alloc_complex(transform / 2 + 1);
  std::fill(in, in + transform, 0.0f);
  plan = fftwf_plan_dft_r2c_1d(transform, in, out, FFTW_ESTIMATE);
}

EchoCounter::State::~State() {
  std::lock_guard lock(fftw_planner);
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}

void EchoCounter::State::transform_frame(const float* samples) {
  for (int i = 0; i < frame; ++i) in[i] = samples[i] * window[i];
  fftwf_execute(plan);
  auto power = [this](int k) { return out[k][0] * out[k][0] + out[k][1] * out[k][1]; };
  for (int k : band_bins) block.push_back(power(k));
  for (int k : reference_bins) block.push_back(power(k));
  ++frames_seen;
}

void EchoCounter::State::add(std::span<const float> audio, std::vector<Echo>& echoes) {
  size_t block_samples = static_cast<size_t>(std::lround(EchoCounter::floor_block_s * rate));
  while (!audio.empty()) {
    size_t taken = std::min(audio.size(), block_samples - incoming.size());
    incoming.insert(incoming.end(), audio.begin(), audio.begin() + static_cast<long>(taken));
    audio = audio.subspan(taken);
    if (incoming.size() == block_samples) frame_incoming(echoes);
  }
}

void EchoCounter::State::frame_incoming(std::vector<Echo>& echoes) {
  for (double hz : steady_carriers(incoming, rate, tone_hz, echo_search_hz + guard_hz))
    subtract_carrier(incoming, rate, followed_frequency(incoming, rate, hz));
  unframed.insert(unframed.end(), incoming.begin(), incoming.end());
  incoming.clear();
  long block_length = std::lround(EchoCounter::floor_block_s * rate / hop);
  size_t used = 0;
  for (; used + frame <= unframed.size(); used += hop) {
    transform_frame(unframed.data() + used);
    if (block_frames() == block_length) judge_block(echoes);
  }
  unframed.erase(unframed.begin(), unframed.begin() + static_cast<long>(used));
}

// Each bin's median power through the block: the noise, and whatever stays
// there (a steady carrier) with it.
void EchoCounter::State::learn_floor() {
  long frames = block_frames();
  int per_frame = powers_per_frame();
  std::vector<float> floors(per_frame), column(frames);
  for (int b = 0; b < per_frame; ++b) {
    for (long f = 0; f < frames; ++f) column[f] = block[f * per_frame + b];
    floors[b] = std::max(median(column), 1e-30f);
  }
  band_floor.assign(floors.begin(), floors.begin() + static_cast<long>(band_bins.size()));
  reference_floor.assign(floors.begin() + static_cast<long>(band_bins.size()), floors.end());
  has_floor = true;
}

void EchoCounter::State::judge_block(std::vector<Echo>& echoes) {
  long frames = block_frames();
  if (!has_floor || frames >= std::lround(shortest_floor_s * rate / hop)) learn_floor();
  long first = frames_seen - frames;
  struck.assign(frames, -1);
  for (long f = 0; f < frames; ++f) judge_frame(first, f, echoes);
  block.clear();
  if (pending && !open && frame_time_s(frames_seen) - end_s(*pending) >= echo_merge_gap_s)
    give_pending(echoes);
}

bool EchoCounter::State::struck_near(long f) {
  long last = std::min(block_frames() - 1, f + struck_reach_frames);
  for (long g = std::max(0L, f - struck_reach_frames); g <= last; ++g) {
    if (struck[g] < 0) {
      const float* powers = block.data() + g * powers_per_frame();
      float band_level = 0;
      for (size_t i = 0; i < band_bins.size(); ++i) band_level = std::max(band_level, powers[i] / band_floor[i]);
      struck[g] = impulse_like(band_level, {powers + band_bins.size(), reference_bins.size()}, reference_floor);
    }
    if (struck[g]) return true;
  }
  return false;
}

void EchoCounter::State::judge_frame(long block_start, long f, std::vector<Echo>& echoes) {
  long frame_number = block_start + f;
  const float* powers = block.data() + f * powers_per_frame();
  // The noise for the SNR: the quietest bin, as a carrier's skirts lift many of them.
  double noise = *std::min_element(band_floor.begin(), band_floor.end()) / std::numbers::ln2;
  int best = 0;
  double best_excess = -1;
  for (size_t i = 0; i < band_bins.size(); ++i) {
    double excess = powers[i] - band_floor[i] / std::numbers::ln2;
    if (excess > best_excess) best_excess = excess, best = static_cast<int>(i);
  }
  double snr = std::max(best_excess, 0.0) / noise * snr_scale;
  bool in_search = std::abs(band_bins[best] * bin_hz - tone_hz) <= echo_search_hz + bin_hz / 2;
  bool on = in_search && 10 * std::log10(std::max(snr, 1e-30)) >= echo_threshold_db && !struck_near(f);
  long gap_frames = std::lround(keying_gap_s * rate / hop);
  if (open && frame_number - open->last_frame > gap_frames) close_stretch(echoes);
  if (!on) return;
  if (!open) open = Stretch{frame_number, frame_number, 0, 0};
  open->last_frame = frame_number;
  if (snr > open->peak_snr) {
    open->peak_snr = snr;
    open->tone_hz = (band_bins[best] + peak_shift(powers, best, static_cast<int>(band_bins.size()))) * bin_hz;
  }
}

void EchoCounter::State::close_stretch(std::vector<Echo>& echoes) {
  Stretch s = *open;
  open.reset();
  if (end_s(s) - frame_time_s(s.first_frame) < shortest_echo_s) return;
  if (pending && frame_time_s(s.first_frame) - end_s(*pending) < echo_merge_gap_s) {
    pending->last_frame = s.last_frame;
    if (s.peak_snr > pending->peak_snr) pending->peak_snr = s.peak_snr, pending->tone_hz = s.tone_hz;
    return;
  }
  give_pending(echoes);
  pending = s;
}

void EchoCounter::State::give_pending(std::vector<Echo>& echoes) {
  if (!pending) return;
  double start = frame_time_s(pending->first_frame);
  echoes.push_back({start, end_s(*pending) - start, 10 * std::log10(pending->peak_snr),
                    pending->tone_hz});
  pending.reset();
}

EchoCounter::EchoCounter(double audio_rate, double expected_tone_hz)
    : state_(std::make_unique<State>(audio_rate, expected_tone_hz)) {}

EchoCounter::~EchoCounter() = default;

void EchoCounter::add(std::span<const float> audio, std::vector<Echo>& echoes) {
  state_->add(audio, echoes);
}

void EchoCounter::add(std::span<const int16_t> audio, std::vector<Echo>& echoes) {
  constexpr size_t chunk = 4096;
  std::vector<float> converted;
  for (size_t at = 0; at < audio.size(); at += chunk) {
    auto part = audio.subspan(at, std::min(chunk, audio.size() - at));
    converted.assign(part.begin(), part.end());
    state_->add(converted, echoes);
  }
}

void EchoCounter::finish(std::vector<Echo>& echoes) {
  state_->frame_incoming(echoes);
  if (state_->block_frames() > 0) state_->judge_block(echoes);
  if (state_->open) state_->close_stretch(echoes);
  state_->give_pending(echoes);
}

namespace {

template <typename Sample>
std::vector<Echo> counted(std::span<const Sample> audio, double audio_rate, double tone_hz) {
  EchoCounter counter(audio_rate, tone_hz);
  std::vector<Echo> echoes;
  counter.add(audio, echoes);
  counter.finish(echoes);
  return echoes;
}

}  // namespace

std::vector<Echo> count_echoes(std::span<const float> audio, double audio_rate,
                               double expected_tone_hz) {
  return counted(audio, audio_rate, expected_tone_hz);
}

std::vector<Echo> count_echoes(std::span<const int16_t> audio, double audio_rate,
                               double expected_tone_hz) {
  return counted(audio, audio_rate, expected_tone_hz);
}
