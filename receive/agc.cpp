// A receiver's AGC undone: an impulse pulls the gain down at once and it
// comes back over tenths of a second, taking the noise and any ping with it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "receive/receive.h"
#include "receive/signal.h"

namespace {

// The gain is measured in frames like the detector's, over the band outside
// the tone search, where a ping's own energy reaches least.
constexpr double frame_s = 0.008;
constexpr double step_s = 0.002;
constexpr double gain_from_hz = 450, gain_to_hz = 1400;
// A frame's median over those bins wanders by tens of per cent with the
// noise alone: the gain is the running median of this many frames, which
// follows a drop to the frame and ignores a ping's key-down frames.
constexpr int gain_frames = 15;
// The AGC's full gain is where the gain stands this share of the frames
// without a ping or less: a pumped AGC spends most of the period below full
// gain (hscw_decode's agc and mix: the median 8 dB under it, this share
// 1-3 dB under the highest).
constexpr double full_gain_share = 0.95;
// Where the gain falls this far below full gain, which the noise alone does
// not take it to (hscw_decode's table set, mixed periods and conditions
// without an AGC: 0.19 at the lowest), the AGC has pulled it down; from there
// until it is back at this share of full gain, it is lifted to that share
// (hscw_decode: agc precision 0.953 against 0.918 at 0.5 and 0.935 at 1).
constexpr float pulled_down_below = 0.1f;
constexpr float recovered_at = 0.7f;
// A pull is sudden where the lift's power rises this much within a frame's
// length; its start is then placed at the sample where the power falls.
constexpr double sudden_fall_by = 4;
// Frames this near one where a bin of the search band stands this far over
// its floor at the frame's gain (noise alone: once in some 10^5 frames) hold
// a ping, whose keying lifts the gain bins, and tell nothing of the full gain.
constexpr float toned_over_floor = 20;
constexpr int toned_reach_frames = gain_frames;

// Each frame's gain, the median over the gain bins of their power against
// their medians through the period, and whether a tone stands in the search
// band there (a strong ping lifts the gain bins too).
struct FrameGains {
  std::vector<float> gain;
  std::vector<bool> toned;
};

FrameGains frame_gains(const Spectrogram& s) {
  std::vector<int> bins, band;
  for (int b = 0; b < s.bins; ++b) {
    double offset = s.lowest_hz + b * s.bin_hz, hz = std::abs(offset);
    // below 0 Hz of the audio lies the mirror image of what is above, pings and all
    if (hz >= gain_from_hz && hz <= gain_to_hz && s.centre_hz + offset >= s.bin_hz) bins.push_back(b);
    if (hz <= ping_search_hz) band.push_back(b);
  }
  FrameGains out{std::vector<float>(s.frames, 1.0f), std::vector<bool>(s.frames)};
  auto floor_of = [&](int b) {
    std::vector<float> column(s.frames);
    for (int f = 0; f < s.frames; ++f) column[f] = s.at(f, b);
    return std::max(median(column), 1e-30f);
  };
  std::vector<float> floors, band_floors, row(bins.size());
  for (int b : bins) floors.push_back(floor_of(b));
  for (int b : band) band_floors.push_back(floor_of(b));
  for (int f = 0; f < s.frames; ++f) {
    for (size_t i = 0; i < bins.size(); ++i) row[i] = s.at(f, bins[i]) / floors[i];
    if (!row.empty()) out.gain[f] = median(row);
    for (size_t i = 0; i < band.size(); ++i)
      out.toned[f] = out.toned[f] || s.at(f, band[i]) > toned_over_floor * out.gain[f] * band_floors[i];
  }
  return out;
}

std::vector<float> running_median(const std::vector<float>& values, int width) {
  std::vector<float> out(values.size());
  int n = static_cast<int>(values.size());
  for (int i = 0; i < n; ++i) {
    int from = std::max(0, i - width / 2), to = std::min(n, i + width / 2 + 1);
    out[i] = median(std::vector<float>(values.begin() + from, values.begin() + to));
  }
  return out;
}

// The gain that stands full_gain_share of the frames without a ping, or of
// all where every frame holds one.
float full_gain(const std::vector<float>& gains, const std::vector<bool>& toned) {
  int n = static_cast<int>(gains.size());
  std::vector<float> quiet;
  for (int f = 0, last_toned = -toned_reach_frames - 1; f < n; ++f) {
    if (toned[f]) last_toned = f;
    bool near_ping = f - last_toned <= toned_reach_frames;
    for (int g = f + 1; g <= std::min(n - 1, f + toned_reach_frames) && !near_ping; ++g) near_ping = toned[g];
    if (!near_ping) quiet.push_back(gains[f]);
  }
  if (quiet.empty()) quiet = gains;
  auto at = quiet.begin() + static_cast<long>(full_gain_share * static_cast<double>(quiet.size() - 1));
  std::nth_element(quiet.begin(), at, quiet.end());
  return *at;
}

// Each frame's amplitude factor: 1, or within a stretch the AGC pulled
// down, what takes the gain back to recovered_at of full gain.
std::vector<float> pulled_down_lifts(const std::vector<float>& gains, float full) {
  float recovered = recovered_at * full, pulled_down = pulled_down_below * full;
  int n = static_cast<int>(gains.size());
  std::vector<float> lifts(n, 1.0f);
  for (int f = 0; f < n; ++f) {
    if (gains[f] >= pulled_down) continue;
    int from = f;
    while (from > 0 && gains[from - 1] < recovered) --from;
    while (f + 1 < n && gains[f + 1] < recovered) ++f;
    for (int g = from; g <= f; ++g) lifts[g] = std::sqrt(recovered / std::max(gains[g], 1e-6f * recovered));
  }
  return lifts;
}

// The AGC pulls at once: where the lift rises sudden_fall_by within a
// frame's length, the sample near there that best splits the power around
// it into a higher level before and a lower one after.
std::vector<long> sudden_falls(const Baseband& baseband, const std::vector<float>& lifts, int frame, int step) {
  int span = std::max(1, frame / step);
  long n = static_cast<long>(baseband.samples.size());
  std::vector<long> falls;
  for (int f = span; f < static_cast<int>(lifts.size()); ++f) {
    float rise = lifts[f] / lifts[f - span];
    if (rise * rise < sudden_fall_by) continue;
    long from = std::max(0L, static_cast<long>(f - span) * step - frame);
    long to = std::min(n, static_cast<long>(f) * step + 2L * frame);
    std::vector<double> prefix(1, 0.0);
    for (long i = from; i < to; ++i) prefix.push_back(prefix.back() + std::norm(baseband.samples[i]));
    double total = prefix.back(), best_fit = -std::numeric_limits<double>::infinity();
    long best = -1, length = to - from;
    for (long k = frame / 2; k + frame / 2 < length; ++k) {
      double before = prefix[k] / static_cast<double>(k), after = (total - prefix[k]) / static_cast<double>(length - k);
      double fit = -static_cast<double>(k) * std::log(std::max(before, 1e-30)) -
                   static_cast<double>(length - k) * std::log(std::max(after, 1e-30));
      if (before > after && fit > best_fit) best_fit = fit, best = from + k;
    }
    if (best >= 0) falls.push_back(best);
    f += 2 * span;
  }
  return falls;
}

}  // namespace

void level_agc(Baseband& baseband) {
  int frame = 2 * std::max(8, static_cast<int>(std::lround(frame_s * baseband.rate / 2)));
  int step = std::max(1, static_cast<int>(std::lround(step_s * baseband.rate)));
  Spectrogram s = spectrogram(baseband, frame, step);
  if (s.frames == 0) return;
  FrameGains measured = frame_gains(s);
  std::vector<float> gains = running_median(measured.gain, gain_frames);
  std::vector<float> lifts = pulled_down_lifts(gains, full_gain(gains, measured.toned));
  std::vector<long> falls = sudden_falls(baseband, lifts, frame, step);
  // A frame's gain holds at its centre and between centres it is
  // interpolated, but not across a sudden fall: the frames whose running
  // median reaches over a fall hold a mixture, and each side of it takes the
  // nearest frame clear of it.
  long n = static_cast<long>(baseband.samples.size());
  long reach = frame / 2 + static_cast<long>(gain_frames / 2) * step;
  auto lift = [&](long f) { return lifts[std::clamp(f, 0L, static_cast<long>(s.frames - 1))]; };
  auto frame_at = [&](long i) { return (i - frame / 2) / step; };
  size_t next = 0;
  for (long i = 0; i < n; ++i) {
    while (next < falls.size() && falls[next] + reach <= i) ++next;
    float factor;
    if (next < falls.size() && i >= falls[next] - reach) {
      factor = i < falls[next] ? lift(frame_at(falls[next] - reach)) : lift(frame_at(falls[next] + reach) + 1);
    } else {
      long f = i >= frame / 2 ? frame_at(i) : -1;
      float share = std::clamp(static_cast<float>(i - frame / 2 - f * step) / static_cast<float>(step), 0.0f, 1.0f);
      factor = (1 - share) * lift(f) + share * lift(f + 1);
    }
    baseband.samples[i] *= factor;
  }
}
