/*
 * Turns queued keyed marks into tone samples, all placed by absolute sample number. add shapes
 * marks and appends them to marks_, stop_at and retract_from shorten or withdraw them, and render
 * moves position_ forward, drops finished marks and multiplies the envelope by the carrier. Marks
 * must be queued in time order, because render expires them from the front and stops at the first
 * not yet begun.
 */
#include "radio/tone_renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// A raised cosine from 0 at u = 0 to 1 at u = 1.
float raised_cosine(double u) {
  if (u <= 0) return 0;
  if (u >= 1) return 1;
  return static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * u));
}

}  // namespace

double tone_edge_us(double message_dot_us) {
  return std::min(longest_tone_edge_us, tone_edge_dot_fraction * message_dot_us);
}

ToneRenderer::ToneRenderer(int sample_rate_hz, double freq_hz, double amplitude)
    : sample_rate_hz_(sample_rate_hz), freq_hz_(freq_hz), amplitude_(amplitude) {}

// An edge shorter than a sample would be a step: a click.
void ToneRenderer::set_edge_samples(double edge_samples) {
  edge_samples_ = std::max(edge_samples, 1.0);
}

void ToneRenderer::add(ToneMark mark) {
  ShapedMark shaped{mark, edge_samples_ / 2};
  auto earliest = static_cast<double>(std::max(position_, held_until_));
  if (shaped.rise_begin() < earliest) {
    // With a 20-sample edge at position 500, a mark from 495 to 900 starts at 510, so its rise
    // begins at 500 and its end stays 900.
    shaped.mark.start_sample = static_cast<int64_t>(std::ceil(earliest + shaped.half_edge));
    shaped.mark.end_sample = std::max(shaped.mark.end_sample, shaped.mark.start_sample + 1);
    ++late_marks_;
  }
  marks_.push_back(shaped);
}

void ToneRenderer::retract_from(int64_t sample) {
  std::erase_if(marks_, [&](const ShapedMark& shaped) {
    return shaped.mark.start_sample >= sample &&
           shaped.rise_begin() >= static_cast<double>(position_);
  });
}

void ToneRenderer::stop_at(int64_t sample) {
  double now = static_cast<double>(position_);
  std::erase_if(marks_, [&](const ShapedMark& shaped) {
    return shaped.rise_begin() >= now && shaped.mark.start_sample >= sample;
  });
  for (ShapedMark& shaped : marks_) {
    // With a 20-sample edge at sample 400 the earliest end is 410: the fall then begins at 400
    // from full level, where a nearer end would enter the ramp partway down.
    auto fall_from_now = static_cast<int64_t>(std::ceil(now + shaped.half_edge));
    shaped.mark.end_sample = std::min(shaped.mark.end_sample, std::max(sample, fall_from_now));
  }
}

int64_t ToneRenderer::sounding_until() const {
  if (marks_.empty()) return position_;
  return static_cast<int64_t>(std::ceil(marks_.back().fall_end()));
}

// The two ramps meet in a mark shorter than an edge; the lower one rules,
// so even such a mark crosses half amplitude on its own edges.
float ToneRenderer::envelope(const ShapedMark& shaped, int64_t sample) const {
  double at = static_cast<double>(sample);
  double edge = 2 * shaped.half_edge;
  double rise = (at - shaped.rise_begin()) / edge;
  double fall = (shaped.fall_end() - at) / edge;
  // Until the first skip, resumed_at_ lies so far back that this ramp is never the lowest.
  double resumed = static_cast<double>(sample - resumed_at_) / edge;
  return raised_cosine(std::min({rise, fall, resumed}));
}

float ToneRenderer::carrier(int64_t sample) const {
  // Phase comes from the sample number alone, so block sizes and skips don't shift it; dropping
  // whole cycles keeps the sine's argument small.
  double cycles = static_cast<double>(sample) * freq_hz_ / sample_rate_hz_;
  return static_cast<float>(std::sin(2 * std::numbers::pi * (cycles - std::floor(cycles))));
}

void ToneRenderer::skip(int64_t samples) {
  position_ += samples;
  resumed_at_ = position_;
}

void ToneRenderer::render(float* out, size_t count) {
  for (size_t i = 0; i < count; ++i, ++position_) {
    while (!marks_.empty() && marks_.front().fall_end() <= static_cast<double>(position_))
      marks_.pop_front();
    float level = 0;
    for (const ShapedMark& shaped : marks_) {
      if (shaped.rise_begin() >= static_cast<double>(position_)) break;
      level += envelope(shaped, position_);
    }
    // Ramps of neighbouring marks can overlap, so their sum is capped at full level.
    out[i] = level == 0 ? 0 : static_cast<float>(amplitude_) * std::min(level, 1.0f) *
                                  carrier(position_);
  }
}
